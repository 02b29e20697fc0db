/*
 * Checks the settings functions and the text lookups against a VANTOR.INI written into the
 * fixture's data directory. A setting takes its value from the file or its default at first use
 * and is held in memory from then on, with state bits beside it. Setters work on the copy in
 * memory and mark it changed when the value differs; WriteChangedSettings carries marked settings
 * to the file and clears the mark. Tests that depend on the file therefore write it before they
 * first touch the setting.
 */
#include "app/settings.h"

#include <sys/stat.h>

#include <cstring>

#include "app/ini_file.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

using SettingsTest = DataDirTest;

TEST_F(SettingsTest, DefaultsWithoutAFile) {
  EXPECT_STREQ(LoadText(kSettingScreenFont), "Courier New");
  EXPECT_EQ(GetSettingNumber(kSwitchUseQP), 1);
  EXPECT_EQ(GetSettingLong(kSettingBigMessageThreshold), 40960);
  EXPECT_STREQ(LoadText(kSettingPopAccount), "");  // no default
  // Starting from -1 shows that the call filled in all four numbers, as the default itself
  // contains zeros.
  int l = -1, t = -1, r = -1, b = -1;
  EXPECT_EQ(GetSettingRect(kSettingMainWindowPosition, l, t, r, b), 1);
  EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({0, 0, 640, 480}));
}

TEST_F(SettingsTest, UnknownIdsAndTexts) {
  EXPECT_EQ(LoadText(kSettingBaudRate), nullptr);  // a key without a setting entry
  EXPECT_EQ(GetSettingNumber(kSettingBaudRate), 0);
  // The result tells only equal (0) from different (1); it gives no order as strcmp does.
  EXPECT_EQ(CompareSetting(kSettingBaudRate, "x", -1), 1);
  EXPECT_EQ(SetSettingText(10999, "x"), 0);
  EXPECT_EQ(SettingStateOf(10999), -1);
  EXPECT_STREQ(LoadText(kTextProductName), "PC Vantor");
  EXPECT_STREQ(LoadText(9999), "");
}

TEST_F(SettingsTest, ReadsTheFileOncePerSetting) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nCheckForMailEvery=15\r\n");
  EXPECT_EQ(GetSettingNumber(kSettingCheckForMailEvery), 15);
  EXPECT_EQ(SettingStateOf(kSettingCheckForMailEvery), kKnownSetting | kOwnedSetting);
  // The value read first stays in memory, so rewriting the file changes nothing and 15 is still
  // returned.
  WriteFile("VANTOR.INI", "[Configurations]\r\nCheckForMailEvery=99\r\n");
  EXPECT_EQ(GetSettingNumber(kSettingCheckForMailEvery), 15);
}

TEST_F(SettingsTest, NumberConversionLikeTheCLibrary) {
  // Leading spaces are skipped and reading stops at the first character that is no digit, so "
  // -12abc" gives -12 and "abc" gives 0.
  WriteFile("VANTOR.INI", "[Configurations]\r\nCheckForMailEvery=  -12abc\r\nMessageWidth=abc\r\n");
  EXPECT_EQ(GetSettingNumber(kSettingCheckForMailEvery), -12);
  EXPECT_EQ(GetSettingNumber(kSettingMessageWidth), 0);
}

TEST_F(SettingsTest, RectWithMissingFieldsKeepsThem) {
  // Only fields present in the value overwrite the caller's numbers: 5 and 6 replace 1 and 2,
  // while 3 and 4 stay. An empty value makes the call return 0.
  WriteFile("VANTOR.INI", "[Window Position]\r\nMainWindowPosition=5,6\r\nPhWindowPosition=\r\n");
  int l = 1, t = 2, r = 3, b = 4;
  EXPECT_EQ(GetSettingRect(kSettingMainWindowPosition, l, t, r, b), 1);
  EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({5, 6, 3, 4}));
  EXPECT_EQ(GetSettingRect(kSettingPhWindowPosition, l, t, r, b), 0);
}

TEST_F(SettingsTest, SettingEqualValueDoesNotMarkChanged) {
  EXPECT_EQ(GetSettingNumber(kSwitchMailboxSuperclose), 0);
  SetSettingNumber(kSwitchMailboxSuperclose, 0);
  EXPECT_EQ(SettingStateOf(kSwitchMailboxSuperclose) & kChangedSetting, 0);
  // Going to 1 and back to 0 leaves the mark set: it records that a different value was stored,
  // not whether the final one differs from the start.
  SetSettingNumber(kSwitchMailboxSuperclose, 1);
  SetSettingNumber(kSwitchMailboxSuperclose, 0);
  EXPECT_NE(SettingStateOf(kSwitchMailboxSuperclose) & kChangedSetting, 0);
}

TEST_F(SettingsTest, SettingBeforeReadingSkipsTheFile) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nRealName=From File\r\n");
  SetSettingText(kSettingRealName, "Mine");
  // kKnownSetting is absent because the file was not consulted, and "From File" does not replace
  // the value set here.
  EXPECT_EQ(SettingStateOf(kSettingRealName), kOwnedSetting | kChangedSetting);
  EXPECT_STREQ(LoadText(kSettingRealName), "Mine");
}

