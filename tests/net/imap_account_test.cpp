// The IMAP accounts in VANTOR.INI: their sections, read back as written,
// a file of an earlier version untouched by them, their ids and their
// passwords (kept sealed in their own section: these tests run without a
// keyring).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/imap_account.h"
#include "net/password.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "tests/net/net_fixture.h"

namespace {

class ImapAccountTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    SetPasswordPrompter([this](const std::string&, const std::string&, const std::string& account,
                               std::string& entered) {
      prompts.push_back(account);
      // Returning 0 is the user's cancel. The question is noted before this, so a cancelled dialog
      // counts in `prompts` too.
      if (typed.empty()) return 0;
      entered = typed;
      return 1;
    });
  }
  void TearDown() override {
    // The passwords held in memory belong to the run: none may reach the next test.
    for (const ImapAccount& account : ImapAccounts()) RemoveImapAccount(account.id);
    // The prompter captures this fixture, so it must be gone before the fixture is destroyed.
    SetPasswordPrompter(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
  std::string Section(int id) { return FormatText(kTextImapAccountSection, id); }
  std::string Key(int id, int key) { return ReadProfileString(SettingsPath(), Section(id), Text(key), "<none>"); }

  std::vector<std::string> prompts;  // the account text of each password dialog
  std::string typed;                 // what the user types; "" cancels
};

// The least a test account needs. Its id stays 0 until StoreImapAccount gives it one, so two calls
// make two separate accounts.
ImapAccount Work() {
  ImapAccount account;
  account.name = "Work";
  account.address = "jo@work.example";
  account.host = "imap.work.example";
  return account;
}

// Expectations rather than assertions, so one run shows every field that differs.
void ExpectSame(const ImapAccount& a, const ImapAccount& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.realName, b.realName);
  EXPECT_EQ(a.user, b.user);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.tlsMode, b.tlsMode);
  EXPECT_EQ(a.requireTls, b.requireTls);
  EXPECT_EQ(a.signIn.method, b.signIn.method);
  EXPECT_EQ(a.signIn.provider.preset, b.signIn.provider.preset);
  EXPECT_EQ(a.signIn.provider.clientId, b.signIn.provider.clientId);
  EXPECT_EQ(a.signIn.provider.clientSecret, b.signIn.provider.clientSecret);
  EXPECT_EQ(a.signIn.provider.authorizationUrl, b.signIn.provider.authorizationUrl);
  EXPECT_EQ(a.signIn.provider.tokenUrl, b.signIn.provider.tokenUrl);
  EXPECT_EQ(a.signIn.provider.scopes, b.signIn.provider.scopes);
  EXPECT_EQ(a.savePassword, b.savePassword);
  EXPECT_EQ(a.smtpHost, b.smtpHost);
  EXPECT_EQ(a.smtpUser, b.smtpUser);
  EXPECT_EQ(a.checkMinutes, b.checkMinutes);
  EXPECT_EQ(a.enabled, b.enabled);
  EXPECT_EQ(a.sentFolder, b.sentFolder);
}

TEST_F(ImapAccountTest, EachAccountReadsBackAsWritten) {
  ImapAccount plain = Work();
  // Values away from the defaults, so that a key not written or not read shows up as a difference.
  ImapAccount everything;
  everything.name = "Home \xc3\xa9t\xc3\xa9";
  everything.address = "Jo.Doe@Home.Example";
  everything.realName = "Jo \"the\" Doe";
  everything.user = "jdoe";
  // The colons of an IPv6 address must not be confused with the one before the port.
  everything.host = "[::1]:1993";
  everything.tlsMode = TlsMode::Negotiated;
  everything.requireTls = false;
  everything.savePassword = false;
  everything.smtpHost = "smtp.home.example:587";
  everything.smtpUser = "jdoe-smtp";
  everything.checkMinutes = 1440;
  everything.enabled = false;
  everything.sentFolder = "Sent Items";
  ImapAccount custom = Work();
  custom.name = "Custom";
  custom.address = "jo@custom.example";
  custom.tlsMode = TlsMode::Implicit;
  custom.sentFolder = "-";
  custom.signIn.method = SignInMethod::OAuth2;
  custom.signIn.provider.preset = "custom";
  custom.signIn.provider.name = "login.custom.example";
  custom.signIn.provider.authorizationUrl = "https://login.custom.example/auth";
  custom.signIn.provider.tokenUrl = "https://login.custom.example/token";
  custom.signIn.provider.scopes = "imap smtp offline";
  custom.signIn.provider.clientId = "client-1";
  // The secret holds characters that have a meaning in an INI file, to show that they come back
  // unchanged.
  custom.signIn.provider.clientSecret = "s3cret;=[x]";
  ImapAccount google = Work();
  google.name = "Gmail";
  google.address = "jo@gmail.com";
  google.host = "imap.gmail.com";
  google.signIn.method = SignInMethod::OAuth2;
  google.signIn.provider = *ProviderPreset("google");
  google.signIn.provider.clientId = "123.apps.googleusercontent.com";

  std::vector<ImapAccount> written = {plain, everything, custom, google};
  // Taken by reference, because StoreImapAccount writes the new id into the account; the ids
  // checked next are 1 to 4 in the order stored.
  for (ImapAccount& account : written) ASSERT_TRUE(StoreImapAccount(account)) << account.name;
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i].id, static_cast<int>(i) + 1);
  // Settings held in memory are let go, so the accounts below have to come from the file.
  FreeSettings();
  std::vector<ImapAccount> read = ImapAccounts();
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(written[i].name);
    ExpectSame(read[i], written[i]);
    ExpectSame(*ImapAccountById(written[i].id), written[i]);
  }
  // The client secret is sealed, never in clear.
  EXPECT_EQ(ReadFile("VANTOR.INI").find("s3cret"), std::string::npos);
  // The stored form itself is checked here: Negotiated is 2 and a false switch is 0. Renumbering
  // the modes would change the meaning of files already written.
  EXPECT_EQ(Key(2, kTextImapTlsModeKey), "2");
  EXPECT_EQ(Key(2, kTextImapRequireTlsKey), "0");
  // One id past the last, and the 0 of an account not stored yet: neither finds anything.
  EXPECT_EQ(ImapAccountById(5), std::nullopt);
  EXPECT_EQ(ImapAccountById(0), std::nullopt);
}

