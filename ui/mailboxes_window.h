#pragma once
// The Mailboxes window (WindowKind 6, at most one): two panes side by side,
// each listing one folder's mailboxes and folders, with Rename, New and
// Remove under each list and the two Move buttons between them, which move
// mailboxes from the folder of one pane into the folder of the other.
#include <QDialog>

#include <array>
#include <functional>
#include <string>

#include "app/toolkit.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class MailboxesWindow : public toolkit::MdiChild {
  Q_OBJECT
 public:
  enum Side { kLeft = 0, kRight = 1 };
  // What a list item stands for.
  enum ItemType : char { kItemMailbox = 'M', kItemFolder = 'F', kItemParent = 'P' };

  // Both panes on the data directory.
  MailboxesWindow();

  const std::string& Folder(Side side) const { return panes_[side].folder; }
  QLabel* Prompt(Side side) const { return panes_[side].prompt; }
  QListWidget* List(Side side) const { return panes_[side].list; }
  QPushButton* RenameButton(Side side) const { return panes_[side].rename; }
  QPushButton* NewButton(Side side) const { return panes_[side].create; }
  QPushButton* RemoveButton(Side side) const { return panes_[side].remove; }
  // ">> Move >>" moves from the left pane, "<< Move <<" from the right one.
  QPushButton* MoveButton(Side from) const { return move_[from]; }

  // The pane's commands, as its buttons and double-clicks run them.
  void OpenItem(Side side, QListWidgetItem* item);
  void NewEntry(Side side);
  void RenameSelected(Side side);
  void RemoveSelected(Side side);
  void MoveSelected(Side from);
  // Shows `folder` in the pane, refills it and updates both panes' buttons.
  void ShowFolder(Side side, const std::string& folder);
  // Reads the pane's folder again.
  void Refill(Side side);

  int HandleEvent(const toolkit::Event& event) override;
  bool DescribeOpenWindow(OpenWindowRecord& record) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Pane {
    std::string folder;
    QLabel* prompt = nullptr;
    QListWidget* list = nullptr;
    QPushButton* rename = nullptr;
    QPushButton* create = nullptr;
    QPushButton* remove = nullptr;
  };
  void BuildPane(Side side);
  // The prompt above the list: the folder's path, cut at its start to fit.
  void ShowPrompt(Side side);
  void UpdateButtons(Side side);
  void UpdateAllButtons();
  void Layout();
  // After a change in `side`'s folder: the other pane follows when it shows
  // the same folder.
  void RefillShowing(Side side);

  std::array<Pane, 2> panes_;
  std::array<QPushButton*, 2> move_{};
};

// Opens the window, or brings it to the front when it is open; `state` uses
// the "Open Windows" bits (128 minimised). Returns it.
MailboxesWindow* OpenMailboxesWindow(int state);
// The open Mailboxes window, or null.
MailboxesWindow* FindMailboxesWindow();

// The Rename dialog: the entry's new name (at most 63 characters).
class RenameEntryDialog : public QDialog {
  Q_OBJECT
 public:
  RenameEntryDialog(const std::string& folder, const std::string& oldName, QWidget* parent = nullptr);
  QLineEdit* NameField() const { return name_; }
  // The Rename button: renames; false (the dialog stays) for an empty name,
  // a name refused or a failure.
  bool TryRename();
  bool Renamed() const { return renamed_; }

 private:
  std::string folder_, oldName_;
  QLineEdit* name_;
  bool renamed_ = false;
};

// The tests' way to answer the Rename dialog: called with each dialog
// instead of running it; returns the dialog's result.
void SetRenameDialogRunner(std::function<int(RenameEntryDialog&)> runner);
