// What OK in the Configuration and Switches dialogs stores, checked in
// VANTOR.INI without any window.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/settings.h"
#include "message/own_address.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"
#include "net/mailbox_message.h"
#include "ui/configuration_settings.h"
#include "ui/found_settings.h"
#include "ui/switch_settings.h"

namespace {

// Stores configuration and switch values straight through StoreConfiguration and StoreSwitches and
// compares the resulting VANTOR.INI as whole text, line ends included. A configuration test takes
// the stored values, usually through WithAccount, overwrites fields with text as a user would type
// it, stores them and then looks at the outcome, the alerts and the file. Tables that need a clean
// start call FreeSettings before taking the values, because loaded settings outlive one case. The
// later tests cover the switch table, the name of the queue command and the filling of the account
// fields from found provider settings.
class ConfigurationSettingsTest : public DataDirTest {
 protected:
  // The stored configuration with an acceptable account: every OK needs one.
  static ConfigurationValues WithAccount() {
    // Reads the settings as they stand now, so a test that writes or resets VANTOR.INI has to do
    // so before calling WithAccount.
    ConfigurationValues values = StoredConfiguration();
    // With an empty account OK is refused and nothing is stored, and the user@host form is the
    // least that passes.
    values.popAccount = "jo@mailhost";
    return values;
  }
  std::string Ini() const { return ReadFile("VANTOR.INI"); }
};

// One OK on a fresh data directory: edit runs on the values from WithAccount, and the other
// members say what must come of it.
struct StoreCase {
  const char* name;
  std::function<void(ConfigurationValues&)> edit;
  // The text may run on into another section: the LeaveMailOnServer row carries a blank line and
  // its [Switches] header in here too.
  const char* configurations;  // the lines of [Configurations] OK writes
  // Judged by the number and not by the text: " 15 " against the stored 0 is a change, while "+0"
  // reads as 0 and is none.
  bool intervalChanged;
  // Follows the face without regard to letter case, or the size. "courier new" is therefore
  // written to the file and still reports no font change.
  bool screenFontChanged;
};

// Each row starts with no file, so the expected text holds just the keys that differ from their
// defaults. Comparing the whole file also catches a key written without need.
TEST_F(ConfigurationSettingsTest, OkWritesExactlyTheChangedKeysInSettingOrder) {
  const StoreCase cases[] = {
      {"account only", [](ConfigurationValues&) {}, "POPAccount=jo@mailhost\r\n", false, false},
      {"interval", [](ConfigurationValues& v) { v.checkForMailEvery = " 15 "; },
       "POPAccount=jo@mailhost\r\nCheckForMailEvery=15\r\n", true, false},
      {"interval unchanged as typed", [](ConfigurationValues& v) { v.checkForMailEvery = "+0"; },
       "POPAccount=jo@mailhost\r\n", false, false},
      {"screen font size", [](ConfigurationValues& v) { v.screenFontSize = "12"; },
       "POPAccount=jo@mailhost\r\nScreenFontSize=12\r\n", false, true},
      {"screen font letter case only", [](ConfigurationValues& v) { v.screenFont = "courier new"; },
       "POPAccount=jo@mailhost\r\nScreenFont=courier new\r\n", false, false},
      {"screen font name", [](ConfigurationValues& v) { v.screenFont = "DejaVu Sans Mono"; },
       "POPAccount=jo@mailhost\r\nScreenFont=DejaVu Sans Mono\r\n", false, true},
      {"automatic attachments", [](ConfigurationValues& v) {
         // The tick is stored as the number 8 and not as 1, which the expected line shows.
         v.autoReceive = true;
         v.autoReceiveDirectory = "/home/jo/att";
       },
       "POPAccount=jo@mailhost\r\nAutoReceiveAttachments=8\r\nAutoReceiveAttachmentsDirectory=/home/jo/att\r\n", false,
       false},
      {"password server, after the Ph server", [](ConfigurationValues& v) {
         // Assigned before phServer on purpose of the row: PhServer still comes first in the file,
         // so the order of assignment has no say.
         v.passwordServer = "pw.host:1106";
         v.phServer = "ph.host:1105";
       },
       "POPAccount=jo@mailhost\r\nPhServer=ph.host:1105\r\nPasswordServer=pw.host:1106\r\n", false, false},
      {"leave mail on server, a switch", [](ConfigurationValues& v) { v.leaveMailOnServer = true; },
       "POPAccount=jo@mailhost\r\n\r\n[Switches]\r\nLeaveMailOnServer=1\r\n", false, false},
      {"every field, written in setting order", [](ConfigurationValues& v) {
         // The assignments run in the exact reverse of the expected lines, from the attachments
         // directory up to the real name. Only an order taken from the settings themselves can
         // give the expected text.
         v.autoReceiveDirectory = "/att";
         v.autoReceive = true;
         v.printerFontSize = "9";
         v.printerFont = "Serif";
         v.screenFontSize = "11";
         v.screenFont = "Mono";
         v.tabStop = "4";
         v.messageLines = "30";
         v.messageWidth = "72";
         v.phServer = "ph.host";
         // 1440 is the highest interval accepted; 1441 is among the refused cases further down.
         v.checkForMailEvery = "1440";
         v.returnAddress = "jo@host";
         v.smtpServer = "smtp.host";
         v.realName = "Jo Smith";
       },
       "POPAccount=jo@mailhost\r\nRealName=Jo Smith\r\nSMTPServer=smtp.host\r\nReturnAddress=jo@host\r\n"
       "CheckForMailEvery=1440\r\nPhServer=ph.host\r\nMessageWidth=72\r\nMessageLines=30\r\nTabStop=4\r\n"
       "ScreenFont=Mono\r\nScreenFontSize=11\r\nPrinterFont=Serif\r\nPrinterFontSize=9\r\n"
       "AutoReceiveAttachments=8\r\nAutoReceiveAttachmentsDirectory=/att\r\n",
       true, true},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected text names this row's keys alone, so the loaded settings and the file left by
    // the row before must both be gone before WithAccount reads the values.
    FreeSettings();
    // The first row has no file to remove, so the result is not looked at.
    std::remove(PathOf("VANTOR.INI").c_str());
    ConfigurationValues values = WithAccount();
    c.edit(values);
    // The file is read right after this call with no separate save, so OK itself has to write it.
    ConfigurationOutcome outcome = StoreConfiguration(values);
    EXPECT_TRUE(outcome.stored);
    EXPECT_EQ(outcome.refused, ConfigurationField::None);
    EXPECT_EQ(outcome.checkIntervalChanged, c.intervalChanged);
    EXPECT_EQ(outcome.screenFontChanged, c.screenFontChanged);
    // The header is put in front here, which is why the rows begin with the POPAccount line.
    EXPECT_EQ(Ini(), std::string("[Configurations]\r\n") + c.configurations);
  }
  // The alerts are not cleared between rows, so one check after the loop covers the whole table.
  EXPECT_TRUE(ui().alerts.empty());
}

// Values that go from the settings to text and back must compare equal, both those read from the
// file and those that came from defaults.
TEST_F(ConfigurationSettingsTest, OkWithNothingChangedWritesNothing) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\nAutoReceiveAttachments=8\r\n");
  ConfigurationValues values = StoredConfiguration();
  // The stored 8 shows as ticked, and storing the tick gives 8 again, so this key does not count
  // as changed.
  EXPECT_TRUE(values.autoReceive);
  // The file has no such key: the default arrives as text, ready for a field of the dialog.
  EXPECT_EQ(values.messageWidth, "80");
  ConfigurationOutcome outcome = StoreConfiguration(values);
  // stored means that the input was accepted, not that anything was written.
  EXPECT_TRUE(outcome.stored);
  EXPECT_FALSE(outcome.accountChanged);
  // The list mixes keys present in the file with keys known only by their defaults; the changed
  // bit must stay clear for both kinds.
  for (int id : {kSettingPopAccount, kSettingRealName, kSettingMessageWidth, kSettingScreenFont, kSettingAutoReceive,
                 kSettingAutoReceiveDirectory})
    EXPECT_EQ(SettingStateOf(id) & kChangedSetting, 0) << id;
  EXPECT_EQ(Ini(), "[Configurations]\r\nPOPAccount=jo@mailhost\r\nAutoReceiveAttachments=8\r\n");
}

