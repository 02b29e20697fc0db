#pragma once
// Fills the frame's Window and Help menu handlers and the About box hooks,
// and re-opens a recorded Mailboxes window (kind 6).
void RegisterUiWindows();
