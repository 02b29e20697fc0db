/*
 * Checks how open windows are kept as numbered OpenWindowN lines in VANTOR.INI and reopened from
 * them. A line is parsed into a record, and restoring hands each accepted record to the opener
 * registered for its kind. Writing replaces the whole section, so lines from an earlier, longer
 * list cannot survive.
 */
#include "app/open_windows.h"

#include "app/ini_file.h"
#include "app/settings.h"
#include "tests/support/data_dir_fixture.h"

namespace {

using OpenWindowsTest = DataDirTest;

TEST_F(OpenWindowsTest, ParsesRecords) {
  struct Case {
    const char* text;
    bool kept;
    int kind, state;
    const char* folder;
    const char* mailbox;
    int position, signature;
  } cases[] = {
      {"3,0,,In,5", true, 3, 0, "", "In", 5, 1},
      {"2,64,WORK.FOL/,Projects", true, 2, 0, "WORK.FOL/", "Projects", -1, 1},
      {"1,128,,Out", true, 1, 128, "", "Out", -1, 1},
      {"4,192,,Out", true, 4, 128, "", "Out", -1, 1},  // position missing
      {"7,0,2", true, 7, 0, "", "", -1, 2},
      {"7,0,5", true, 7, 0, "", "", -1, 1},
      {"6,0", true, 6, 0, "", "", -1, 1},
      {"0,0", false, 0, 0, "", "", -1, 1},
      {"10,0", false, 0, 0, "", "", -1, 1},
      {"junk", false, 0, 0, "", "", -1, 1},
  };
  for (const auto& c : cases) {
    OpenWindowRecord record;
    ASSERT_EQ(ParseOpenWindowRecord(c.text, record), c.kept) << c.text;
    // A rejected line promises nothing about the record's fields.
    if (!c.kept) continue;
    EXPECT_EQ(record.kind, c.kind) << c.text;
    EXPECT_EQ(record.state, c.state) << c.text;
    EXPECT_EQ(record.folder, c.folder) << c.text;
    EXPECT_EQ(record.mailbox, c.mailbox) << c.text;
    EXPECT_EQ(record.position, c.position) << c.text;
    EXPECT_EQ(record.signature, c.signature) << c.text;
  }
}

TEST_F(OpenWindowsTest, WritesAndReadsBackReplacingTheSection) {
  WriteFile("VANTOR.INI", "[Open Windows]\r\nOpenWindow1=9,0\r\nOpenWindow2=9,0\r\nOpenWindow3=9,0\r\n[Switches]\r\nUseQP=0\r\n");
  // State 65 is written as 64: the 1 is left out, while the 64 is stored and dropped only on
  // reading.
  OpenWindowRecord mailbox{2, 64 | 1, true, "WORK.FOL/", "Projects", -1, 1};
  OpenWindowRecord message{3, 0, true, "", "In", 5, 1};
  OpenWindowRecord signature{7, 128, false, "", "", -1, 2};
  ASSERT_TRUE(WriteOpenWindowRecords({mailbox, message, signature}));
  EXPECT_EQ(ReadFile("VANTOR.INI"),
            "[Switches]\r\nUseQP=0\r\n\r\n[Open Windows]\r\nOpenWindow1=2,64,WORK.FOL/,Projects\r\n"
            "OpenWindow2=3,0,,In,5\r\nOpenWindow3=7,128,2\r\n");
  auto records = ReadOpenWindowRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].state, 0);  // maximised is not restored
  EXPECT_EQ(records[1].position, 5);
}

TEST_F(OpenWindowsTest, RestoreStopsAtTheFirstMissingKeyAndCallsOpeners) {
  WriteFile("VANTOR.INI", "[Open Windows]\r\nOpenWindow1=6,0\r\nOpenWindow2=42,0\r\nOpenWindow3=8,0\r\nOpenWindow5=9,0\r\n");
  std::vector<int> opened;
  for (int kind : {6, 8, 9}) RegisterWindowOpener(kind, [&opened](const OpenWindowRecord& r) { opened.push_back(r.kind); });
  EXPECT_EQ(RestoreOpenWindows(), 1);
  EXPECT_EQ(opened, (std::vector<int>{6, 8}));
  // The openers hold a reference to the local list and must be gone before it is destroyed.
  for (int kind : {6, 8, 9}) RegisterWindowOpener(kind, nullptr);
}

TEST_F(OpenWindowsTest, NothingRecordedNothingOpened) {
  EXPECT_TRUE(ReadOpenWindowRecords().empty());
}

}  // namespace
