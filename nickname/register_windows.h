#pragma once
// Plugs the nickname files into the frame: loading at start-up, writing the
// recipient list in the idle pass, Finish Nickname, the Nicknames window
// (and its kind of "Open Windows"), Make Nickname, the recipient sub-menus
// and Remove Recipient.
void RegisterNicknameWindows();
