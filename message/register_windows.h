#pragma once
// Plugs the message and composition windows into the frame: New Message,
// Save As of mailbox windows, opening messages from the store, and the
// message and composition kinds of "Open Windows".
void RegisterMessageWindows();
