#pragma once
// The six recipient sub-menus (Edit > Insert Recipient, Message > New
// Message To, Reply To, Forward To, Redirect To, Special > Remove Recipient):
// each lists the names of the recipient list, and choosing one hands the
// name to the sub-menu's handler.
#include <functional>
#include <string>

enum class Command : int;

using RecipientMenuHandler = std::function<void(const std::string& name)>;
// The handler of the sub-menu of `command`; the subsystem that owns the
// action registers it.
void SetRecipientMenuHandler(Command command, RecipientMenuHandler handler);
// Refills the six sub-menus from the recipient list, in its order.
void RebuildRecipientMenus();
