/*
 * Turns Qt signals and events into event codes that go through HandleEvent, so a subclass reacts
 * to them by overriding one function. ConnectChosen and closeEvent call Send, which packs the code
 * into an Event and hands back the result; closeEvent reads it to decide whether the window stays.
 * RunModal blocks in a nested event loop until the window goes.
 */
#include "app/toolkit.h"

#include <QAbstractButton>
#include <QCloseEvent>

namespace toolkit {

Window::Window(QWidget* parent) : QWidget(parent) {}

int Window::HandleEvent(const Event& event) {
  if (event.type == kRedisplay) update();
  // The code itself is the default answer: an unhandled kClose returns -11, not -1, so the window
  // closes.
  return event.type;
}

int Window::Send(int type, QObject* component, int number) { return HandleEvent(Event{type, component, number}); }

void Window::ConnectChosen(QAbstractButton* button, int number) {
  connect(button, &QAbstractButton::clicked, this, [this, button, number] { Send(kChosen, button, number); });
}

void Window::closeEvent(QCloseEvent* event) {
  if (Send(kClose) == -1)
    event->ignore();
  else
    event->accept();
}

}  // namespace toolkit

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QScreen>

namespace toolkit {

namespace {
QSize ScreenSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(640, 480);
}
}  // namespace

int CellWidth() {
  QFontMetrics metrics(QApplication::font());
  // At least 1, since ScreenColumns divides by it.
  return std::max(1, metrics.averageCharWidth());
}

int CellHeight() {
  QFontMetrics metrics(QApplication::font());
  return std::max(1, metrics.height());
}

int ScreenColumns() { return ScreenSize().width() / CellWidth(); }
int ScreenRows() { return ScreenSize().height() / CellHeight(); }

int RunModal(QWidget* window) {
  if (!window) return kClose;
  // Becomes null if the window is destroyed in the loop, so the filter is not removed from a dead
  // object.
  QPointer<QWidget> guard(window);
  QEventLoop loop;
  // Hidden, closed or destroyed: the loop ends.
  class Watcher : public QObject {
   public:
    explicit Watcher(QEventLoop* loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide) loop_->quit();
      return false;
    }
    QEventLoop* loop_;
  } watcher(&loop);
  window->installEventFilter(&watcher);
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  // If the window was hidden again during show, its quit came before the loop ran, and exec would
  // wait with nothing to end it.
  if (window->isVisible()) loop.exec();
  if (guard) guard->removeEventFilter(&watcher);
  return kClose;
}

void Redisplay(Window* window) {
  if (window) window->Send(kRedisplay);
}

MdiChild::~MdiChild() {
  if (tracker_) tracker_->ForgetChild(this);
}

bool MdiChild::HandleCommand(Command) { return false; }
void MdiChild::UpdateCommands(bool) {}
bool MdiChild::DescribeOpenWindow(OpenWindowRecord&) { return false; }

void MdiChild::TrackChildPosition(const QRect& rect, bool byUser) {
  savedRect_ = rect;
  // A later move by the program leaves the flag set until ClearMovedByUser.
  if (byUser) movedByUser_ = true;
}

}  // namespace toolkit
