// A keyring that takes calls and never answers them (hung, or waiting on
// a prompt nobody sees): the store gives up on it after its wait and keeps
// the secrets sealed in the file, so neither the start nor a mail check
// hangs. Run by ctest on a private bus (tests/net/with_keyring.sh
// --no-keyring), with tests/net/silent_secret_service.cpp on it.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>
#include <string>

#include "net/password.h"
#include "net/secret_store.h"
#include "tests/net/net_fixture.h"
#include "tests/net/sealed_secret_text.h"

namespace {

class SilentKeyringTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    if (!getenv("VANTOR_PRIVATE_KEYRING")) GTEST_SKIP() << "run through tests/net/with_keyring.sh --no-keyring";
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    SetSettingText(kSettingPopAccount, "jo@mailhost");
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
};

TEST_F(SilentKeyringTest, AKeyringThatNeverAnswersIsGivenUpOnAndTheFileKeepsTheSecret) {
  QProcess service;
  service.start(SILENT_SECRET_SERVICE, QStringList());
  ASSERT_TRUE(service.waitForReadyRead(20000)) << service.readAllStandardError().toStdString();
  ASSERT_EQ(service.readLine().trimmed(), "ready");

  EXPECT_FALSE(KeyringAvailable());
  ASSERT_TRUE(StoreSecret(Secret::PopRefreshToken, "kept sealed"));
  EXPECT_TRUE(IsSealedPasswordText(SealedTextInFile(Secret::PopRefreshToken)));
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), "kept sealed");
  EXPECT_EQ(MoveSealedSecretsToKeyring(), 0);
  service.kill();
  service.waitForFinished();
}

}  // namespace
