#include "app/program.h"

#include <QApplication>
#include <QTimer>

#include "app/files.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "tests/support/data_dir_fixture.h"

namespace {

using ProgramTest = DataDirTest;

int RunVantor(const std::string& dir, UserInterface* ui) {
  std::string program = "vantor";
  std::vector<char*> argv = {program.data(), const_cast<char*>(dir.c_str()), nullptr};
  int argc = 2;
  return RunProgram(argc, argv.data(), ui);
}

TEST_F(ProgramTest, StartsOnAnEmptyDataDirectoryAndQuitsCleanly) {
  QString title;
  QRect geometry;
  SetStartupHook([&] {
    title = TheMainWindow()->windowTitle();
    geometry = TheMainWindow()->geometry();
    // A change made while running is written at shutdown.
    SetSettingNumber(10103, 0);
    QTimer::singleShot(0, [] { TheMainWindow()->close(); });
  });
  WriteFile("VANTOR.INI", "[Window Position]\r\nMainWindowPosition=10,20,610,420\r\n");
  EXPECT_EQ(RunVantor(dir_, &ui()), 0);
  SetStartupHook(nullptr);
  EXPECT_EQ(title, "PC Vantor");
  EXPECT_EQ(geometry.width(), 600);
  EXPECT_EQ(geometry.height(), 400);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_NE(ReadFile("VANTOR.INI").find("WordWrap=0\r\n"), std::string::npos);
}

TEST_F(ProgramTest, MissingDataDirectoryEndsQuietly) {
  bool started = false;
  SetStartupHook([&] { started = true; });
  EXPECT_EQ(RunVantor("/no/such/vantor/dir", &ui()), 0);
  SetStartupHook(nullptr);
  EXPECT_FALSE(started);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("command line"), std::string::npos);
}

}  // namespace
