/*
 * Mirrors the mailbox tree as two parallel menus and carries out their commands. The menu items
 * hold folder and name strings, not Toc pointers, so a mailbox is looked up only when its item is
 * chosen. Transfers act on the active window: the selection of a mailbox window, or the one
 * message of a message window. New items run a dialog whose TryCreate makes the entry and its
 * file; NewMailbox then either opens the dialog again inside a new folder or sends the messages
 * through the same TransferCommand as an ordinary item.
 */
#include "store/mailbox_menus.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/mailbox_ops.h"
#include "store/mailbox_tree_edit.h"
#include "store/store_hooks.h"
#include "store/mailbox_window.h"
#include "store/toc.h"

namespace {

// While this is empty, NewMailbox runs the dialog with exec.
std::function<int(NewMailboxDialog&)> dialogRunner;

QString Shown(const std::string& text) { return TextFromStored(text); }

// Either menu may be null. BuildMailboxMenus calls this for sub-menus only, before their entries,
// so that the New item comes first.
void AddMenus(QMenu* mailboxMenu, QMenu* transferMenu, const std::string& folder) {
  if (mailboxMenu) {
    QAction* item = mailboxMenu->addAction(Shown(Text(kTextMenuMailboxNew)));
    QObject::connect(item, &QAction::triggered, [folder] { NewMailbox(1, folder); });
  }
  if (transferMenu) {
    QAction* item = transferMenu->addAction(Shown(Text(kTextMenuTransferNew)));
    QObject::connect(item, &QAction::triggered, [folder] { NewMailbox(2, folder); });
  }
}

}  // namespace

TransferSources& TransferSourceHooks() {
  static TransferSources hooks;
  return hooks;
}

void SetNewMailboxDialogRunner(std::function<int(NewMailboxDialog&)> runner) { dialogRunner = std::move(runner); }

// Walks the description depth first and fills both menus in one pass; a null menu is skipped at
// every level.
void BuildMailboxMenus(QMenu* mailboxMenu, QMenu* transferMenu, const std::string& folder, int depth) {
  bool root = folder == DataDir();
  for (const DescriptionEntry& entry : ReadDescription(folder)) {
    if (root && entry.type == kEntrySystem) continue;  // already in the fixed heads
    QString name = Shown(MenuSafeName(entry.name));
    QString arrowed = Shown(LoadText(kTextTransferPrefix)) + name;
    if (entry.type == kEntryFolder) {
      // The trailing slash matters: TryCreate forms paths by plain joining of folder and file
      // name.
      std::string sub = ResolvePath(folder, entry.file) + "/";
      QMenu* mailboxSub = mailboxMenu ? mailboxMenu->addMenu(name) : nullptr;
      QMenu* transferSub = transferMenu ? transferMenu->addMenu(arrowed) : nullptr;
      AddMenus(mailboxSub, transferSub, sub);
      BuildMailboxMenus(mailboxSub, transferSub, sub, depth + 1);
      continue;
    }
    std::string mailbox = entry.name;
    if (mailboxMenu) {
      QAction* open = mailboxMenu->addAction(name);
      QObject::connect(open, &QAction::triggered, [folder, mailbox] { OpenMailboxCommand(folder, mailbox); });
    }
    if (transferMenu) {
      QAction* move = transferMenu->addAction(arrowed);
      // The command gets the item's text in its stored form, because TransferCommand turns it back
      // into a mailbox name with MenuItemMailboxName.
      std::string text = LoadText(kTextTransferPrefix) + MenuSafeName(mailbox);
      // Shift is read when the item is triggered, not when the menu is built.
      QObject::connect(move, &QAction::triggered, [folder, text] { TransferCommand(folder, text, TransferModeOfShift()); });
      move->setEnabled(true);
    }
  }
}

void OpenMailboxCommand(const std::string& folder, const std::string& name) {
  if (Toc* toc = FindMailbox(folder, name, false)) OpenMailboxWindow(toc, 0);
}

TransferMode TransferModeOfShift() { return IsShiftDown() ? kTransferCopy : kTransferMove; }

void TransferCommand(const std::string& folder, const std::string& itemText, TransferMode mode) {
  // Only the Trash at the top level counts here; a mailbox of that name in a sub-folder is an
  // ordinary target. A trash as the source is turned away below, since moving messages from a
  // trash into itself deletes them for good.
  bool trashItem = folder == DataDir() && MenuItemMailboxName(itemText) == Text(kTextTrashName);
  int kind = ActiveWindowKind();
  if (kind == 2) {
    auto* window = dynamic_cast<MailboxWindow*>(ActiveChild());
    Toc* source = window ? window->toc() : nullptr;
    // "-> Trash" deletes, as Delete does (into an IMAP account's own Trash).
    if (!source || (trashItem && IsTrashMailbox(source))) return;
    if (mode == kTransferCopy || !trashItem)
      TransferMessages(source, mode, nullptr, folder, itemText);
    else
      DeleteSelected(source);
    UpdateSelectionKind(source);
    UpdateCommandStates(false);
  } else if (kind == 3 || kind == 4) {
    // The hook is called once and its result kept, because a composition window saves its message
    // during the call.
    Summary* summary = TransferSourceHooks().activeMessage ? TransferSourceHooks().activeMessage() : nullptr;
    if (!summary || !summary->toc || (trashItem && IsTrashMailbox(summary->toc))) return;
    if (mode == kTransferCopy || !trashItem)
      TransferMessages(summary->toc, mode, summary, folder, itemText);
    else
      DeleteMessages(summary->toc, summary);
  }
}

