#pragma once
// The small modal dialog that names a new nickname or gives one another
// name: a name field of at most 30 characters and "Put it on the recipient
// list". OK refuses an unfit name and keeps the dialog open.
#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
struct Nickname;

class NicknameDialog : public QDialog {
  Q_OBJECT
 public:
  // New mode when `renaming` is null; otherwise rename mode for it. Placed
  // 10 cells right of and 5 below the corner of `anchor`.
  NicknameDialog(const Nickname* renaming, QWidget* anchor, QWidget* parent = nullptr);
  QLineEdit* NameField() const { return name_; }
  QCheckBox* RecipientBox() const { return box_; }

  // OK: an unfit name is refused (the user told), a fit one closes the
  // dialog with Accepted.
  void Confirm();

 private:
  QLineEdit* name_ = nullptr;
  QCheckBox* box_ = nullptr;
};

// What the user chose with OK.
struct NicknameNaming {
  std::string name;
  bool onRecipientList = false;
};
// Runs the dialog (tests put their own runner in to answer it); none when
// it was cancelled.
std::optional<NicknameNaming> RunNicknameDialog(const Nickname* renaming, QWidget* anchor);
void SetNicknameDialogRunner(std::function<void(NicknameDialog&)> runner);
