#pragma once
// The program's UserInterface: alert boxes, beeps, cursors and the progress
// window drawn with Qt.
#include <QPointer>

#include "app/progress_window.h"
#include "app/user_interface.h"

class AlertBox;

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

  // The progress window while one exists (tests look at it).
  ProgressWindow* Progress() const { return progress_; }

 private:
  bool overrideCursor_ = false;
  QPointer<ProgressWindow> progress_;
};
