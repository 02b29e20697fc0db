#include "app/qt_user_interface.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include "app/alert_box.h"
#include "app/frame.h"
#include "app/main_window.h"

namespace {
// A modal dialog comes first, so that a box opened from it stays above it and can take input.
QWidget* Owner() {
  if (QWidget* active = QApplication::activeModalWidget()) return active;
  if (QWidget* window = TheMainWindow()) return window;
  return QApplication::activeWindow();
}
}  // namespace

int QtUserInterface::ShowAlert(const std::string& text, const std::vector<std::string>& buttons,
                               int defaultButton, int autoDismissSeconds, bool information) {
  // No alert may hide behind the splash.
  if (Frame().hooks.closeAboutBox) Frame().hooks.closeAboutBox();
  AlertBox box(text, buttons, Owner(), information, defaultButton);
  box.SetAutoDismiss(autoDismissSeconds);
  return box.Run();
}

void QtUserInterface::Beep() { QApplication::beep(); }

// The active window alone does not tell: a window of ours that was active
// and closes (the progress window at the end of a check) leaves none active
// until the window system hands the focus on, while the user is still in
// the program.
bool QtUserInterface::IsOwnWindowActive() {
  return QApplication::activeWindow() != nullptr || QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void QtUserInterface::SetCursorShape(CursorShape shape, bool) {
  // Qt stacks override cursors; the flag keeps at most one of ours there, so a single Normal
  // undoes repeated Busy calls.
  if (shape == CursorShape::Busy && !overrideCursor_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    overrideCursor_ = true;
  } else if (shape == CursorShape::Normal && overrideCursor_) {
    QApplication::restoreOverrideCursor();
    overrideCursor_ = false;
  }
}

bool QtUserInterface::IsShiftDown() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool QtUserInterface::ProgressCreate() {
  progress_ = new ProgressWindow(Owner());
  return true;
}

void QtUserInterface::ProgressShow() {
  if (!progress_) return;
  progress_->show();
  // Lets the window paint before the operation goes on. User input stays queued, so no click or
  // key can start something else meanwhile.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool QtUserInterface::ProgressVisible() { return progress_ && progress_->isVisible(); }

void QtUserInterface::ProgressPaint(const ProgressEntry& entry, bool full) {
  if (!progress_) return;
  progress_->Show(entry, full);
}

void QtUserInterface::ProgressDestroy() { delete progress_; }

bool CancelKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
    return QObject::eventFilter(watched, event);
  if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return QObject::eventFilter(watched, event);
  // Accepting the override keeps a shortcut on Escape from taking the key;
  // the key press that follows is the request.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  requested = true;
  return true;
}

void QtUserInterface::WatchForCancel(bool watching) {
  // Watches are not counted: the first call with false ends watching. A repeated call changes
  // nothing and keeps a pending request.
  if (watching == watching_ || !QCoreApplication::instance()) return;
  watching_ = watching;
  // Cleared on both start and stop, so an Escape from one wait cannot cancel the next.
  cancelKeys_.requested = false;
  if (watching) QCoreApplication::instance()->installEventFilter(&cancelKeys_);
  else QCoreApplication::instance()->removeEventFilter(&cancelKeys_);
}

bool QtUserInterface::TakeCancelRequest() { return std::exchange(cancelKeys_.requested, false); }