// One unacceptable value with the field that has to be named and the complete text of the alert.
struct RefusedCase {
  const char* name;
  std::function<void(ConfigurationValues&)> edit;
  ConfigurationField field;
  const char* alert;
};

// Input is checked as a whole before any setting is touched, so one bad field also holds back the
// good ones beside it.
TEST_F(ConfigurationSettingsTest, BadInputIsRefusedWithAReasonAndNothingIsStored) {
  const char* kAccountText =
      "The POP Account must be your user name, an at sign (@) and the name of the machine that holds your mail, "
      "for example jo@mailhost.";
  // The limits explain the split rows: 8191 is one below the smallest part, and 4294967296 is 2 to
  // the power of 32, which would become an acceptable 0 if it were cut to 32 bits.
  const char* kSplitText =
      "\"Split messages above\" must be 0 (never split) or a whole number from 8192 to 2147483647.";
  // A row spoils a single field and leaves the others acceptable, so there is no doubt about which
  // field must be reported.
  const RefusedCase cases[] = {
      {"account without at sign", [](ConfigurationValues& v) { v.popAccount = "jo"; }, ConfigurationField::PopAccount,
       kAccountText},
      {"empty account", [](ConfigurationValues& v) { v.popAccount = ""; }, ConfigurationField::PopAccount,
       kAccountText},
      {"negative interval", [](ConfigurationValues& v) { v.checkForMailEvery = "-5"; },
       ConfigurationField::CheckForMailEvery, "\"Check For Mail Every\" must be a whole number from 0 to 1440."},
      {"interval over a day", [](ConfigurationValues& v) { v.checkForMailEvery = "1441"; },
       ConfigurationField::CheckForMailEvery, "\"Check For Mail Every\" must be a whole number from 0 to 1440."},
      {"empty interval", [](ConfigurationValues& v) { v.checkForMailEvery = ""; },
       ConfigurationField::CheckForMailEvery, "\"Check For Mail Every\" must be a whole number from 0 to 1440."},
      {"width 0", [](ConfigurationValues& v) { v.messageWidth = "0"; }, ConfigurationField::MessageWidth,
       "\"Message Width\" must be a whole number from 10 to 500."},
      {"width with letters", [](ConfigurationValues& v) { v.messageWidth = "80x"; }, ConfigurationField::MessageWidth,
       "\"Message Width\" must be a whole number from 10 to 500."},
      {"width beyond 16 bits", [](ConfigurationValues& v) { v.messageWidth = "99999999999"; },
       ConfigurationField::MessageWidth, "\"Message Width\" must be a whole number from 10 to 500."},
      {"no lines", [](ConfigurationValues& v) { v.messageLines = "0"; }, ConfigurationField::MessageLines,
       "\"Message Lines\" must be a whole number from 1 to 200."},
      {"tab stop 0", [](ConfigurationValues& v) { v.tabStop = "0"; }, ConfigurationField::TabStop,
       "\"Tab Stop\" must be a whole number from 1 to 40."},
      {"tiny screen font", [](ConfigurationValues& v) { v.screenFontSize = "3"; }, ConfigurationField::ScreenFontSize,
       "\"Screen Font Size\" must be a whole number from 4 to 96."},
      {"huge printer font", [](ConfigurationValues& v) { v.printerFontSize = "97"; },
       ConfigurationField::PrinterFontSize, "\"Printer Font Size\" must be a whole number from 4 to 96."},
      {"negative days", [](ConfigurationValues& v) { v.deleteAfterDays = "-1"; }, ConfigurationField::DeleteAfterDays,
       "\"Delete from server after\" must be a whole number from 0 to 3650."},
      {"days beyond ten years", [](ConfigurationValues& v) { v.deleteAfterDays = "3651"; },
       ConfigurationField::DeleteAfterDays, "\"Delete from server after\" must be a whole number from 0 to 3650."},
      {"empty days", [](ConfigurationValues& v) { v.deleteAfterDays = ""; }, ConfigurationField::DeleteAfterDays,
       "\"Delete from server after\" must be a whole number from 0 to 3650."},
      {"split limit too small for a part", [](ConfigurationValues& v) { v.splitLimit = "8191"; },
       ConfigurationField::SplitLimit, kSplitText},
      {"negative split limit", [](ConfigurationValues& v) { v.splitLimit = "-1"; }, ConfigurationField::SplitLimit,
       kSplitText},
      {"split limit in kilobytes", [](ConfigurationValues& v) { v.splitLimit = "24K"; },
       ConfigurationField::SplitLimit, kSplitText},
      {"split limit beyond 32 bits", [](ConfigurationValues& v) { v.splitLimit = "4294967296"; },
       ConfigurationField::SplitLimit, kSplitText},
      {"empty split limit", [](ConfigurationValues& v) { v.splitLimit = ""; }, ConfigurationField::SplitLimit,
       kSplitText},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreeSettings();
    // The row expects exactly one alert, so those of the row before have to go. The beeps are left
    // to add up.
    ui().alerts.clear();
    ConfigurationValues values = WithAccount();
    values.realName = "Jo";  // would be stored, were the rest acceptable
    c.edit(values);
    // Checking alone stays silent: after this call and the store together there is still one alert
    // and one more beep.
    EXPECT_EQ(CheckConfiguration(values).field, c.field);
    ConfigurationOutcome outcome = StoreConfiguration(values);
    EXPECT_FALSE(outcome.stored);
    EXPECT_EQ(outcome.refused, c.field);
    // Has to stop the test when it fails, because the next line reads the first alert.
    ASSERT_EQ(ui().alerts.size(), 1u);
    EXPECT_EQ(ui().alerts[0].text, c.alert);
    // The beeps count on through the table, so row 0 expects 1 and row 19 expects 20. The
    // subtraction gives the index only while c is a reference into cases; a copy would break it.
    EXPECT_EQ(ui().beeps, static_cast<int>(&c - cases) + 1);
    // The real name was acceptable by itself, so a set bit here would mean that storing began
    // before the check was over.
    EXPECT_EQ(SettingStateOf(kSettingRealName) & kChangedSetting, 0);
    EXPECT_EQ(SettingStateOf(kSettingPopAccount) & kChangedSetting, 0);
    // Nothing else in this test writes the file, so it has to read as empty after a refusal.
    EXPECT_EQ(ReadWholeFile(PathOf("VANTOR.INI")), "");
  }
}

