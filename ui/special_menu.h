#pragma once
// The Special menu's handlers that this subsystem owns (Configuration,
// Switches), and the commands whose features are not built yet (Change
// Password), which stay greyed. Empty Trash and Compact Mailboxes come with
// the mail store's windows, Forget Password with the network's; Make
// Nickname and Remove Recipient with the nickname windows, Add as Recipient
// with the Edit commands. It also leads a first start to the Configuration
// dialog (FrameHooks::firstStart).
void RegisterSpecialMenu();
