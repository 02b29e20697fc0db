#pragma once
// Plugs the mail store into the frame: the Mailbox and Transfer menus and
// their commands, the tree scan at start-up, the idle pass's writing and
// unloading of TOCs, emptying the Trash and unloading at quit, and the
// re-opening of recorded mailbox windows (kinds 1 and 2).
void RegisterStoreWindows();

// The idle pass's part: writes every changed TOC and unloads the user
// mailboxes that no window (mailbox or message window) uses.
void WriteChangedTocs();