TEST_F(ImapAccountTest, KeysMissingOrUnreadableReadAsASafeNewAccount) {
  WriteFile("VANTOR.INI",
            "[IMAP Account 4]\r\nAddress=jo@x.example\r\nServer=imap.x.example\r\nTLSMode=9\r\n"
            "CheckMinutes=0\r\nRequireTLS=yes\r\n");
  FreeSettings();
  std::vector<ImapAccount> accounts = ImapAccounts();
  ASSERT_EQ(accounts.size(), 1u);
  const ImapAccount& account = accounts[0];
  EXPECT_EQ(account.id, 4);
  // The file's TLSMode=9 is no known mode, RequireTLS=yes is not a number and CheckMinutes=0 is
  // out of range. Each falls back on its own to Automatic, true and 10, while the address and
  // server beside them are kept.
  EXPECT_EQ(account.tlsMode, TlsMode::Automatic);
  EXPECT_TRUE(account.requireTls);
  EXPECT_TRUE(account.savePassword);
  EXPECT_TRUE(account.enabled);
  EXPECT_EQ(account.checkMinutes, 10);
  EXPECT_EQ(account.signIn.method, SignInMethod::Password);
  // With no user name in the section, the address is the login.
  EXPECT_EQ(account.LoginUser(), "jo@x.example");
}

TEST_F(ImapAccountTest, OnlySectionsNamedForAnAccountAreAccounts) {
  // Case does not matter, but the number must be plain: a leading zero, a sign, a trailing letter,
  // 0 itself or a value too large for an int makes it some other section.
  struct Case {
    const char* section;
    int id;  // 0: not an account
  } cases[] = {
      {"IMAP Account 3", 3}, {"imap account 7", 7},   {"IMAP ACCOUNT 12", 12}, {"IMAP Account 01", 0},
      {"IMAP Account", 0},   {"IMAP Account x", 0},   {"IMAP Account -1", 0},  {"IMAP Account 2x", 0},
      {"IMAP Accounts", 0},  {"IMAP Account 0", 0},   {"Configurations", 0},   {"IMAP Account 99999999999", 0},
  };
  std::string file;
  // Every section gets the same server, so only its name can decide.
  for (const Case& c : cases) file += std::string("[") + c.section + "]\r\nServer=h\r\n";
  WriteFile("VANTOR.INI", file);
  FreeSettings();
  std::vector<int> expected, found;
  for (const Case& c : cases)
    if (c.id) expected.push_back(c.id);
  // Accounts must come back as 3, 7, 12, ascending by number; sorted as text, 12 would come first.
  std::sort(expected.begin(), expected.end());
  for (const ImapAccount& account : ImapAccounts()) found.push_back(account.id);
  EXPECT_EQ(found, expected);
}

