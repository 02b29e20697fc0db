#pragma once
// Fills the frame's Window and Help menu handlers and the About box hooks.
void RegisterUiWindows();
