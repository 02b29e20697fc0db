/*
 * Gives a frame test a live main window and children whose answers are scripted. SetUp builds the
 * window once the data directory exists, AddChild puts children into it, and Pump runs the event
 * loop so that posted work and deferred deletions take effect before a test looks. TearDown closes
 * the children, then the window, then the directory.
 */
#include "tests/app/frame_fixture.h"

#include <QEventLoop>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>

TestChild::TestChild(int kind, const QString& title) : toolkit::MdiChild(kind) {
  setWindowTitle(title);
  resize(200, 120);
}

bool TestChild::HandleCommand(Command command) {
  if (std::find(taken.begin(), taken.end(), command) == taken.end()) return false;
  received.push_back(command);
  return true;
}

bool TestChild::DescribeOpenWindow(OpenWindowRecord& record) {
  record.kind = Kind();
  return Kind() >= 5;
}

int TestChild::HandleEvent(const toolkit::Event& event) {
  events.push_back(event.type);
  // The event is logged before the refusal, and -1 returns before the base class can act on the
  // close.
  if (event.type == toolkit::kClose && refuseClose) return -1;
  return toolkit::MdiChild::HandleEvent(event);
}

void FrameTest::SetUp() {
  DataDirTest::SetUp();
  static int argc = 1;
  static char name[] = "vantor-test";
  static char* argv[] = {name, nullptr};
  // Created once and kept for later tests; Qt holds on to argc and argv, so both are static.
  if (!QApplication::instance()) new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  Frame().flags.nextCheckTime = 2147483647;  // no automatic check unless a test asks
  window_ = std::make_unique<MainWindow>();
  window_->show();
  window_->activateWindow();
  Pump(0);
}

void FrameTest::TearDown() {
  // A child that still refuses would survive closeAllSubWindows, so the refusals are lifted first.
  for (toolkit::MdiChild* child : ChildWindows()) {
    if (auto* test = qobject_cast<TestChild*>(child)) test->refuseClose = false;
  }
  if (window_) {
    window_->MdiArea()->closeAllSubWindows();
    Pump(0);
    window_.reset();
  }
  DataDirTest::TearDown();
}

TestChild* FrameTest::AddChild(int kind, const QString& title) {
  auto* child = new TestChild(kind, title);
  AddChildWindow(child);
  return child;
}

void FrameTest::Pump(int milliseconds) {
  // A real loop, so that it waits (and the main loop's turn runs) as the
  // program's own loop does.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