TEST_F(ImapAccountTest, AFileOfAnEarlierVersionReadsUnchanged) {
  const std::string older =
      "[Configurations]\r\nPOPAccount=jo@mailhost\r\nRealName=Jo\r\nSMTPServer=smtphost\r\n"
      "; a comment the user wrote\r\n\r\n[Miscellaneous]\r\nNetworkTimeout=30\r\n";
  WriteFile("VANTOR.INI", older);
  FreeSettings();
  EXPECT_TRUE(ImapAccounts().empty());
  EXPECT_EQ(ReadFile("VANTOR.INI"), older) << "reading the accounts writes nothing";
  ImapAccount account = Work();
  ASSERT_TRUE(StoreImapAccount(account));
  std::string now = ReadFile("VANTOR.INI");
  // The old text must still open the file byte for byte, the user's comment and blank line
  // included, with the new account behind it.
  EXPECT_EQ(now.substr(0, older.size()), older) << now;
  FreeSettings();
  EXPECT_EQ(Text(kSettingPopAccount), "jo@mailhost");
  EXPECT_EQ(Text(kSettingSmtpServer), "smtphost");
  EXPECT_EQ(GetSettingNumber(kSettingNetworkTimeout), 30);
  // Removed again, the account leaves its own section only behind it.
  ASSERT_TRUE(RemoveImapAccount(account.id));
  EXPECT_TRUE(ImapAccounts().empty());
  EXPECT_EQ(ReadFile("VANTOR.INI").find(Section(account.id)), std::string::npos);
  // Only the beginning is compared, so the removal may leave something behind the old text, but
  // not the account's section.
  EXPECT_EQ(ReadFile("VANTOR.INI").substr(0, older.size()), older);
}

TEST_F(ImapAccountTest, KeysOfALaterVersionSurviveAnEdit) {
  WriteFile("VANTOR.INI", "[IMAP Account 2]\r\nServer=imap.x.example\r\nFolderColour=blue\r\n");
  FreeSettings();
  // Editing starts from the account as read, so it carries id 2 and is stored into the same
  // section, not as a new one.
  ImapAccount account = *ImapAccountById(2);
  account.name = "X";
  ASSERT_TRUE(StoreImapAccount(account));
  EXPECT_EQ(account.id, 2);
  // The key is unknown to the account code, so this fails if storing replaces the section as a
  // whole.
  EXPECT_EQ(ReadProfileString(SettingsPath(), Section(2), "FolderColour", ""), "blue");
  EXPECT_EQ(Key(2, kTextImapNameKey), "X");
}

TEST_F(ImapAccountTest, AnIdIsNeverGivenTwice) {
  ImapAccount first = Work(), second = Work(), third = Work();
  ASSERT_TRUE(StoreImapAccount(first));
  ASSERT_TRUE(StoreImapAccount(second));
  ASSERT_TRUE(RemoveImapAccount(second.id));
  // With account 2 removed and the memory let go, the highest section left is 1. Only a counter
  // kept in the file can still lead to 3.
  FreeSettings();
  ASSERT_TRUE(StoreImapAccount(third));
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(second.id, 2);
  EXPECT_EQ(third.id, 3) << "account 2's local files and secrets are not the new account's";
  // An account written by hand beyond the counter is not given again either.
  ASSERT_TRUE(WriteProfileString(SettingsPath(), Section(9), Text(kTextImapServerKey).c_str(), "h"));
  // Section 9 did not come from StoreImapAccount, so counting on from 3 would give 4. The existing
  // sections have to be looked at too, which gives 10.
  ImapAccount fourth = Work();
  ASSERT_TRUE(StoreImapAccount(fourth));
  EXPECT_EQ(fourth.id, 10);
}

TEST_F(ImapAccountTest, ALineBreakInAFieldIsRefusedAndNothingWritten) {
  ImapAccount account = Work();
  // Written as it stands, this name would end its line and open a second [Configurations] section,
  // and the keys after it would land there.
  account.name = "Work\r\n[Configurations]";
  EXPECT_FALSE(StoreImapAccount(account));
  // The id is still 0, so the caller's account counts as not stored and can be corrected and
  // stored again.
  EXPECT_EQ(account.id, 0);
  EXPECT_TRUE(ImapAccounts().empty());
}

