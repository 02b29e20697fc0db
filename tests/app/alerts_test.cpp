/*
 * Checks alerts, the cursor stack and progress reporting without real windows. The fixture's ui()
 * supplies the answers queued in it and records the alerts, beeps, cursor shapes and progress
 * paints that the calls cause. Tests of the log close it before reading the file back.
 */
#include "app/alerts.h"

#include "app/files.h"
#include "app/log.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

using AlertsTest = DataDirTest;

TEST_F(AlertsTest, AlertPassesButtonsAndAutoDismissesOnlySingleButtonBoxes) {
  ui().answers = {2};
  EXPECT_EQ(Alert("Question?", "Cancel", "Discard", "Save"), 2);
  EXPECT_EQ(ui().alerts[0].buttons, (std::vector<std::string>{"Cancel", "Discard", "Save"}));
  EXPECT_EQ(ui().alerts[0].autoDismissSeconds, 0);

  EXPECT_EQ(AlertOK("Notice"), 1);
  EXPECT_EQ(ui().alerts[1].autoDismissSeconds, 120);
  // The count runs over both calls, so the question with three buttons made no beep.
  EXPECT_EQ(ui().beeps, 1);

  SetSettingNumber(kSwitchAutoOK, 0);  // AutoOK off
  AlertOK("Notice");
  EXPECT_EQ(ui().alerts[2].autoDismissSeconds, 0);
}

// The null ends the list for good: "Three" is dropped although it is a valid text.
TEST_F(AlertsTest, ButtonListEndsAtFirstNull) {
  Alert("x", "One", nullptr, "Three");
  EXPECT_EQ(ui().alerts[0].buttons, std::vector<std::string>{"One"});
}

// With two buttons, 7 names none of them and falls back to 1, which is Cancel in the save
// question.
TEST_F(AlertsTest, OutOfRangeAnswerCountsAsButtonOne) {
  ui().answers = {7};
  EXPECT_EQ(Alert("x", "A", "B"), 1);
}

// Each line of the text becomes its own log entry, with its line break written out as visible
// escapes; the chosen button follows as another entry.
TEST_F(AlertsTest, AlertIsLoggedWithTheButtonChosen) {
  SetSettingText(kSettingLogLevel, "8");
  ASSERT_EQ(LogOpen(), 0);
  ui().answers = {2};
  Alert("Line one\r\nLine two", "Cancel", "OK");
  LogClose();
  std::string log = ReadFile("vantor.log");
  EXPECT_NE(log.find("Alert: \"Line one\\r\\n\"\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Alert: \"Line two\"\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Alert: \"Dismissed with 2.\"\r\n"), std::string::npos) << log;
}

TEST_F(AlertsTest, AskSaveChanges) {
  ui().answers = {3};
  EXPECT_EQ(AskSaveChanges("Draft"), 3);
  EXPECT_EQ(ui().alerts[0].text, "Save changes to 'Draft'?");
  EXPECT_EQ(ui().alerts[0].buttons, (std::vector<std::string>{"Cancel", "Discard", "Save"}));
}

// Eight attempts are two rounds of four, each with three plain beeps and one alert that beeps
// itself.
TEST_F(AlertsTest, ReadOnlyNoticeEveryFourthAttempt) {
  ResetReadOnlyNotice();
  for (int i = 0; i < 8; ++i) ReadOnlyNotice();
  EXPECT_EQ(ui().alerts.size(), 2u);
  EXPECT_EQ(ui().alerts[0].text, "That text cannot be modified.");
  EXPECT_EQ(ui().beeps, 8);  // six plain beeps and the two of AlertOK
}

TEST_F(AlertsTest, CursorStackRestoresShapes) {
  int depth = CursorDepth();
  PushCursor(CursorShape::Busy);
  PushCursor(CursorShape::Normal);
  PopCursor();
  PopCursor();
  EXPECT_EQ(CursorDepth(), depth);
  // A pop reports the shape it returns to: Busy from under the second push, then Normal once both
  // are gone.
  EXPECT_EQ(ui().cursorShapes,
            (std::vector<CursorShape>{CursorShape::Busy, CursorShape::Normal, CursorShape::Busy, CursorShape::Normal}));
}

