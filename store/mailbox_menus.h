#pragma once
// The Mailbox and Transfer menus that mirror the mailbox tree, their
// commands, and the New Mailbox dialog.
#include <QDialog>

#include <functional>
#include <string>

#include "store/mailbox_ops.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
struct Summary;

// Appends the user entries of `folder` (mailbox items and folder sub-menus,
// each sub-menu starting with "&New...") to both menus; names with "&" are
// shown literally.
void BuildMailboxMenus(QMenu* mailboxMenu, QMenu* transferMenu, const std::string& folder, int depth);

// A Mailbox menu item: loads the mailbox and opens its window.
void OpenMailboxCommand(const std::string& folder, const std::string& name);
// A Transfer menu item ("-> name" in `folder`) for the active window: a copy
// when Shift was held as it was chosen (TransferModeOfShift), else a move.
void TransferCommand(const std::string& folder, const std::string& itemText, TransferMode mode);
TransferMode TransferModeOfShift();

// Menu kinds of the New Mailbox dialog: 1 the Mailbox menu, 2 the Transfer
// menu (offers to transfer into the new mailbox), 3 and 4 the Mailboxes window.
class NewMailboxDialog : public QDialog {
  Q_OBJECT
 public:
  NewMailboxDialog(int menuKind, const std::string& folder, QWidget* parent = nullptr);
  QLineEdit* NameField() const { return name_; }
  QCheckBox* FolderBox() const { return makeFolder_; }
  QCheckBox* DontTransferBox() const { return dontTransfer_; }
  // The OK button: creates the mailbox or folder; false (the dialog stays
  // open) for an empty name, a name in use (kTextTheMailboxFolderAlreadyExists) or a folder that could not
  // be made (kTextErrorCreatingFolder).
  bool TryCreate();
  bool MadeFolder() const { return madeFolder_; }
  std::string MadeName() const { return madeName_; }
  std::string MadePath() const { return madePath_; }

 private:
  int menuKind_;
  std::string folder_;
  QLineEdit* name_;
  QCheckBox* makeFolder_;
  QCheckBox* dontTransfer_ = nullptr;
  bool madeFolder_ = false;
  std::string madeName_, madePath_;
};

// The dialog for `folder`; a folder made from a menu opens it again inside
// the new folder; a mailbox made from the Transfer menu receives the active
// window's messages unless the user ticked "Don't transfer".
void NewMailbox(int menuKind, const std::string& folder);

// What the store needs from message and composition windows for the
// Transfer menu: the summary of the active one (a composition window saves
// its message first), or null.
struct TransferSources {
  std::function<Summary*()> activeMessage;
};
TransferSources& TransferSourceHooks();

// The tests' way to answer dialogs: called with each New Mailbox dialog
// instead of running it; returns the dialog's result.
void SetNewMailboxDialogRunner(std::function<int(NewMailboxDialog&)> runner);
