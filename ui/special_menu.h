#pragma once
// The Special menu's handlers that this subsystem owns (Configuration,
// Switches), and the commands whose features are not built yet (Make
// Nickname, Add as Recipient, Remove Recipient, Change Password), which stay
// greyed. Empty Trash and Compact Mailboxes come with the mail store's
// windows, Forget Password with the network's.
void RegisterSpecialMenu();
