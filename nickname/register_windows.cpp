/*
 * Registering stores callbacks and loads nothing itself: the work happens when the frame later
 * runs a hook or a command. Start-up and shutdown are chained onto the hooks already set, while
 * the list-writing and menu-building hooks are simply replaced.
 */
#include "nickname/register_windows.h"

#include "app/frame.h"
#include "app/open_windows.h"
#include "nickname/expand.h"
#include "nickname/nickname_database.h"
#include "nickname/nicknames_window.h"
#include "nickname/recipient_list.h"
#include "nickname/recipient_menus.h"

void RegisterNicknameWindows() {
  FrameHooks& hooks = Frame().hooks;
  // Other subsystems prepare their own things at start-up and shutdown too.
  hooks.startup = [previous = hooks.startup] {
    // The earlier hook was captured before this assignment and may be unset, hence the test; it
    // runs before the nickname work.
    if (previous) previous();
    LoadRecipientList();
    EnsureNicknameFiles();
  };
  hooks.shutdown = [previous = hooks.shutdown] {
    if (previous) previous();
    FreeNicknames();
    FreeRecipientList();
  };
  hooks.writeRecipientList = [] { SaveRecipientList(); };
  SetRecipientListChangedHook([] { Frame().flags.nicknameMenusDirty = true; });
  SetCommandHandler(Command::FinishNickname, [] { FinishNickname(0); });
  SetCommandHandler(Command::Nicknames, [] { OpenNicknamesWindow(0); });
  SetCommandHandler(Command::MakeNickname, MakeNickname);
  RegisterWindowOpener(8, [](const OpenWindowRecord& record) { OpenNicknamesWindow(record.state); });
  hooks.buildNicknameMenus = RebuildRecipientMenus;
  SetRecipientMenuHandler(Command::RemoveRecipient, RemoveRecipientCommand);
}
