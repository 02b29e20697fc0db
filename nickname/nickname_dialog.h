#pragma once
// The small modal dialog that names a new nickname or gives one another
// name: a name field of at most 30 characters and "Put it on the recipient
// list". OK checks the name and, when it is fit, makes the change.
#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
struct Nickname;

class NicknameDialog : public QDialog {
  Q_OBJECT
 public:
  // New mode when `renaming` is null; otherwise rename mode for it.
  explicit NicknameDialog(Nickname* renaming, QWidget* parent = nullptr);
  QLineEdit* NameField() const { return name_; }
  QCheckBox* RecipientBox() const { return box_; }
  // The nickname made or renamed by OK; null until then.
  Nickname* Result() const { return result_; }

  // OK: refuses an unfit name (kept open, the user told), otherwise makes
  // the change and closes with Accepted.
  void Confirm();

 private:
  Nickname* renaming_;
  Nickname* result_ = nullptr;
  QLineEdit* name_ = nullptr;
  QCheckBox* box_ = nullptr;
};

// Runs the dialog (tests put their own runner in to answer it); returns the
// nickname made or renamed, or null when it was cancelled.
Nickname* RunNicknameDialog(Nickname* renaming);
void SetNicknameDialogRunner(std::function<void(NicknameDialog&)> runner);
