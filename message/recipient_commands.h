#pragma once
// What the message windows do for the nickname windows: the Message menu's
// recipient sub-menus (New Message To, Reply To, Forward To, Redirect To),
// the Nicknames window's To:, Cc: and Bcc:, and the addresses Make Nickname
// collects from messages.
#include <string>
#include <vector>

namespace toolkit {
class MdiChild;
}

// Puts the names into recipient field `field` of the unsent composition
// right behind `window` in the main window, or of a new one; brings it to
// the front. Nothing when no composition can be made.
void AddNamesToComposition(toolkit::MdiChild* window, int field, const std::vector<std::string>& names);
// The To, From and Cc values of the active mailbox window's selected
// messages or of the message window's message, or the To, From, Cc and Bcc
// fields of the front composition, non-empty ones joined by ", ".
std::string ActiveMessageAddresses();
void RegisterRecipientCommands();
