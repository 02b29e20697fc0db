#pragma once
// A main window over a data directory with the system mailboxes, for the
// message and composition window tests.
#include <QApplication>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <memory>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "message/composition_window.h"
#include "message/own_address.h"
#include "message/register_windows.h"
#include "nickname/recipient_names.h"
#include "tests/store/store_fixture.h"

class WindowsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The recipient list and the cached own address are the program's
    // own: what a test left in them would reach the next test.
    FreeRecipientList();
    ForgetOwnAddress();
    static int argc = 1;
    static char name[] = "vantor-test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Frame().flags.nextCheckTime = 2147483647;
    RegisterSystemMailboxes();
    RegisterMessageWindows();
    window_ = std::make_unique<MainWindow>();
    window_->resize(900, 700);
    window_->show();
    window_->activateWindow();
    ResetReadOnlyNotice();
    Pump();
  }
  void TearDown() override {
    ui().answers.assign(20, 2);  // discard whatever is left open
    window_->MdiArea()->closeAllSubWindows();
    Pump();
    window_.reset();
    FreeRecipientList();
    ForgetOwnAddress();
    StoreTest::TearDown();
  }
  static void Pump(int milliseconds = 0) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static QMdiSubWindow* SubOf(QWidget* child) { return qobject_cast<QMdiSubWindow*>(child->parentWidget()); }
  // A shown composition to `to` with subject "s" and body "b".
  static CompositionWindow* ShowNewComposition(const std::string& to) {
    CompositionText text;
    text.fields[kFieldTo] = to;
    text.fields[kFieldSubject] = "s";
    text.body = "b\r\n";
    CompositionWindow* window = CreateComposition(text);
    ShowComposition(window);
    Pump();
    return window;
  }

  // Each test runs on a frame of its own.
  FrameScope frame_;
  std::unique_ptr<MainWindow> window_;
};
