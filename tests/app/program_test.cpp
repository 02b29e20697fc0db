#include "app/program.h"

#include <QApplication>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>

#include "app/files.h"
#include "app/frame.h"
#include "app/open_windows.h"
#include "resources/string_ids.h"
#include "tests/app/frame_fixture.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "tests/support/data_dir_fixture.h"

namespace {

// Each test runs the program on a frame of its own.
class ProgramTest : public DataDirTest {
 protected:
  FrameScope frame_;
};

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
    SetSettingNumber(kSwitchWordWrap, 0);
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

// A new data directory takes the choices today's mail needs where the
// earlier defaults no longer serve; an existing settings file keeps its
// choices, even the defaults and even without the key. The new choices are
// in the file from the start, before anything else writes to it.
TEST_F(ProgramTest, NewDataDirectoriesTakeTodaysDefaultsExistingOnesKeepTheirChoice) {
  const struct Default {
    int settingId;
    const char* written;  // as the new data directory's file holds it
    int fresh, earlier;   // the value in a new data directory, in an earlier file
  } defaults[] = {
      {kSwitchSendMIME, "SendMIME=1\r\n", 1, 0},
      {kSwitchSendBinHex, "SendBinHex=0\r\n", 0, 1},
      {kSwitchLeaveMailOnServer, "LeaveMailOnServer=1\r\n", 1, 0},
      {kSettingLeaveMailByIds, "LeaveMailByIds=1\r\n", kLeaveMailByIds, 0},
  };
  struct Case {
    const char* settings;  // null: no VANTOR.INI
  } const cases[] = {{nullptr}, {"[Switches]\r\nWordWrap=1\r\n"}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "none");
    std::remove(PathOf("VANTOR.INI").c_str());
    if (c.settings) WriteFile("VANTOR.INI", c.settings);
    std::vector<int> values;
    std::string atStart;
    SetStartupHook([&] {
      for (const Default& d : defaults) values.push_back(GetSettingNumber(d.settingId));
      atStart = ReadFile("VANTOR.INI");
      QTimer::singleShot(0, [] { TheMainWindow()->close(); });
    });
    EXPECT_EQ(RunVantor(dir_, &ui()), 0);
    SetStartupHook(nullptr);
    std::string written = ReadFile("VANTOR.INI");
    for (size_t i = 0; i < std::size(defaults); ++i) {
      const Default& d = defaults[i];
      SCOPED_TRACE(d.written);
      ASSERT_LT(i, values.size());
      EXPECT_EQ(values[i], c.settings ? d.earlier : d.fresh);
      EXPECT_EQ(atStart.find(d.written) != std::string::npos, !c.settings) << atStart;
      EXPECT_EQ(written.find(d.written) != std::string::npos, !c.settings) << written;
    }
    FreeSettings();
  }
}

// A new data directory saves attachments without a question into a folder
// of its own, made only when the first attachment comes; a settings file
// that exists keeps its choice, also the default (the data directory,
// asking where to save).
TEST_F(ProgramTest, NewDataDirectoriesSaveAttachmentsIntoTheirAttachmentsFolder) {
  struct Case {
    const char* settings;  // null: no VANTOR.INI
    int autoReceive;
    std::string directory;
  } const cases[] = {
      {nullptr, 8, dir_ + "Attachments"},
      {"[Switches]\r\nWordWrap=1\r\n", 0, ""},
      {"[Configurations]\r\nAutoReceiveAttachments=8\r\nAutoReceiveAttachmentsDirectory=/home/jo/att\r\n", 8,
       "/home/jo/att"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "none");
    std::remove(PathOf("VANTOR.INI").c_str());
    if (c.settings) WriteFile("VANTOR.INI", c.settings);
    int autoReceive = -1;
    std::string directory;
    SetStartupHook([&] {
      autoReceive = GetSettingNumber(kSettingAutoReceive);
      directory = Text(kSettingAutoReceiveDirectory);
      QTimer::singleShot(0, [] { TheMainWindow()->close(); });
    });
    EXPECT_EQ(RunVantor(dir_, &ui()), 0);
    SetStartupHook(nullptr);
    EXPECT_EQ(autoReceive, c.autoReceive);
    EXPECT_EQ(directory, c.directory);
    std::string written = ReadFile("VANTOR.INI");
    EXPECT_EQ(written.find("AutoReceiveAttachmentsDirectory=" + dir_ + "Attachments\r\n") != std::string::npos,
              !c.settings)
        << written;
    struct stat info;
    EXPECT_NE(stat(PathOf("Attachments").c_str(), &info), 0);  // not made before it is needed
    FreeSettings();
  }
}

