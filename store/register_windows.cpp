/*
 * Connects the mailbox store to the rest of the program through callbacks. Registration only
 * stores them; files are scanned, menus built and windows opened when a callback later runs. The
 * start-up flag in Frame() decides whether a menu build first has to register the mailboxes. The
 * frame also gets a routine that saves changed Tocs and unloads the idle ones.
 */
#include "store/register_windows.h"

#include "app/alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/mailbox_menus.h"
#include "store/mailbox_ops.h"
#include "store/mailbox_window.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

// A message window counts as well as the mailbox window: its summary belongs to the Toc, so the
// Toc must stay loaded after its list is closed.
bool InUse(const Toc* toc) {
  if (toc->windowFlag) return true;
  for (const Summary* s : toc->summaries)
    if (s->window) return true;
  return false;
}

// A record without a mailbox, or whose mailbox is not found, is skipped without opening anything.
void OpenRecordedWindow(const OpenWindowRecord& record) {
  if (!record.hasMailbox) return;
  if (Toc* toc = FindMailbox(DataDir() + record.folder, record.mailbox, false)) OpenMailboxWindow(toc, record.state);
}

}  // namespace

void WriteChangedTocs() {
  // The walk uses a copy, so that destroying a Toc cannot disturb the iteration.
  std::vector<Toc*> tocs = OpenTocs;
  for (Toc* toc : tocs) {
    // Any result but 1 keeps the Toc loaded, even when idle, so its unsaved changes are not lost
    // with it.
    if (toc->dirty && WriteToc(toc, false) != 1) continue;
    if (toc->kind == kMailboxUser && !InUse(toc)) DestroyToc(toc);
  }
}

void RegisterStoreWindows() {
  SetMailboxTreeChangedHandler([] {
    // Until start-up is complete the menu builder scans the tree itself, so changes need no mark.
    if (Frame().flags.startupComplete) Frame().flags.mailboxMenusDirty = true;
  });
  FrameHooks& hooks = Frame().hooks;
  hooks.buildMailboxMenus = [](QMenu* mailboxMenu, QMenu* transferMenu) {
    if (!Frame().flags.startupComplete) {
      // Start-up: the system mailboxes exist and every mailbox file and
      // folder of the tree is registered before the menus are made.
      for (int id : {kTextIn, kTextOut, kTextTrashName}) EnsureSystemMailbox(DataDir(), Text(id), kEntrySystem);
      ScanTree(DataDir());
    }
    BuildMailboxMenus(mailboxMenu, transferMenu, DataDir(), 0);
  };
  hooks.writeChangedTocs = WriteChangedTocs;
  hooks.emptyTrash = [] { EmptyTrash(); };
  hooks.unloadMailboxes = [] { DestroyAllTocs(); };

  SetCommandHandler(Command::MailboxIn, [] { OpenMailboxCommand(DataDir(), Text(kTextIn)); });
  SetCommandHandler(Command::MailboxOut, [] { OpenMailboxCommand(DataDir(), Text(kTextOut)); });
  SetCommandHandler(Command::MailboxTrash, [] { OpenMailboxCommand(DataDir(), Text(kTextTrashName)); });
  SetCommandHandler(Command::MailboxNew, [] { NewMailbox(1, DataDir()); });
  // The transfer mode is worked out when the command runs, not at registration.
  SetCommandHandler(Command::TransferIn, [] { TransferCommand(DataDir(), Text(kTextMenuTransferIn), TransferModeOfShift()); });
  SetCommandHandler(Command::TransferTrash,
                    [] { TransferCommand(DataDir(), Text(kTextMenuTransferTrash), TransferModeOfShift()); });
  SetCommandHandler(Command::TransferNew, [] { NewMailbox(2, DataDir()); });
  // Special menu: the store's own operations (the configuration code may
  // register its own handlers later; they call the same functions).
  SetCommandHandler(Command::EmptyTrash, [] { EmptyTrash(); });
  SetCommandHandler(Command::CompactMailboxes, [] { CompactAll(); });

  WindowHooks().mailboxIcon = [] { return QIcon(ProgramPixmap(kTextMailboxIcon)); };
  WindowHooks().restoreNoMailIcon = [] {
    if (MainWindow* main = TheMainWindow()) main->setWindowIcon(ProgramPixmap(kTextNoMailIcon));
  };

  StoreHooks().closeMailboxWindow = [](Toc* toc) {
    MailboxWindow* window = WindowOfToc(toc);
    // With no window there is nothing to close, which counts as success.
    return !window || CloseChild(window);
  };

  // Both window kinds are the same mailbox window, with or without a selection, so they share one
  // opener.
  RegisterWindowOpener(1, OpenRecordedWindow);
  RegisterWindowOpener(2, OpenRecordedWindow);
}
