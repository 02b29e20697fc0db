/*
 * Connects the frame to the program's windows: one call stores callbacks in the frame's hooks and
 * command table. The Mailboxes window gets two ways in, its command with state 0 and the opener
 * for recorded windows with the state taken from the record.
 */
#include "ui/register_windows.h"

#include "app/frame.h"
#include "ui/about_box.h"
#include "ui/mailboxes_window.h"
#include "ui/special_menu.h"
#include "ui/users_guide_window.h"
#include "ui/edit_commands.h"
#include "ui/find_window.h"
#include "ui/window_menu.h"

void RegisterUiWindows() {
  FrameHooks& hooks = Frame().hooks;
  hooks.showSplash = [] { ShowAboutBox(false); };
  hooks.closeAboutBox = [] { CloseAboutBox(); };
  hooks.rebuildWindowList = RebuildWindowList;
  // Qt resources in a static library need this explicit call, or their files may not be found at
  // run time.
  Q_INIT_RESOURCE(users_guide);
  SetCommandHandler(Command::About, [] { ShowAboutBox(true); });
  SetCommandHandler(Command::UsersGuide, [] { ShowUsersGuide(); });
  SetCommandHandler(Command::HelpKey, [] { ShowUsersGuide(); });
  SetCommandHandler(Command::MoreWindows, SelectWindowDialog);
  SetCommandHandler(Command::Mailboxes, [] { OpenMailboxesWindow(0); });
  RegisterWindowOpener(6, [](const OpenWindowRecord& record) { OpenMailboxesWindow(record.state); });
  RegisterSpecialMenu();
  RegisterFindCommands();
  RegisterEditCommands();
}