// A first start (an empty data directory, no POP account) leads to the
// Configuration once the main window is on the screen; the next start finds
// the files the first one left and goes straight to work.
TEST_F(ProgramTest, AFirstStartLeadsToConfigurationOnce) {
  struct Case {
    const char* name;
    const char* settings;  // written before the start; null: none (the directory as the last run left it)
    int calls;
  } const cases[] = {
      {"empty directory", nullptr, 1},
      {"the start after", nullptr, 0},
      {"settings without an account", "[Switches]\r\nWordWrap=1\r\n", 0},
  };
  for (const Case& c : cases) {
    if (c.settings) WriteFile("VANTOR.INI", c.settings);
    int calls = 0;
    bool windowShown = false;
    Frame().hooks.firstStart = [&] {
      ++calls;
      windowShown = TheMainWindow() && TheMainWindow()->isVisible();
    };
    SetStartupHook([&] {
      // Not yet: the main window comes first.
      EXPECT_EQ(calls, 0) << c.name;
      QTimer::singleShot(0, [] { QTimer::singleShot(0, [] { TheMainWindow()->close(); }); });
    });
    EXPECT_EQ(RunVantor(dir_, &ui()), 0);
    SetStartupHook(nullptr);
    EXPECT_EQ(calls, c.calls) << c.name;
    if (c.calls) {
      EXPECT_TRUE(windowShown) << c.name;
    }
    FreeSettings();
  }
  Frame().hooks.firstStart = nullptr;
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

TEST_F(ProgramTest, StartsInOrderReopensWindowsAndRecordsThemAtQuit) {
  std::vector<std::string> order;
  bool completeWhenNicknames = true;
  Frame().hooks.showSplash = [&] { order.push_back("splash"); };
  Frame().hooks.startup = [&] { order.push_back("startup"); };
  Frame().hooks.buildMailboxMenus = [&](QMenu* mailbox, QMenu* transfer) {
    order.push_back(mailbox && transfer ? "mailbox menus" : "no menus");
  };
  Frame().hooks.buildNicknameMenus = [&] {
    order.push_back("nickname menus");
    completeWhenNicknames = Frame().flags.startupComplete;
  };
  Frame().hooks.scanQueued = [&] { order.push_back("scan queued"); };
  Frame().hooks.closeAboutBox = [&] { order.push_back("close splash"); };
  Frame().hooks.emptyTrash = [&] { order.push_back("empty trash"); };
  Frame().hooks.shutdown = [&] { order.push_back("shutdown"); };
  RegisterWindowOpener(6, [&](const OpenWindowRecord& record) {
    order.push_back("open " + std::to_string(record.kind));
    AddChildWindow(new TestChild(6, "Mailboxes"));
  });
  int checks = 0;
  Frame().hooks.checkMail = [&](bool) { ++checks; };
  SetStartupHook([&] {
    order.push_back("running");
    EXPECT_EQ(ActiveWindowKind(), 6);
    EXPECT_TRUE(IsCommandEnabled(Command::Close));
    // Ctrl+Q by its shortcut code, once the loop runs.
    QTimer::singleShot(0, [] { HandleShortcutCode(0x3007); });
  });
  WriteFile("VANTOR.INI", "[Switches]\r\nEmptyTrashOnQuit=1\r\n[Open Windows]\r\nOpenWindow1=6,64\r\n");
  EXPECT_EQ(RunVantor(dir_, &ui()), 0);
  SetStartupHook(nullptr);
  RegisterWindowOpener(6, {});
  EXPECT_EQ(order, (std::vector<std::string>{"splash", "startup", "mailbox menus", "nickname menus", "open 6",
                                             "scan queued", "close splash", "running", "empty trash",
                                             "shutdown"}));
  EXPECT_FALSE(completeWhenNicknames);
  EXPECT_EQ(checks, 0);  // CheckForMailEvery is 0 by default
  EXPECT_NE(ReadFile("VANTOR.INI").find("OpenWindow1=6,0\r\n"), std::string::npos) << ReadFile("VANTOR.INI");
}

}  // namespace
