#pragma once
// The Find window (WindowKind 5, at most one) and the commands of the Edit
// menu's Find sub-menu, over the one FindSearch of the program.
#include "app/toolkit.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class FindSearch;

class FindWindow : public toolkit::MdiChild {
  Q_OBJECT
 public:
  FindWindow();
  ~FindWindow() override;
  QLineEdit* SearchField() const { return field_; }
  QCheckBox* MatchCaseBox() const { return matchCase_; }
  QCheckBox* SummariesOnlyBox() const { return summariesOnly_; }
  QPushButton* Button(int number) const;

  int HandleEvent(const toolkit::Event& event) override;
  bool DescribeOpenWindow(OpenWindowRecord& record) override;

 private:
  QLineEdit* field_;
  QCheckBox* matchCase_;
  QCheckBox* summariesOnly_;
  QPushButton* buttons_[5] = {};
};

// The program's search, made on first use.
FindSearch& ProgramFindSearch();
// The open Find window, or null.
FindWindow* TheFindWindow();
// Edit > Find > Find...: brings the window to the front, or makes it.
// `state`: the "Open Windows" bits.
void OpenFindWindow(int state = 0);
// The Find window's field becomes the search text when it differs; false
// when the text is empty (the command then stops).
bool SynchroniseSearchText();
// The text becomes the search text and the window's field shows it (Enter
// Selection).
void TakeSearchText(const std::string& text);
// Registers the Find commands, the window opener and the store's hook.
void RegisterFindCommands();
