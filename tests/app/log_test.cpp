/*
 * Checks the log's exact bytes, its category mask, rotation and failure reports. Settings are read
 * through LogOpen, so each test sets them first, then writes lines and compares the files in the
 * data directory. A fake clock shared by the tests fixes every time stamp; a test moves it forward
 * by adding seconds to fakeNow.
 */
#include "app/log.h"

#include <unistd.h>

#include <cstring>

#include "app/files.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

time_t fakeNow = 0;
time_t FakeClock() { return fakeNow; }

std::string DateLine(time_t when) {
  // ctime_r writes 24 characters, a newline and a null, so the first 24 are kept and the log's CR
  // LF is added.
  char text[32] = {};
  ctime_r(&when, text);
  return std::string(text, 24) + "\r\n";
}

class LogTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    fakeNow = 1000000000;
    SetLogClock(FakeClock);
  }
  void TearDown() override {
    // The log is closed while its directory and the fake clock are still in place; then the real
    // clock returns, so later tests do not inherit fakeNow.
    LogClose();
    SetLogClock([] { return time(nullptr); });
    DataDirTest::TearDown();
  }
  // The level is a sum of category bits: 96 is 64 + 32, which admits received and sent lines. The
  // default size is large enough that these short logs do not rotate.
  void Open(const char* level, const char* size = "100") {
    SetSettingText(kSettingLogLevel, level);
    SetSettingText(kSettingLogFileSize, size);
    ASSERT_EQ(LogOpen(), 0);
  }
};

TEST_F(LogTest, OffByDefault) {
  EXPECT_EQ(LogOpen(), -1);
  LogWrite(kLogSent, "USER x\r\n");
  EXPECT_NE(access(PathOf("vantor.log").c_str(), F_OK), 0);
}

TEST_F(LogTest, ExactBytesOfTaggedAndPlainLines) {
  Open("96");
  LogWrite(kLogReceived, "+OK\r\n");
  // 187 seconds after the date line is written as 3.7, minutes and unpadded seconds, not a decimal
  // fraction.
  fakeNow += 3 * 60 + 7;
  LogWrite(kLogSent, "RETR 1\r\n");
  LogWrite(kLogAlert, "not wanted");        // category not in the mask
  LogWrite(kLogReceived, "a\rb\nc");        // CR not followed by LF ends the line too
  LogWrite(kLogReceived, "");              // empty: nothing at all
  LogWrite(kLogReceived, "abcdef", 3);
  EXPECT_EQ(ReadFile("vantor.log"),
            DateLine(1000000000) +
                "64:0.0 Rcvd: \"+OK\\r\\n\"\r\n"
                "32:3.7 Sent: \"RETR 1\\r\\n\"\r\n"
                "64:3.7 Rcvd: \"a\\r\"\r\n"
                "64:3.7 Rcvd: \"b\\n\"\r\n"
                "64:3.7 Rcvd: \"c\"\r\n"
                "64:3.7 Rcvd: \"abc\"\r\n");
}

TEST_F(LogTest, UntaggedCategoriesHaveNoQuotes) {
  Open("2");
  LogWrite(kLogLogin, "pop.example (3)");
  EXPECT_EQ(ReadFile("vantor.log"), DateLine(1000000000) + "2:0.0 pop.example (3)\r\n");
}

TEST_F(LogTest, DateLineEveryTwentyMinutes) {
  Open("16");
  LogWrite(kLogProgress, "first");
  fakeNow += 19 * 60;
  LogWrite(kLogProgress, "nineteen");
  // 21 minutes have now passed since the date line, so a new one is written and the offset starts
  // again at 0.0.
  fakeNow += 2 * 60;
  LogWrite(kLogProgress, "twenty-one");
  EXPECT_EQ(ReadFile("vantor.log"), DateLine(1000000000) + "16:0.0 first\r\n16:19.0 nineteen\r\n" +
                                        DateLine(1000000000 + 21 * 60) + "16:0.0 twenty-one\r\n");
}

TEST_F(LogTest, RotatesToOldFileWhenOverTheLimit) {
  // With a limit of 0 each line is over it. The line is written first and the file moved
  // afterwards, which leaves an empty log and the line in the backup.
  Open("16", "0");
  LogWrite(kLogProgress, "one");
  EXPECT_EQ(ReadFile("vantor.log"), "");
  EXPECT_EQ(ReadFile("vantor.old"), DateLine(1000000000) + "16:0.0 one\r\n");
  LogWrite(kLogProgress, "two");  // replaces the backup
  // Rotation does not restart the 20 minutes, so the second backup has no date line.
  EXPECT_EQ(ReadFile("vantor.old"), "16:0.0 two\r\n");
  EXPECT_TRUE(ui().alerts.empty());
}

std::vector<FileError> toldFailures;
void RecordFailure(const FileError& error) { toldFailures.push_back(error); }

TEST_F(LogTest, FailuresOfItsFileGoToTheHandlerAsTheyHappen) {
  // The list outlives a test, so it is emptied before use.
  toldFailures.clear();
  SetLogFileErrorHandler(RecordFailure);
  SetSettingText(kSettingLogLevel, "16");
  SetSettingText(kSettingLogFileName, "no/such/dir/vantor.log");
  EXPECT_EQ(LogOpen(), -2);
  // The handler is removed before the assertions, because a failing ASSERT leaves the test at once
  // and would keep it installed.
  SetLogFileErrorHandler(nullptr);
  ASSERT_EQ(toldFailures.size(), 1u);
  EXPECT_EQ(toldFailures[0].kind, FileError::kOpen);
  // A relative log name is resolved against the data directory.
  EXPECT_EQ(toldFailures[0].path, PathOf("no/such/dir/vantor.log"));
  EXPECT_FALSE(toldFailures[0].forReading);
  EXPECT_TRUE(ui().alerts.empty());  // the log alerts nothing itself
}

TEST_F(LogTest, AppendsToAnExistingLog) {
  WriteFile("vantor.log", "earlier\r\n");
  Open("8");
  LogWrite(kLogAlert, "hi");
  EXPECT_EQ(ReadFile("vantor.log"), "earlier\r\n" + DateLine(1000000000) + "8:0.0 Alert: \"hi\"\r\n");
}

TEST_F(LogTest, UnwritableLogLogsNothing) {
  SetSettingText(kSettingLogFileName, "no/such/dir/vantor.log");
  SetSettingText(kSettingLogLevel, "255");
  EXPECT_EQ(LogOpen(), -2);
  LogWrite(kLogSent, "x");
  // After a failed open nothing is wanted, although the mask is 255.
  EXPECT_FALSE(LogWants(0));
}

TEST_F(LogTest, PasswordPlaceholder) {
  EXPECT_STREQ(LogPasswordPlaceholder(), "<shhhh!  Don't tell anyone.>");
}

}  // namespace
