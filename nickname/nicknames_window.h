#pragma once
// The Nicknames window (WindowKind 8, at most one): the nicknames sorted by
// name, with a mark on those on the recipient list; the shown nickname's
// addresses and notes; Rename, New and Remove under the list; To:, Cc: and
// Bcc:, which put the selected names into a composition.
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "nickname/nickname_database.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// What the window needs from the message windows, which fill it in.
struct NicknameWindowServices {
  // Puts the names into recipient field `field` (0 To, 3 Cc, 4 Bcc) of the
  // unsent composition window right behind `window`, or of a new one, and
  // brings that composition to the front.
  std::function<void(toolkit::MdiChild* window, int field, const std::vector<std::string>& names)> addToComposition;
  // Make Nickname in a mailbox (kind 2), message (3) or composition (4)
  // window: the recipients and senders of its messages joined by ", ".
  std::function<std::string()> activeMessageAddresses;
  // Drops the user's own addresses from an address list.
  std::function<void(std::string& list)> removeSelf;
};
NicknameWindowServices& NicknameServices();

class NicknamesWindow : public toolkit::MdiChild, public NicknameEditor {
  Q_OBJECT
 public:
  NicknamesWindow();
  ~NicknamesWindow() override;

  QListWidget* List() const { return list_; }
  QPlainTextEdit* AddressField() const { return address_; }
  QPlainTextEdit* NotesField() const { return notes_; }
  QPushButton* Button(int index) const { return buttons_[index]; }  // kRename ... kBcc
  enum ButtonIndex { kRename, kNew, kRemove, kTo, kCc, kBcc, kButtonCount };
  Nickname* Shown() const { return shown_; }
  bool IsChanged() const { return changed_; }
  void MarkChanged();

  // The names of the selected items, in list order.
  std::vector<std::string> SelectedNames() const;
  // The nickname's item goes (its nickname is renamed or removed next).
  void ForgetItemOf(Nickname* nickname);
  // A sorted item for the nickname, made the only selection and shown.
  void AddItemFor(Nickname* nickname);
  // The recipient marks changed.
  void RedrawList();
  // Puts the shown nickname's texts into the fields again (Make Nickname).
  void ShowAgain();
  // The buttons' actions.
  void NewNickname();
  void RenameSelected();
  void RemoveSelected();
  void PutIntoComposition(int field);
  void ToggleRecipient(QListWidgetItem* item);

  // NicknameEditor
  void StoreEdits() override;
  std::vector<Nickname*> SortedNicknames() override;
  void ClearChanged() override;

  // toolkit::MdiChild
  int HandleEvent(const toolkit::Event& event) override;
  bool HandleCommand(Command command) override;
  bool HasUnsavedChanges() const override { return changed_; }
  bool DescribeOpenWindow(OpenWindowRecord& record) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fill();
  void Show(QListWidgetItem* item);
  void UpdateButtons();
  void LayOut();
  void Leave();
  // SaveNicknames, once the user agreed to save over a text file that
  // another program changed since the window read or wrote it: 1, 0 when
  // the user chose not to, -1 when saving failed (reported).
  int Save();
  void RememberFileState();

  QListWidget* list_ = nullptr;
  QPlainTextEdit* address_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  QLabel* prompts_[3] = {};
  QPushButton* buttons_[kButtonCount] = {};
  Nickname* shown_ = nullptr;
  bool changed_ = false;
  bool showing_ = false;
  bool left_ = false;
  // NNDBASE.TXT as the window last saw it: modification time and size.
  int64_t fileSeconds_ = -1;
  long fileNanoseconds_ = 0;
  int64_t fileSize_ = -1;
};

// Opens the window (nothing when the index cannot be read), or brings it to
// the front. `state`: 128 minimised.
NicknamesWindow* OpenNicknamesWindow(int state);
NicknamesWindow* FindNicknamesWindow();
// Special > Make Nickname.
void MakeNickname();
// The naming dialog for a new nickname (`renaming` null) or for another name
// of `renaming`, and its result applied to the nickname list, the recipient
// list and its menus, and the open Nicknames window. Returns the nickname
// made or renamed, or null when the dialog was cancelled.
Nickname* NameNickname(Nickname* renaming);
// Special > Add as Recipient with the selected text: trimmed, its line
// breaks made blanks (the list file holds one name a line), put on the
// recipient list; the marks and menus follow.
void AddAsRecipient(std::string text);
// Special > Remove Recipient: the name leaves the recipient list, its
// nickname's mark goes, and the menus follow.
void RemoveRecipientCommand(const std::string& name);
