#pragma once
// The program's UserInterface: alert boxes, beeps, cursors and the progress
// window drawn with Qt.
#include <QObject>
#include <QPointer>

#include "app/progress_window.h"
#include "app/user_interface.h"

class AlertBox;

// Escape, in whichever of the program's windows it is pressed, noted as a
// request to cancel. Installed on the application while a wait watches, it
// comes before every other filter (the last one installed is asked first),
// and it takes the key before any shortcut or dialog can.
class CancelKeyFilter : public QObject {
 public:
  bool requested = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class QtUserInterface : public UserInterface {
 public:
  int ShowAlert(const std::string& text, const std::vector<std::string>& buttons, int defaultButton, int autoDismissSeconds,
                bool information) override;
  void Beep() override;
  bool IsOwnWindowActive() override;
  void SetCursorShape(CursorShape shape, bool captureMouse) override;
  bool IsShiftDown() override;
  bool ProgressCreate() override;
  void ProgressShow() override;
  bool ProgressVisible() override;
  void ProgressPaint(const ProgressEntry& entry, bool full) override;
  void ProgressDestroy() override;
  void WatchForCancel(bool watching) override;
  bool TakeCancelRequest() override;

  // The progress window while one exists (tests look at it).
  ProgressWindow* Progress() const { return progress_; }

 private:
  bool overrideCursor_ = false;
  QPointer<ProgressWindow> progress_;
  CancelKeyFilter cancelKeys_;
  bool watching_ = false;
};