TEST_F(AlertsTest, ProgressPercentagesRepaintOnlyOnChange) {
  Progress(0, "Fetching", 300);
  ASSERT_TRUE(ui().progressShown);
  // Drops the paints made on opening, so that only those caused by the updates below are counted.
  ui().progressPaints.clear();
  ui().progressPaintFull.clear();
  // A null text and a total of -1 keep the entry's earlier values. Of 300, 1 and 2 round down to 0
  // %, and 3 is the first to reach 1 %.
  Progress(1, nullptr, -1);  // 0 % still
  Progress(2, nullptr, -1);  // 0 %
  Progress(3, nullptr, -1);  // 1 %
  ProgressAdd(1000);         // stops at the total: 100 %
  ASSERT_EQ(ui().progressPaints.size(), 2u);
  EXPECT_EQ(ui().progressPaints[0].percent, 1);
  EXPECT_EQ(ui().progressPaints[1].percent, 100);
  EXPECT_EQ(ProgressCurrentEntry()->current, 300);
  ProgressClose();
  EXPECT_FALSE(ProgressActive());
  EXPECT_EQ(CursorDepth(), 0);
}

TEST_F(AlertsTest, ProgressTotalZeroIsFullAndNegativeTotalHasNoBar) {
  Progress(0, "Done", 0);
  EXPECT_EQ(ui().progressPaints.back().percent, 100);
  Progress(-1, "Text only", -1);
  // The -1 leaves the stored total of 0 in place, which counts as full. Only after ProgressClose
  // does a new entry start without a total and report -1.
  EXPECT_EQ(ui().progressPaints.back().percent, 100);  // total stays 0
  ProgressClose();
  Progress(-1, "Text only", -1);
  EXPECT_EQ(ui().progressPaints.back().percent, -1);
  EXPECT_EQ(ui().progressPaints.back().text, "Text only");
  ProgressClose();
}

// The inner operation has its own text and numbers, so the pop brings back the outer entry still
// at 5.
TEST_F(AlertsTest, ProgressNesting) {
  Progress(0, "Outer", 10);
  Progress(5, nullptr, -1);
  ProgressPush();
  Progress(0, "Inner", 4);
  EXPECT_EQ(ProgressCurrentEntry()->text, "Inner");
  ProgressPop();
  EXPECT_EQ(ProgressCurrentEntry()->text, "Outer");
  EXPECT_EQ(ProgressCurrentEntry()->current, 5);
  ProgressClose();
  EXPECT_EQ(ProgressCurrentEntry(), nullptr);
}

// While another program's window is active, even the busy cursor is left alone.
TEST_F(AlertsTest, ProgressInTheBackgroundShowsNothing) {
  ui().ownWindowActive = false;
  Progress(0, "Quiet", 10);
  Progress(5, nullptr, -1);
  EXPECT_FALSE(ui().progressShown);
  EXPECT_TRUE(ui().progressPaints.empty());
  EXPECT_TRUE(ui().cursorShapes.empty());
  ProgressClose();
}

// The switch hides only the window: the progress text must still reach the log.
TEST_F(AlertsTest, ProgressSwitchedOffStillLogs) {
  SetSettingNumber(kSwitchShowProgress, 0);
  SetSettingText(kSettingLogLevel, "16");
  ASSERT_EQ(LogOpen(), 0);
  EXPECT_EQ(ProgressOpen(), 0);
  Progress(0, "Counting", 10);
  EXPECT_FALSE(ui().progressShown);
  ProgressClose();
  LogClose();
  EXPECT_NE(ReadFile("vantor.log").find(" Counting\r\n"), std::string::npos);
}

}  // namespace
