#pragma once
// The program's UserInterface: alert boxes, beeps, cursors and the progress
// window drawn with Qt.
#include <QPointer>

#include "app/user_interface.h"

class QDialog;
class QLabel;
class QProgressBar;

class QtUserInterface : public UserInterface {
 public:
  int ShowAlert(const std::string& text, const std::vector<std::string>& buttons, int autoDismissSeconds) override;
  void Beep() override;
  bool IsOwnWindowActive() override;
  void SetCursorShape(CursorShape shape, bool captureMouse) override;
  bool IsShiftDown() override;
  bool ProgressCreate() override;
  void ProgressShow() override;
  bool ProgressVisible() override;
  void ProgressPaint(const ProgressEntry& entry, bool full) override;
  void ProgressDestroy() override;

 private:
  bool overrideCursor_ = false;
  QPointer<QDialog> progress_;
  QLabel* progressText_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
};
