#pragma once
// The data-directory fixture with a Qt application object, so that network
// waits pump a real event loop (timers fire during them, as in the program).
#include <QCoreApplication>
#include <QTimer>
#include <string>

#include "app/alerts.h"
#include "app/settings.h"
#include "net/connection.h"
#include "tests/support/data_dir_fixture.h"

class NetTest : public DataDirTest {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "net_test";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  void TearDown() override {
    ProgressClose();
    DataDirTest::TearDown();
  }
  // The host text of the loopback server on `port`.
  static std::string Loopback(int port) { return "127.0.0.1:" + std::to_string(port); }
  // Alert texts shown so far, in order.
  std::vector<std::string> AlertTexts() {
    std::vector<std::string> texts;
    for (auto& alert : ui().alerts) texts.push_back(alert.text);
    return texts;
  }
  // Presses Escape (as the program's key filter does) `ms` milliseconds into the next wait.
  static void EscapeAfter(int ms) { QTimer::singleShot(ms, [] { CancelNetworkWaitForTest(); }); }
  static void CancelNetworkWaitForTest();
  // The subjects of the In mailbox's messages, in order (none when it is not open).
  static std::vector<std::string> InSubjects();
};
