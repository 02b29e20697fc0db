// The secret store with a keyring: a GNOME keyring of the test's own on a
// private session bus (tests/net/with_keyring.sh starts both). What the
// program keeps is checked with secret-tool, which reads the keyring
// without going through QtKeychain.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <cstdlib>
#include <string>

#include "app/ini_file.h"
#include "app/settings.h"
#include "app/frame.h"
#include "app/text_format.h"
#include "net/imap_account.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/register_windows.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "tests/net/net_fixture.h"
#include "tests/net/sealed_secret_text.h"
#include "ui/configuration_settings.h"

namespace {

// The value the keyring holds under `entry` of the program's service, as
// secret-tool finds it; nullopt when it finds none.
std::optional<std::string> KeyringValue(const std::string& entry) {
  QProcess tool;
  tool.start("secret-tool", {"lookup", "server", "PC Vantor", "user", QString::fromStdString(entry)});
  if (!tool.waitForFinished(20000) || tool.exitCode() != 0) return std::nullopt;
  QByteArray out = tool.readAllStandardOutput();
  // QtKeychain keeps bytes in base64 (its "type" attribute says so).
  return QByteArray::fromBase64(out.trimmed()).toStdString();
}

struct SecretCase {
  Secret secret;
  const char* entry;  // the keyring entry for the accounts of the fixture
  const char* value;
};

const SecretCase kCases[] = {
    {Secret::PopPassword, "POP password for jo@mailhost", "pop-Pass 1"},
    {Secret::SmtpPassword, "SMTP password for jo@smtphost", "smtp pass\xc3\xa9"},
    {Secret::PopRefreshToken, "POP refresh token for jo@mailhost", "1//0gRefresh-token_for.POP"},
    {Secret::SmtpRefreshToken, "SMTP refresh token for jo@smtphost", "M.C5xx_BAY.0.U.-CgRefresh!Smtp*"},
};

class KeyringTest : public NetTest {
 protected:
  static void SetUpTestSuite() {
    NetTest::SetUpTestSuite();
  }
  void SetUp() override {
    NetTest::SetUp();
    if (!getenv("VANTOR_PRIVATE_KEYRING")) GTEST_SKIP() << "run through tests/net/with_keyring.sh";
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    SetSettingText(kSettingPopAccount, "jo@mailhost");
    SetSettingText(kSettingSmtpServer, "smtphost");
    for (const SecretCase& c : kCases) ForgetSecret(c.secret);
  }
  void TearDown() override {
    for (const SecretCase& c : kCases) ForgetSecret(c.secret);
    NetTest::TearDown();
  }
};

TEST_F(KeyringTest, TheKeyringAnswers) { EXPECT_TRUE(KeyringAvailable()); }

TEST_F(KeyringTest, EachSecretGoesToTheKeyringAndNotToTheFile) {
  for (const SecretCase& c : kCases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(StoreSecret(c.secret, c.value));
    EXPECT_EQ(KeyringValue(c.entry), c.value);
    EXPECT_EQ(SealedTextInFile(c.secret), "");
    EXPECT_EQ(ReadSecret(c.secret), c.value);
  }
  WriteChangedSettings();
  for (const SecretCase& c : kCases) EXPECT_EQ(ReadFile("VANTOR.INI").find(c.value), std::string::npos);

  ASSERT_TRUE(ForgetSecret(Secret::PopPassword));
  EXPECT_EQ(KeyringValue(kCases[0].entry), std::nullopt);
  EXPECT_EQ(ReadSecret(Secret::PopPassword), std::nullopt);
  EXPECT_EQ(KeyringValue(kCases[1].entry), kCases[1].value);
  // A second store replaces the first.
  ASSERT_TRUE(StoreSecret(Secret::SmtpRefreshToken, "newer"));
  EXPECT_EQ(KeyringValue(kCases[3].entry), "newer");
  EXPECT_EQ(ReadSecret(Secret::SmtpRefreshToken), "newer");
}

TEST_F(KeyringTest, AnotherAccountHasEntriesOfItsOwn) {
  ASSERT_TRUE(StoreSecret(Secret::PopPassword, "jo's"));
  SetSettingText(kSettingPopAccount, "ann@otherhost");
  EXPECT_EQ(ReadSecret(Secret::PopPassword), std::nullopt);
  ASSERT_TRUE(StoreSecret(Secret::PopPassword, "ann's"));
  EXPECT_EQ(KeyringValue("POP password for ann@otherhost"), "ann's");
  EXPECT_EQ(KeyringValue("POP password for jo@mailhost"), "jo's");
  ForgetSecret(Secret::PopPassword);
  SetSettingText(kSettingPopAccount, "jo@mailhost");
  EXPECT_EQ(ReadSecret(Secret::PopPassword), "jo's");
}

TEST_F(KeyringTest, StoringMovesAnEarlierCopyOutOfTheFile) {
  SetSettingText(kSettingSavePasswordText, ScramblePassword("older").c_str());
  ASSERT_TRUE(StoreSecret(Secret::PopPassword, "newer"));
  EXPECT_EQ(Text(kSettingSavePasswordText), "");
  EXPECT_EQ(ReadSecret(Secret::PopPassword), "newer");
}

TEST_F(KeyringTest, ASecretTheKeyringCouldNotTakeIsReadFromTheFile) {
  // The keyring holds an older value; a later store found it not answering
  // and sealed the newer one in the file.
  ASSERT_TRUE(StoreSecret(Secret::PopRefreshToken, "older"));
  ASSERT_TRUE(WriteProfileString(SettingsPath(), StringResource(kSectionMiscellaneous), "POPRefreshTokenText",
                                 ScramblePassword("newer").c_str()));
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), "newer");
  // The next start moves it over the older one.
  EXPECT_EQ(MoveSealedSecretsToKeyring(), 1);
  EXPECT_EQ(KeyringValue(kCases[2].entry), "newer");
  EXPECT_EQ(SealedTextInFile(Secret::PopRefreshToken), "");
}

