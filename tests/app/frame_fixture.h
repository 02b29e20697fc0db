#pragma once
// A main window on a fresh data directory for the frame's widget tests,
// with small MDI children whose answers the tests choose.
#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/main_window.h"
#include "tests/support/data_dir_fixture.h"

class TestChild : public toolkit::MdiChild {
  Q_OBJECT
 public:
  TestChild(int kind, const QString& title);
  bool HasUnsavedChanges() const override { return unsaved; }
  bool HandleCommand(Command command) override;
  bool DescribeOpenWindow(OpenWindowRecord& record) override;
  bool ShowsOutMailbox() const override { return outMailbox; }
  bool MessageWasSent() const override { return sent; }
  int HandleEvent(const toolkit::Event& event) override;

  bool unsaved = false;
  bool refuseClose = false;
  bool outMailbox = false;
  bool sent = false;
  std::vector<Command> taken;      // commands this window handles
  std::vector<Command> received;   // commands offered and taken
  std::vector<int> events;         // toolkit events received
};

// Each test runs on a frame of its own (commands, hooks, flags, clock).
class FrameTest : public DataDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Adds a child of `kind` as the front window.
  TestChild* AddChild(int kind, const QString& title = "child");
  // Runs the event loop for `milliseconds`.
  static void Pump(int milliseconds);

  FrameScope frame_;
  std::unique_ptr<MainWindow> window_;
};
