// The secret store where no keyring answers: secrets are kept sealed in
// VANTOR.INI (the POP password where it always was), and nothing moves.
// Run without a session bus (tests/support/test_main.cpp) and, by ctest,
// once more on a private bus that cannot start a keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/ini_file.h"
#include "app/settings.h"
#include "net/password.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "tests/net/net_fixture.h"
#include "tests/net/sealed_secret_text.h"

namespace {

struct SecretCase {
  Secret secret;
  const char* value;
};

const SecretCase kCases[] = {
    {Secret::PopPassword, "pop-Pass 1"},
    {Secret::SmtpPassword, "smtp pass\xc3\xa9"},
    {Secret::PopRefreshToken, "1//0gRefresh-token_for.POP"},
    {Secret::SmtpRefreshToken, "M.C5xx_BAY.0.U.-CgRefresh!Smtp*"},
};

class SecretStoreTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // The key that seals lives beside the data directory, not in the user's.
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    SetSettingText(kSettingPopAccount, "jo@mailhost");
    SetSettingText(kSettingSmtpServer, "smtphost");
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
};

TEST_F(SecretStoreTest, NoKeyringAnswers) { EXPECT_FALSE(KeyringAvailable()); }

TEST_F(SecretStoreTest, EachSecretIsKeptSealedInTheFileAndForgotten) {
  for (const SecretCase& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ReadSecret(c.secret), std::nullopt);
    ASSERT_TRUE(StoreSecret(c.secret, c.value));
    std::string sealed = SealedTextInFile(c.secret);
    EXPECT_TRUE(IsSealedPasswordText(sealed)) << sealed;
    WriteChangedSettings();
    EXPECT_EQ(ReadFile("VANTOR.INI").find(c.value), std::string::npos);
    EXPECT_EQ(ReadSecret(c.secret), c.value);
  }
  // Each has a place of its own: the others are still there after one goes.
  ASSERT_TRUE(ForgetSecret(Secret::SmtpPassword));
  EXPECT_EQ(SealedTextInFile(Secret::SmtpPassword), "");
  EXPECT_EQ(ReadSecret(Secret::SmtpPassword), std::nullopt);
  EXPECT_EQ(ReadSecret(Secret::PopPassword), "pop-Pass 1");
  EXPECT_EQ(ReadSecret(Secret::SmtpRefreshToken), kCases[3].value);
  // A second store replaces the first.
  ASSERT_TRUE(StoreSecret(Secret::PopRefreshToken, "newer"));
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), "newer");
}

TEST_F(SecretStoreTest, ASealedTextThatNoLongerOpensReadsAsNone) {
  SetSettingText(kSettingSavePasswordText, ("$1$" + std::string(80, 'A')).c_str());
  EXPECT_EQ(ReadSecret(Secret::PopPassword), std::nullopt);
  // The older base64 form of the POP password is still read.
  SetSettingText(kSettingSavePasswordText, "c2VjcmV0");
  EXPECT_EQ(ReadSecret(Secret::PopPassword), "secret");
}

TEST_F(SecretStoreTest, WithoutAKeyringNothingMovesOutOfTheFile) {
  ASSERT_TRUE(StoreSecret(Secret::PopPassword, "stays"));
  ASSERT_TRUE(StoreSecret(Secret::PopRefreshToken, "stays too"));
  std::string before = SealedTextInFile(Secret::PopPassword);
  EXPECT_EQ(MoveSealedSecretsToKeyring(), 0);
  EXPECT_EQ(SealedTextInFile(Secret::PopPassword), before);
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), "stays too");
}

TEST_F(SecretStoreTest, AStoreThatCannotSealFails) {
  // No key can be made where the configuration directory cannot be created.
  WriteFile("config", "a file, not a directory");
  EXPECT_FALSE(StoreSecret(Secret::SmtpRefreshToken, "lost"));
  EXPECT_EQ(SealedTextInFile(Secret::SmtpRefreshToken), "");
}

}  // namespace