TEST_F(KeyringTest, SealedSecretsMoveIntoTheKeyringAndLeaveTheFile) {
  std::string section = StringResource(kSectionMiscellaneous);
  // What a run without a keyring left: the POP password sealed in its
  // setting, a refresh token under its key, and an SMTP password sealed
  // with a key this user no longer has.
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\nSMTPServer=smtphost\r\n"
                          "[Miscellaneous]\r\nSavePasswordText=" + ScramblePassword("pop-Pass 1") +
                              "\r\nPOPRefreshTokenText=" + ScramblePassword("1//0gRefresh") +
                              "\r\nSMTPPasswordText=$1$" + std::string(80, 'A') + "\r\n");
  FreeSettings();
  EXPECT_EQ(MoveSealedSecretsToKeyring(), 2);
  EXPECT_EQ(KeyringValue(kCases[0].entry), "pop-Pass 1");
  EXPECT_EQ(KeyringValue(kCases[2].entry), "1//0gRefresh");
  EXPECT_EQ(KeyringValue(kCases[1].entry), std::nullopt);
  // The file no longer holds the moved ones (on disk, not only in memory);
  // the one that does not open stays, as nothing could be done with it.
  FreeSettings();
  std::string ini = ReadFile("VANTOR.INI");
  EXPECT_EQ(ReadProfileString(PathOf("VANTOR.INI"), section, "SavePasswordText", ""), "") << ini;
  EXPECT_EQ(ReadProfileString(PathOf("VANTOR.INI"), section, "POPRefreshTokenText", ""), "") << ini;
  EXPECT_EQ(ReadProfileString(PathOf("VANTOR.INI"), section, "SMTPPasswordText", ""), "$1$" + std::string(80, 'A'));
  EXPECT_EQ(ReadSecret(Secret::PopPassword), "pop-Pass 1");
  // Nothing is left to move the next time.
  EXPECT_EQ(MoveSealedSecretsToKeyring(), 0);
}