TEST_F(ImapAccountTest, ThePasswordIsAskedOnceSavedSealedAndForgottenWithTheAccount) {
  ImapAccount account = Work();
  ASSERT_TRUE(StoreImapAccount(account));
  typed = "imap-Pass 1";
  EXPECT_EQ(ObtainImapPassword(account), "imap-Pass 1");
  EXPECT_EQ(ObtainImapPassword(account), "imap-Pass 1");
  // Two requests, one dialog. An assertion, because the next line reads prompts[0].
  ASSERT_EQ(prompts.size(), 1u);
  // The dialog names login and server joined by "@"; as the login is an address here, the text has
  // two of them.
  EXPECT_NE(prompts[0].find("jo@work.example@imap.work.example"), std::string::npos) << prompts[0];
  std::string sealed = Key(account.id, kTextImapPasswordTextKey);
  EXPECT_TRUE(IsSealedPasswordText(sealed)) << sealed;
  EXPECT_EQ(ReadFile("VANTOR.INI").find("imap-Pass"), std::string::npos);
  // The POP password is another one.
  EXPECT_FALSE(PasswordKnown() && *PopPassword() == "imap-Pass 1");

  // A refusal forgets it in memory and where it was saved: the next sign-in asks.
  ForgetImapPassword(account);
  EXPECT_EQ(Key(account.id, kTextImapPasswordTextKey), "<none>");
  // A different answer, so that a password left over in memory or in the file would show.
  typed = "second";
  EXPECT_EQ(ObtainImapPassword(account), "second");
  EXPECT_EQ(prompts.size(), 2u);
  EXPECT_EQ(ReadAccountSecret(account, AccountSecret::ImapPassword), "second");

  ASSERT_TRUE(RemoveImapAccount(account.id));
  // The local copy still carries the old id, so this asks for the secret of the account just
  // removed.
  EXPECT_EQ(ReadAccountSecret(account, AccountSecret::ImapPassword), std::nullopt);
  EXPECT_EQ(ReadFile("VANTOR.INI").find(Section(account.id)), std::string::npos);
}

TEST_F(ImapAccountTest, ThePasswordIsSavedOnlyWhenTheAccountSaysSo) {
  ImapAccount account = Work();
  account.savePassword = false;
  ASSERT_TRUE(StoreImapAccount(account));
  typed = "kept in memory";
  EXPECT_EQ(ObtainImapPassword(account), "kept in memory");
  EXPECT_EQ(Key(account.id, kTextImapPasswordTextKey), "<none>");
  // From here on the dialog would cancel, so an answer can only come from memory.
  typed.clear();
  EXPECT_EQ(ObtainImapPassword(account), "kept in memory") << "held for the run";
  ForgetImapPassword(account);
  EXPECT_EQ(ObtainImapPassword(account), std::nullopt) << "cancelled";
}

TEST_F(ImapAccountTest, AnotherLoginOrServerForgetsTheSavedPassword) {
  ImapAccount account = Work();
  ASSERT_TRUE(StoreImapAccount(account));
  typed = "old";
  ASSERT_EQ(ObtainImapPassword(account), "old");
  // The check interval has no part in signing in, so storing the account again must keep the
  // password.
  account.checkMinutes = 5;
  ASSERT_TRUE(StoreImapAccount(account));
  typed.clear();
  EXPECT_EQ(ObtainImapPassword(account), "old") << "nothing the password depends on changed";
  // The old password belongs to the old server and must not be offered to another one. It has to
  // go from the file and from memory, or the last request would return "old" without a dialog.
  account.host = "imap.elsewhere.example";
  ASSERT_TRUE(StoreImapAccount(account));
  EXPECT_EQ(Key(account.id, kTextImapPasswordTextKey), "<none>");
  typed = "new";
  EXPECT_EQ(ObtainImapPassword(account), "new");
  EXPECT_EQ(prompts.size(), 2u);
}

TEST_F(ImapAccountTest, AnAddressFindsItsAccountButNeverThePopAccountsOwn) {
  SetSettingText(kSettingPopAccount, "jo@mailhost");
  ImapAccount work = Work();
  ImapAccount pop = Work();
  pop.name = "Same as POP";
  pop.address = "jo@mailhost";
  ASSERT_TRUE(StoreImapAccount(work));
  ASSERT_TRUE(StoreImapAccount(pop));
  // Built after both accounts are stored, since their ids are 0 before that. The address is found
  // whatever its case and with a display name before it or in parentheses after it; the POP
  // account's own address gives none, although an IMAP account has it too.
  struct Case {
    const char* address;
    int id;  // 0: none
  } cases[] = {
      {"jo@work.example", work.id},
      {"JO@Work.Example", work.id},
      {"Jo Doe <jo@work.example>", work.id},
      {"jo@work.example (Jo Doe)", work.id},
      {"jo@mailhost", 0},
      {"someone@work.example", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    std::optional<ImapAccount> found = ImapAccountForAddress(c.address);
    EXPECT_EQ(found ? found->id : 0, c.id) << c.address;
  }
  // With a return address, the POP account's mail goes out with that one.
  SetSettingText(kSettingReturnAddress, "jo@work.example");
  EXPECT_EQ(ImapAccountForAddress("jo@work.example"), std::nullopt);
  std::optional<ImapAccount> found = ImapAccountForAddress("jo@mailhost");
  EXPECT_EQ(found ? found->id : 0, pop.id);
}

}  // namespace