NewMailboxDialog::NewMailboxDialog(int menuKind, const std::string& folder, QWidget* parent)
    : QDialog(parent), menuKind_(menuKind), folder_(folder) {
  setWindowTitle(Shown(Text(kTextNewMailboxDialog)));
  if (WindowHooks().mailboxIcon) setWindowIcon(WindowHooks().mailboxIcon());
  auto* layout = new QVBoxLayout(this);
  // The data directory's own name means nothing to the user: it is the top level.
  const std::string where = folder == DataDir() ? Text(kTextCreatingAMailboxAtTopLevel)
                                                : FormatText(kTextCreatingAMailboxInFolder, FolderDisplayName(folder).c_str());
  layout->addWidget(new QLabel(Shown(where), this));
  layout->addWidget(new QLabel(Shown(Text(kTextNameTheNewMailbox)), this));
  name_ = new QLineEdit(this);
  name_->setMaxLength(kMailboxNameMax);
  layout->addWidget(name_);
  makeFolder_ = new QCheckBox(Shown(Text(kTextMakeItAFolder)), this);
  layout->addWidget(makeFolder_);
  if (menuKind == 2) {
    dontTransfer_ = new QCheckBox(Shown(Text(kTextDontTransferJustCreateMailbox)), this);
    layout->addWidget(dontTransfer_);
    // A folder cannot receive messages, so ticking it also ticks and locks "Don't transfer".
    // Unticking it unlocks that box but leaves it ticked.
    connect(makeFolder_, &QCheckBox::toggled, this, [this](bool folderTicked) {
      dontTransfer_->setEnabled(!folderTicked);
      if (folderTicked) dontTransfer_->setChecked(true);
    });
  }
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(Shown(Text(kTextOk)), QDialogButtonBox::AcceptRole);
  buttons->addButton(Shown(Text(kTextCancel)), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  // The dialog closes only when TryCreate succeeds, so the user can correct the name and press OK
  // again.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (TryCreate()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The made... fields are set only on success. The entry goes into the description first, because
// AddEntry chooses the file name that the folder or mailbox is then created under.
bool NewMailboxDialog::TryCreate() {
  std::string name = CleanMailboxName(StoredFromTyped(name_->text()));
  if (name.empty()) return false;
  if (!LookupFileName(folder_, name).empty()) {
    AlertOK(FormatText(kTextTheMailboxFolderAlreadyExists, name.c_str()));
    return false;
  }
  bool folder = makeFolder_->isChecked();
  std::string file = AddEntry(folder_, name, folder ? kEntryFolder : kEntryMailbox, false);
  if (file.empty()) return false;
  std::string path = folder_ + file;
  if (folder) {
    if (mkdir(path.c_str(), 0755) != 0) {
      AlertOK(FormatText(kTextErrorCreatingFolder, name.c_str()));
      return false;
    }
    // Opened for writing only so that the new folder has this file; nothing is written to it here.
    AlertingFile description(FileCreate(16, true));
    FileOpen(description, kWriteCreate, path + "/" + Text(kTextDescmapPcv));
  } else {
    AlertingFile mailbox(FileCreate(16, true));
    if (FileOpen(mailbox, kReadWriteCreate, path) < 0) return false;
    // Closed before FindMailbox looks at the new, still empty mailbox.
    FileClose(mailbox);
    FindMailbox(folder_, name, false);
  }
  // A mailbox of an IMAP account that its server cannot take (told) is not made.
  if (StoreHooks().mailboxCreated && !StoreHooks().mailboxCreated(folder_, name)) {
    // The same name, file and type that AddEntry was given or returned identify the entry to take
    // out again.
    RemoveTreeEntry(folder_, DescriptionEntry{name, file, folder ? kEntryFolder : kEntryMailbox});
    return false;
  }
  madeFolder_ = folder;
  madeName_ = name;
  // A folder's path ends in a slash so that NewMailbox can pass it straight on as the next folder.
  madePath_ = folder ? path + "/" : path;
  MailboxTreeChanged();
  return true;
}

void NewMailbox(int menuKind, const std::string& folder) {
  // Read before the dialog runs, since Shift will normally have been released by the time it
  // closes.
  TransferMode mode = TransferModeOfShift();
  NewMailboxDialog dialog(menuKind, folder);
  int result = dialogRunner ? dialogRunner(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return;
  if (dialog.MadeFolder()) {
    // Each folder made leads one level deeper, until the user makes a mailbox or cancels.
    if (menuKind == 1 || menuKind == 2) NewMailbox(menuKind, dialog.MadePath());
    return;
  }
  if (menuKind == 2 && !(dialog.DontTransferBox() && dialog.DontTransferBox()->isChecked()))
    TransferCommand(folder, LoadText(kTextTransferPrefix) + MenuSafeName(dialog.MadeName()), mode);
}
