/*
 * Connects the UI's functions to the frame's hooks, command handlers and window opener, which call
 * them later. Nothing is shown while registering.
 */
#include "ui/register_windows.h"

#include "app/frame.h"
#include "ui/about_box.h"
#include "ui/mailboxes_window.h"
#include "ui/special_menu.h"
#include "ui/edit_commands.h"
#include "ui/find_window.h"
#include "ui/window_menu.h"

void RegisterUiWindows() {
  FrameHooks& hooks = Frame().hooks;
  hooks.showSplash = [] { ShowAboutBox(false); };
  hooks.closeAboutBox = [] { CloseAboutBox(); };
  hooks.rebuildWindowList = RebuildWindowList;
  SetCommandHandler(Command::About, [] { ShowAboutBox(true); });
  SetCommandHandler(Command::MoreWindows, SelectWindowDialog);
  SetCommandHandler(Command::Mailboxes, [] { OpenMailboxesWindow(0); });
  // A recorded window reopens with its saved state, where the menu command passes 0.
  RegisterWindowOpener(6, [](const OpenWindowRecord& record) { OpenMailboxesWindow(record.state); });
  RegisterSpecialMenu();
  RegisterFindCommands();
  RegisterEditCommands();
}