// The choices about secure connections go beside the settings, after
// them, and only where they differ from what the file holds.
TEST_F(ConfigurationSettingsTest, SecureConnectionChoicesAreWrittenWhenChanged) {
  // The rows add lines after the account only for choices that differ from the defaults, so the
  // first row expects none.
  struct Case {
    const char* name;
    std::function<void(ConfigurationValues&)> edit;
    const char* after;  // the lines after POPAccount
  } cases[] = {
      {"nothing chosen", [](ConfigurationValues&) {}, ""},
      {"POP implicit, Require TLS", [](ConfigurationValues& v) { v.popSecurity = {TlsMode::Implicit, true}; },
       "POPTLSMode=1\r\nPOPRequireTLS=1\r\n"},
      {"SMTP negotiated, a user, days",
       [](ConfigurationValues& v) {
         v.smtpSecurity.mode = TlsMode::Negotiated;
         v.smtpUser = "jo.smith";
         v.deleteAfterDays = " 30 ";
       },
       "SMTPTLSMode=2\r\nSMTPUser=jo.smith\r\nDeleteFromServerAfterDays=30\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeSettings();
    std::remove(PathOf("VANTOR.INI").c_str());
    ConfigurationValues values = WithAccount();
    // With no key in the file the days are 0 and Require TLS is off, the defaults that the rows
    // depart from.
    EXPECT_EQ(values.deleteAfterDays, "0");
    EXPECT_FALSE(values.popSecurity.requireTls);
    c.edit(values);
    EXPECT_TRUE(StoreConfiguration(values).stored);
    // The modes are written as numbers, Implicit as 1 and Negotiated as 2, and the days typed as "
    // 30 " lose their spaces.
    EXPECT_EQ(Ini(), std::string("[Configurations]\r\nPOPAccount=jo@mailhost\r\n") + c.after);
    // Read back as stored.
    ConfigurationValues stored = StoredConfiguration();
    // The days are left out of this comparison with the typed values: " 30 " comes back as "30",
    // which is equal as a number but not as text.
    EXPECT_EQ(stored.popSecurity.mode, values.popSecurity.mode);
    EXPECT_EQ(stored.popSecurity.requireTls, values.popSecurity.requireTls);
    EXPECT_EQ(stored.smtpSecurity.mode, values.smtpSecurity.mode);
    EXPECT_EQ(stored.smtpUser, values.smtpUser);
    // OK again with nothing changed writes nothing more.
    std::string before = Ini();
    // These values come from the settings, so the second OK has nothing to change and the file
    // must stay the same to the byte.
    EXPECT_TRUE(StoreConfiguration(stored).stored);
    EXPECT_EQ(Ini(), before);
  }
}

// Messages arrive whole unless the user sets a limit; a limit goes to the
// Miscellaneous section, and 0 takes it back.
TEST_F(ConfigurationSettingsTest, SplitLimitIsStoredInBytes) {
  // One set of values serves the whole table with no reset in between. That is why the last row,
  // 0, leaves a SplitLimit=0 line: it changes a limit already in the file.
  ConfigurationValues values = WithAccount();
  EXPECT_EQ(values.splitLimit, "0");
  EXPECT_EQ(SplitLimit(), 0);
  struct Case {
    const char* typed;
    // 2147483647 is the largest value an int32_t holds, so the top of the accepted range just
    // fits.
    int32_t limit;
    // Begins with the blank line that separates a new section from the one before it.
    const char* miscellaneous;  // what follows [Configurations] in the file
  } const cases[] = {
      {"24576", 24576, "\r\n[Miscellaneous]\r\nSplitLimit=24576\r\n"},
      {" 8192 ", 8192, "\r\n[Miscellaneous]\r\nSplitLimit=8192\r\n"},
      {"2147483647", 2147483647, "\r\n[Miscellaneous]\r\nSplitLimit=2147483647\r\n"},
      {"0", 0, "\r\n[Miscellaneous]\r\nSplitLimit=0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    values.splitLimit = c.typed;
    EXPECT_TRUE(StoreConfiguration(values).stored);
    EXPECT_EQ(SplitLimit(), c.limit);
    // The text comes back in plain form, so " 8192 " typed shows as "8192".
    EXPECT_EQ(StoredConfiguration().splitLimit, std::to_string(c.limit));
    EXPECT_EQ(Ini(), std::string("[Configurations]\r\nPOPAccount=jo@mailhost\r\n") + c.miscellaneous);
  }
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(ConfigurationSettingsTest, NumbersAtTheEdgesOfTheirRangesAreTaken) {
  // Takes one end of each range used: 0 of 0 to 1440, 10 of 10 to 500, 200 of 1 to 200, 40 of 1 to
  // 40, and both 4 and 96 of 4 to 96.
  ConfigurationValues values = WithAccount();
  values.checkForMailEvery = "0";
  values.messageWidth = "10";
  values.messageLines = "200";
  values.tabStop = "40";
  values.screenFontSize = "4";
  values.printerFontSize = "96";
  EXPECT_EQ(CheckConfiguration(values).field, ConfigurationField::None);
  EXPECT_TRUE(StoreConfiguration(values).stored);
  // Read back as numbers, so the typed text was converted and not merely let through.
  EXPECT_EQ(GetSettingNumber(kSettingMessageWidth), 10);
  EXPECT_EQ(GetSettingNumber(kSettingPrinterFontSize), 96);
}

// The password belongs to the account: both the one in memory and the saved form go when the
// account changes, and an OK without that change must leave them.
TEST_F(ConfigurationSettingsTest, ChangingTheAccountForgetsThePasswordAndKeepingItKeepsIt) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\n[Miscellaneous]\r\nSavePasswordText=sealed\r\n");
  // Assigns through the returned reference, so the password in memory is set without asking for
  // one.
  PopPassword() = "secret";
  ConfigurationOutcome same = StoreConfiguration(StoredConfiguration());
  EXPECT_FALSE(same.accountChanged);
  EXPECT_EQ(PopPassword().value_or(""), "secret");
  EXPECT_EQ(Text(kSettingSavePasswordText), "sealed");

  ConfigurationValues values = StoredConfiguration();
  values.popAccount = "ann@otherhost";
  ConfigurationOutcome changed = StoreConfiguration(values);
  EXPECT_TRUE(changed.accountChanged);
  // No value at all, which is different from an empty password.
  EXPECT_FALSE(PopPassword().has_value());
  // The saved form is emptied and its key keeps its line. The file also keeps its own layout, with
  // no blank line added between the sections.
  EXPECT_EQ(Ini(), "[Configurations]\r\nPOPAccount=ann@otherhost\r\n[Miscellaneous]\r\nSavePasswordText=\r\n");
}

TEST_F(ConfigurationSettingsTest, OkForgetsTheCachedOwnAddress) {
  ConfigurationValues values = WithAccount();
  values.realName = "Jo";
  ASSERT_TRUE(StoreConfiguration(values).stored);
  // Without a return address the account serves as the address. The call also fills the cache, so
  // the second store has something old to forget.
  EXPECT_EQ(OwnAddress().value_or(""), "jo@mailhost (Jo)");
  values.realName = "Jo Smith";
  values.returnAddress = "jo@home";
  ASSERT_TRUE(StoreConfiguration(values).stored);
  // The return address now takes the place of the account. A cache left standing would still give
  // jo@mailhost (Jo).
  EXPECT_EQ(OwnAddress().value_or(""), "jo@home (Jo Smith)");
}

// --- Switches ---------------------------------------------------------------

TEST(SwitchTableTest, SevenGroupsOfTwentyNineSwitchesWithOneRadioPair) {
  // Guards the table that the Switches dialog is laid out from: no setting twice, no row below the
  // edge of its group, and one pair of radio buttons.
  const std::vector<SwitchGroup>& groups = SwitchGroups();
  ASSERT_EQ(groups.size(), 7u);
  std::set<int> ids;
  // Kept in table order, so the comparison below checks the order of the pair as well.
  std::vector<int> radios;
  for (const SwitchGroup& group : groups)
    for (const SwitchRow& row : group.switches) {
      // insert reports false for an id already there, which names the repeated setting.
      EXPECT_TRUE(ids.insert(row.settingId).second) << row.settingId;
      // A row is 10 units high and rows count from 0, so row 3 ends at 40 and needs a group at
      // least that high.
      EXPECT_LE(row.row * 10 + 10, group.height) << row.settingId;
      if (row.radio) radios.push_back(row.settingId);
    }
  EXPECT_EQ(ids.size(), 29u);
  EXPECT_EQ(radios, (std::vector<int>{kSwitchSendMIME, kSwitchSendBinHex}));
  // These three are settings too but have no row, so the dialog offers no way to change them.
  for (int hidden : {kSwitchSendUuencode, kSwitchTidyAttach, kSwitchFixCurlyQuotes}) EXPECT_EQ(ids.count(hidden), 0u);
}

class SwitchSettingsTest : public DataDirTest {};

TEST_F(SwitchSettingsTest, OkStoresEverySwitchAsOneOrZeroAndWritesOnlyTheChanged) {
  // A value other than 0 or 1, which must read as ticked and be written back as 1.
  WriteFile("VANTOR.INI", "[Switches]\r\nUseQP=7\r\n");
  SwitchStates ticked = StoredSwitches();
  EXPECT_TRUE(ticked[kSwitchUseQP]);
  EXPECT_TRUE(ticked[kSwitchSendBinHex]);
  EXPECT_FALSE(ticked[kSwitchSendMIME]);
  // The pair is switched over by hand here, since no radio buttons are there to do it.
  ticked[kSwitchSendBinHex] = false;
  ticked[kSwitchSendMIME] = true;
  ticked[kSwitchEasyDelete] = true;
  SwitchesOutcome outcome = StoreSwitches(ticked);
  EXPECT_FALSE(outcome.immediateSendChanged);
  // UseQP keeps its line and turns from 7 into 1. The three changed switches follow in setting
  // order, and switches still at their defaults stay out of the file.
  EXPECT_EQ(ReadFile("VANTOR.INI"), "[Switches]\r\nUseQP=1\r\nSendMIME=1\r\nSendBinHex=0\r\nEasyDelete=1\r\n");
}

TEST_F(SwitchSettingsTest, ImmediateSendChangeIsReported) {
  SwitchStates ticked = StoredSwitches();
  EXPECT_FALSE(StoreSwitches(ticked).immediateSendChanged);
  // Flips whatever the default is; the file line ImmediateSend=0 at the end shows that it was on.
  ticked[kSwitchImmediateSend] = !ticked[kSwitchImmediateSend];
  EXPECT_TRUE(StoreSwitches(ticked).immediateSendChanged);
  // The same states a second time: the comparison is with what was stored last and not with the
  // default.
  EXPECT_FALSE(StoreSwitches(ticked).immediateSendChanged);
  EXPECT_EQ(ReadFile("VANTOR.INI"), "[Switches]\r\nImmediateSend=0\r\n");
}

TEST(SwitchCommandTextTest, TheQueueCommandFollowsItsSwitch) {
  EXPECT_EQ(QueueCommandTextId(true), kTextMenuSendImmediately);
  EXPECT_EQ(QueueCommandTextId(false), kTextMenuQueueForDelivery);
}

}  // namespace

// ---- Find Settings ------------------------------------------------------------

namespace {

TEST(FoundSettingsTest, AProviderOfTheListFillsThePopAndSmtpFieldsKeepingTheClientId) {
  // The lookup goes by the domain of the address and gives an empty optional when there is nothing
  // to offer, so it is tested before use.
  std::optional<FoundSettings> found = ProviderListLookup("ann@gmail.com");
  ASSERT_TRUE(found);
  ConfigurationValues values;
  values.popAccount = "old@old.example.org";
  // A client id is the user's own registration. The list has none to give, so applying the found
  // settings must not wipe it.
  values.popSignIn.provider.clientId = "my-client";
  ASSERT_TRUE(ApplyFoundSettings(*found, values));
  // The login is itself a full address, so the account has two at signs, and the POP host stands
  // after the last one.
  EXPECT_EQ(values.popAccount, "ann@gmail.com@pop.gmail.com");
  EXPECT_EQ(values.smtpServer, "smtp.gmail.com:465");
  EXPECT_EQ(values.popSecurity.mode, TlsMode::Implicit);
  EXPECT_TRUE(values.popSecurity.requireTls);
  EXPECT_EQ(values.popSignIn.method, SignInMethod::OAuth2);
  EXPECT_EQ(values.popSignIn.provider.preset, "google");
  EXPECT_EQ(values.popSignIn.provider.clientId, "my-client");
  EXPECT_EQ(values.smtpSignIn.provider.preset, "google");
  // Applied again: nothing changes.
  EXPECT_FALSE(ApplyFoundSettings(*found, values));
  // The second argument says that something was found; with false the text lists what was asked
  // instead.
  const std::string shown = DescribeFoundSettings(*found, true);
  EXPECT_NE(shown.find("Found in the program's list of mail providers:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Incoming (POP): pop.gmail.com port 995, TLS From the start (implicit), OAuth 2.0 (Google)"),
            std::string::npos)
      << shown;
}

TEST(FoundSettingsTest, AProviderWithoutPopFillsTheOutgoingServerAndSaysSo) {
  std::optional<FoundSettings> found = ProviderListLookup("c@icloud.com");
  ASSERT_TRUE(found);
  ConfigurationValues values;
  // An account set up by hand, which must survive because the provider has no POP server to
  // replace it with.
  values.popAccount = "c@pop.elsewhere.org";
  ApplyFoundSettings(*found, values);
  EXPECT_EQ(values.popAccount, "c@pop.elsewhere.org");
  EXPECT_EQ(values.smtpServer, "smtp.mail.me.com:587");  // the program would take 25
  EXPECT_EQ(values.smtpSecurity.mode, TlsMode::Negotiated);
  EXPECT_EQ(values.smtpSignIn.method, SignInMethod::Password);
  EXPECT_NE(DescribeFoundSettings(*found, true).find("offers no POP server"), std::string::npos);
}

TEST(FoundSettingsTest, NothingFoundListsWhatWasAsked) {
  FoundSettings found;
  // Each entry becomes a line with a dash in front, and there is no line break after the last.
  found.tried = {"the program's list of mail providers: nothing found", "_imaps._tcp.example.org: timeout"};
  EXPECT_EQ(DescribeFoundSettings(found, false),
            "No settings were found for this address. These were asked:\n"
            "- the program's list of mail providers: nothing found\n- _imaps._tcp.example.org: timeout");
}

}  // namespace