TEST_F(SettingsTest, WritesQuotedAndCutValues) {
  SetSettingText(kSettingQuotePrefix, "> ");
  SetSettingText(kSettingRealName, std::string(200, 'n').c_str());
  SetSettingText(kSettingPopAccount, "someone@host");
  SetSettingText(kSettingPopAccount, nullptr);  // cleared: written empty
  WriteChangedSettings();
  EXPECT_EQ(ReadProfileString(SettingsPath(), "Miscellaneous", "QuotePrefix", "?"), "> ");
  EXPECT_NE(ReadFile("VANTOR.INI").find("QuotePrefix=\"> \"\r\n"), std::string::npos);
  EXPECT_EQ(ReadProfileString(SettingsPath(), "Configurations", "RealName", "?").size(), 126u);
  // A missing key would return the "?" fallback, so the empty result proves that the key was
  // written without a value.
  EXPECT_EQ(ReadProfileString(SettingsPath(), "Configurations", "POPAccount", "?"), "");
  EXPECT_EQ(SettingStateOf(kSettingQuotePrefix) & kChangedSetting, 0);
  // Read back from the file after forgetting.
  FreeSettings();
  EXPECT_STREQ(LoadText(kSettingQuotePrefix), "> ");
}

TEST_F(SettingsTest, ReadOnlyFileKeepsChangesMarkedAndRetries) {
  WriteFile("VANTOR.INI", "[Switches]\r\nUseQP=1\r\n");
  ASSERT_EQ(chmod(PathOf("VANTOR.INI").c_str(), 0444), 0);
  SetSettingNumber(kSwitchUseQP, 0);
  WriteChangedSettings();
  EXPECT_NE(SettingStateOf(kSwitchUseQP) & kChangedSetting, 0);
  ASSERT_EQ(chmod(PathOf("VANTOR.INI").c_str(), 0644), 0);
  // The mark that survived the failed write is what makes this second call write the setting
  // again.
  WriteChangedSettings();
  EXPECT_EQ(SettingStateOf(kSwitchUseQP) & kChangedSetting, 0);
  EXPECT_EQ(ReadFile("VANTOR.INI"), "[Switches]\r\nUseQP=0\r\n");
}

TEST_F(SettingsTest, RotatingBuffersStayValidForSixteenCalls) {
  const char* first = LoadText(kTextProductName);
  // With the call above this makes sixteen, the last count at which the first pointer must still
  // hold its text.
  for (int i = 0; i < 15; ++i) LoadText(kTextWriteFailed);
  EXPECT_STREQ(first, "PC Vantor");
  // Four bytes hold three characters and the terminating NUL, so "PC Vantor" is cut to "PC ".
  char small[4];
  EXPECT_STREQ(LoadText(kTextProductName, small, sizeof small), "PC ");
}

TEST_F(SettingsTest, Comparisons) {
  SetSettingText(kSettingPopAccount, "alice@pop.example");
  struct Case {
    const char* text;
    int n;
    bool noCase;
    int expected;
  } cases[] = {
      {"alice@pop.example", -1, false, 0}, {"ALICE@pop.example", -1, false, 1}, {"ALICE@pop.example", -1, true, 0},
      {"alice", 5, false, 0},              {"alice@pop.example.org", 0, false, 0}, {"alice", 0, false, 1},
      {nullptr, -1, false, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ((c.noCase ? CompareSettingNoCase : CompareSetting)(kSettingPopAccount, c.text, c.n), c.expected)
        << (c.text ? c.text : "null") << " n=" << c.n;
}

TEST_F(SettingsTest, FindTextOverARangeOfStrings) {
  // kTextUseSignature..kTextTidyAttachmentDir are the Switches labels; "Word Wrap" is the third.
  EXPECT_EQ(FindText(kTextUseSignature, kTextTidyAttachmentDir, "Word Wrap", -1), 2);
  EXPECT_EQ(FindText(kTextUseSignature, kTextTidyAttachmentDir, "word wrap", -1), -1);
  EXPECT_EQ(FindTextNoCase(kTextUseSignature, kTextTidyAttachmentDir, "word wrap", -1), 2);
  // As in the comparisons, 0 limits the match to the length of the stored string, here the 9
  // characters of "Word Wrap".
  EXPECT_EQ(FindText(kTextUseSignature, kTextTidyAttachmentDir, "Word Wrap and more", 0), 2);
  EXPECT_EQ(FindText(kTextUseSignature, kTextTidyAttachmentDir, nullptr, -1), -1);
}

TEST_F(SettingsTest, LongNumbersAreThirtyTwoBits) {
  SetSettingLong(kSettingLogFileSize, 3000000000L);
  // 3000000000 does not fit in 32 signed bits and wraps to 3000000000 - 4294967296 = -1294967296.
  EXPECT_EQ(GetSettingLong(kSettingLogFileSize), static_cast<long>(static_cast<int>(3000000000UL)));
}

}  // namespace
