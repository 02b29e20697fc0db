// Finger against the system's fingerd, and Change Password through the
// system's poppassd, after which a Dovecot that checks system users through
// PAM takes the new password and refuses the old one.
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "net/finger.h"
#include "net/password.h"
#include "net/password_change.h"
#include "net/pop.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"

namespace {

class RealLookupTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "a throwaway system user needs root";
    std::string reason;
    if (!TcpService::Available(reason)) GTEST_SKIP() << reason;
  }
};

TEST_F(RealLookupTest, FingerdAnswersForAUserAndForAnUnknownOne) {
  if (!HaveProgram("in.fingerd") || !HaveProgram("finger")) GTEST_SKIP() << "fingerd or finger is not installed";
  ThrowawayUser user;
  ASSERT_TRUE(user.Create("vfinger", "Unused-1", "Fingered Person"));
  TcpService fingerd;
  ASSERT_TRUE(fingerd.Start("/usr/sbin/in.fingerd"));
  LookupText answer;
  EXPECT_EQ(FingerLookup(Loopback(fingerd.port()), user.name(), answer), 1);
  EXPECT_NE(answer.Text().find("Login: " + user.name()), std::string::npos) << answer.Text();
  EXPECT_NE(answer.Text().find("Fingered Person"), std::string::npos) << answer.Text();
  EXPECT_NE(answer.Text().find("\r\n"), std::string::npos);

  EXPECT_EQ(FingerLookup("127.0.0.1:1", "nosuchuser@" + Loopback(fingerd.port()), answer), 1);
  EXPECT_EQ(answer.Text().find("Login:"), std::string::npos) << answer.Text();
  EXPECT_TRUE(ui().alerts.empty());
}

class RealPasswordChangeTest : public RealLookupTest {
 protected:
  void SetUp() override {
    RealLookupTest::SetUp();
    if (IsSkipped()) return;
    if (!HaveProgram("poppassd")) GTEST_SKIP() << "poppassd is not installed";
    if (!DovecotServer::Available()) GTEST_SKIP() << "dovecot is not installed";
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    SetPasswordPrompter([this](const std::string&, const std::string&, const std::string&, std::string& entered) {
      if (typed.empty()) return 0;
      entered = typed.front();
      typed.erase(typed.begin());
      return 1;
    });
  }
  void TearDown() override {
    SetPasswordPrompter(nullptr);
    PopPassword().reset();
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
  // Logs in to Dovecot as `user` with `password` (empty: with the password
  // in memory, as the next mail check does): true when it was taken.
  bool PopLogin(const DovecotServer& dovecot, const std::string& user, const std::string& password) {
    SetSettingText(kSettingPopAccount, (user + "@" + Loopback(dovecot.port())).c_str());
    if (!password.empty()) SetPopPassword(password);
    PopSession session;
    int count = session.Open();
    session.Close();
    session.Release();
    return count >= 0;
  }
  std::vector<std::string> typed;
};

TEST_F(RealPasswordChangeTest, PoppassdChangesTheSystemPasswordThatDovecotChecks) {
  ThrowawayUser user;
  ASSERT_TRUE(user.Create("vpass", "Old-pass-1", "Password Person"));
  TcpService poppassd;
  ASSERT_TRUE(poppassd.Start("/usr/sbin/poppassd"));
  DovecotServer dovecot;
  dovecot.systemUser = user.name();
  ASSERT_TRUE(dovecot.Start({}));
  ASSERT_TRUE(PopLogin(dovecot, user.name(), "Old-pass-1")) << ReadWholeFile(dovecot.dir + "/dovecot.log");
  ui().alerts.clear();

  // A wrong current password: the server's refusal, and nothing changes.
  // The POP account names Dovecot's port; the password server has its own.
  EXPECT_EQ(Text(kSettingPopAccount), user.name() + "@" + Loopback(dovecot.port()));
  SetSettingText(kSettingPasswordServer, Loopback(poppassd.port()).c_str());
  SetPopPassword("Old-pass-1");
  SetSettingNumber(kSwitchSavePassword, 1);
  typed = {"Wrong-pass-9", "New-pass-2", "New-pass-2"};
  EXPECT_EQ(ChangePassword(), 0);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Sorry, I couldn't change your password\r\n\r\nOld password is incorrect.");
  EXPECT_EQ(*PopPassword(), "Old-pass-1");
  EXPECT_TRUE(PopLogin(dovecot, user.name(), "Old-pass-1"));

  // The right one: changed, kept in memory and saved sealed.
  ui().alerts.clear();
  typed = {"Old-pass-1", "New-pass-2", "New-pass-2"};
  EXPECT_EQ(ChangePassword(), 1);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Your password has been changed.");
  EXPECT_EQ(*PopPassword(), "New-pass-2");
  EXPECT_EQ(UnscramblePassword(Text(kSettingSavePasswordText)), "New-pass-2");

  // The next login takes the new password from memory without asking.
  ui().alerts.clear();
  EXPECT_TRUE(PopLogin(dovecot, user.name(), ""));
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_FALSE(PopLogin(dovecot, user.name(), "Old-pass-1"));
  EXPECT_EQ(ui().alerts.size(), 1u);
}

}  // namespace