TEST_F(KeyringTest, AnImapAccountsSecretsHaveEntriesOfTheirOwnAndMoveFromItsSection) {
  ImapAccount account;
  account.address = "jo@imaphost";
  account.host = "imaphost:993";
  ASSERT_TRUE(StoreImapAccount(account));
  std::string section = FormatText(kTextImapAccountSection, account.id);
  // What a run without a keyring left in the account's section.
  ASSERT_TRUE(WriteProfileString(SettingsPath(), section, "PasswordText", ScramblePassword("imap-pw").c_str()));
  ASSERT_TRUE(WriteProfileString(SettingsPath(), section, "RefreshTokenText", ScramblePassword("imap-rt").c_str()));
  EXPECT_EQ(ReadAccountSecret(account, AccountSecret::ImapPassword), "imap-pw");
  EXPECT_EQ(MoveSealedSecretsToKeyring(ImapAccountSecretLocations()), 2);
  EXPECT_EQ(KeyringValue("IMAP password for jo@imaphost@imaphost:993"), "imap-pw");
  EXPECT_EQ(KeyringValue("IMAP refresh token for jo@imaphost@imaphost:993"), "imap-rt");
  EXPECT_EQ(ReadProfileString(SettingsPath(), section, "PasswordText", ""), "");
  EXPECT_EQ(ReadAccountSecret(account, AccountSecret::ImapPassword), "imap-pw");
  // Not the POP account's entry, nor another account's.
  EXPECT_EQ(ReadSecret(Secret::PopPassword), std::nullopt);
  ImapAccount other = account;
  other.user = "ann";
  EXPECT_EQ(ReadAccountSecret(other, AccountSecret::ImapPassword), std::nullopt);
  // Removing the account removes its entries.
  ASSERT_TRUE(RemoveImapAccount(account.id));
  EXPECT_EQ(KeyringValue("IMAP password for jo@imaphost@imaphost:993"), std::nullopt);
  EXPECT_EQ(KeyringValue("IMAP refresh token for jo@imaphost@imaphost:993"), std::nullopt);
}

TEST_F(KeyringTest, ASavedPopPasswordLivesInTheKeyringWhileSavePasswordIsOn) {
  int asks = 0;
  SetPasswordPrompter([&](const std::string&, const std::string&, const std::string&, std::string& entered) {
    ++asks;
    entered = "typed-pw";
    return 1;
  });
  SetSettingNumber(kSwitchSavePassword, 1);
  PopPassword().reset();
  ASSERT_TRUE(ObtainPopPassword());
  EXPECT_EQ(KeyringValue(kCases[0].entry), "typed-pw");
  EXPECT_EQ(Text(kSettingSavePasswordText), "");
  // The next run (nothing in memory) takes it from the keyring unasked.
  PopPassword().reset();
  ASSERT_TRUE(ObtainPopPassword());
  EXPECT_EQ(PopPassword(), "typed-pw");
  EXPECT_EQ(asks, 1);
  // Switched off, it leaves the keyring.
  SetSettingNumber(kSwitchSavePassword, 0);
  ASSERT_TRUE(ObtainPopPassword());
  EXPECT_EQ(KeyringValue(kCases[0].entry), std::nullopt);
  // Forget Password empties the keyring too.
  SetSettingNumber(kSwitchSavePassword, 1);
  ASSERT_TRUE(ObtainPopPassword());
  ASSERT_EQ(KeyringValue(kCases[0].entry), "typed-pw");
  ForgetPassword();
  EXPECT_EQ(KeyringValue(kCases[0].entry), std::nullopt);
  SetPasswordPrompter(nullptr);
}

TEST_F(KeyringTest, ThePasswordInTheOlderFormMovesIntoTheKeyringWhenUsed) {
  SetSettingNumber(kSwitchSavePassword, 1);
  SetSettingText(kSettingSavePasswordText, "c2VjcmV0");
  PopPassword().reset();
  ASSERT_TRUE(ObtainPopPassword());
  EXPECT_EQ(PopPassword(), "secret");
  EXPECT_EQ(KeyringValue(kCases[0].entry), "secret");
  EXPECT_EQ(Text(kSettingSavePasswordText), "");
}

TEST_F(KeyringTest, AtStartTheSealedPasswordMovesAndForgetPasswordIsOffered) {
  RegisterNetWindows();
  SetSettingNumber(kSwitchSavePassword, 1);
  SetSettingText(kSettingSavePasswordText, ScramblePassword("from-file").c_str());
  WriteChangedSettings();
  ASSERT_TRUE(Frame().hooks.recover);
  Frame().hooks.recover();
  EXPECT_EQ(KeyringValue(kCases[0].entry), "from-file");
  FreeSettings();
  EXPECT_EQ(Text(kSettingSavePasswordText), "");
  ASSERT_TRUE(Frame().hooks.passwordSaved);
  EXPECT_TRUE(Frame().hooks.passwordSaved());
  SetSettingNumber(kSwitchSavePassword, 0);
  EXPECT_FALSE(Frame().hooks.passwordSaved());
}

TEST_F(KeyringTest, WithAKeyringTheConfigurationDialogHasNothingToSay) {
  TellOnceWhenNoKeyring(true);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(ReadFile("VANTOR.INI").find("KeyringNoticeShown"), std::string::npos);
}

}  // namespace
