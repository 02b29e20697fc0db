// Change Password against a scripted password server on the loopback interface.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "net/connection.h"
#include "net/password.h"
#include "net/password_change.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/script_server.h"

namespace {

using Lines = std::vector<std::string>;

// A password server in the manner of the common one: a refusal at "pass"
// for a wrong current password; a test changes the replies.
struct FakeEpass {
  std::string greeting = "200 hello, who are you?\r\n";
  std::string current = "Old-pw1";
  std::string newpassReply = "200 Password changed, thank-you.\r\n";
  std::string userReply = "200 Your password please.\r\n";

  // Speaks first, as the client waits for a greeting, and then answers one line at a time until
  // "quit" or until the client hangs up. It keeps no state between commands, so the order in which
  // they come is checked by the tests through the server's recorded lines and not here.
  void Serve(Peer& peer) {
    peer.Send(greeting);
    std::string line;
    while (peer.ReadLine(line)) {
      // rfind with position 0 can match only at the start of the line, which makes it a prefix
      // test.
      if (line.rfind("user ", 0) == 0) peer.Send(userReply);
      else if (line.rfind("pass ", 0) == 0)
        peer.Send(line.substr(5) == current ? "200 Your new password please.\r\n"
                                            : "500     Old password is incorrect.\r\n");
      else if (line.rfind("newpass ", 0) == 0) peer.Send(newpassReply);
      else if (line == "quit") {
        peer.Send("200 Bye.\r\n");
        return;
      } else peer.Send("500 What?\r\n");
    }
  }
};

class PasswordChangeTest : public NetTest {
 protected:
  // Points the configuration directory into the test's own directory, replaces the password dialog
  // by a scripted one and sets the remembered password to the one FakeEpass accepts.
  void SetUp() override {
    NetTest::SetUp();
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    SetPasswordPrompter([this](const std::string& title, const std::string& prompt, const std::string& account,
                               std::string& entered) {
      asked.push_back(title + "|" + prompt + "|" + account);
      // An empty list and a nullopt at its front both cancel the dialog. The nullopt is taken off
      // the list, so each dialog uses up one answer.
      if (typed.empty() || !typed.front()) {
        if (!typed.empty()) typed.erase(typed.begin());
        return 0;
      }
      entered = *typed.front();
      typed.erase(typed.begin());
      return 1;
    });
    SetPopPassword("Old-pw1");
  }
  // The prompter holds a pointer to this fixture, so it is removed before the fixture goes away.
  // The password and the environment variable outlive a single test in the process and are cleared
  // for the next one.
  void TearDown() override {
    SetPasswordPrompter(nullptr);
    PopPassword().reset();
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
  // The POP account and the password server on one loopback host and port.
  void Account(int port) {
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(port)).c_str());
    SetSettingText(kSettingPasswordServer, Loopback(port).c_str());
  }

  std::vector<std::optional<std::string>> typed;  // the dialogs' answers; nullopt cancels
  // One entry for each dialog shown, as "title|prompt|account", also for a dialog that is
  // cancelled.
  Lines asked;
};

// Follows a successful change from the three dialogs to the wire, the remembered password, the
// settings file, the log and the progress window. The new password must replace the old one in
// memory and on disk, yet appear in readable form in none of the files or windows.
TEST_F(PasswordChangeTest, TheServerChangesThePasswordAndTheNewOneIsKept) {
  FakeEpass epass;
  ScriptServer server([&](Peer& peer, int) { epass.Serve(peer); });
  Account(server.port());
  SetSettingNumber(kSwitchSavePassword, 1);
  SetSettingNumber(kSettingLogLevel, 2 | 8 | 16 | 32 | 64);
  LogOpen();
  typed = {"Old-pw1", "New-pw2", "New-pw2"};
  EXPECT_EQ(ChangePassword(), 1);
  // The log is closed before it is read further down.
  LogClose();
  EXPECT_EQ(server.Lines(), (Lines{"user jo", "pass Old-pw1", "newpass New-pw2", "quit"}));
  std::string account = "jo@" + Loopback(server.port());
  EXPECT_EQ(asked, (Lines{"Change Password|Please enter the current password for|" + account,
                          "Change Password|Please enter the new password for|" + account,
                          "Change Password|Please verify the new password for|" + account}));
  EXPECT_EQ(AlertTexts(), Lines{"Your password has been changed."});
  ASSERT_TRUE(PopPassword().has_value());
  EXPECT_EQ(*PopPassword(), "New-pw2");
  // Saved sealed, for the next start.
  std::string saved = Text(kSettingSavePasswordText);
  // Checked in both directions: the stored text has the sealed form, and unsealing it gives back
  // the new password.
  EXPECT_TRUE(IsSealedPasswordText(saved));
  EXPECT_EQ(UnscramblePassword(saved), "New-pw2");
  // Writes the settings out so that the file itself can be searched for the plain passwords.
  WriteChangedSettings();
  std::string ini = ReadFile("VANTOR.INI");
  EXPECT_EQ(ini.find("New-pw2"), std::string::npos);
  EXPECT_EQ(ini.find("Old-pw1"), std::string::npos);
  // Neither password reaches the log or the progress window.
  std::string log = ReadFile("vantor.log");
  // The masked commands must be present. Without these two checks an empty log would pass the
  // searches for the passwords below.
  EXPECT_NE(log.find("pass <shhhh!  Don't tell anyone.>"), std::string::npos);
  EXPECT_NE(log.find("newpass <shhhh!  Don't tell anyone.>"), std::string::npos);
  EXPECT_EQ(log.find("Old-pw1"), std::string::npos);
  EXPECT_EQ(log.find("New-pw2"), std::string::npos);
  Lines progress;
  // Both passwords contain "pw", so this one search covers the old and the new.
  for (const ProgressEntry& entry : ui().progressPaints) {
    EXPECT_EQ(entry.text.find("pw"), std::string::npos) << entry.text;
    progress.push_back(entry.text);
  }
  // In words: the commands themselves stay in the log.
  for (const char* words : {"Sending your user name", "Sending your password", "Sending your new password",
                            "Ending the session with the server"})
    EXPECT_NE(std::find(progress.begin(), progress.end(), words), progress.end()) << words;
  EXPECT_FALSE(ProgressActive());
  // The connection must have been given up by the time ChangePassword returns, or it would still
  // count as claimed here.
  EXPECT_EQ(ClaimedConnection(), nullptr);
}

// Each case stops the exchange at a different step. The commands sent show where it stopped, and
// the alert shows the server's text without its code: "500     Old password is incorrect." is told
// as "Old password is incorrect.", and "+OK POP3 ready" as "POP3 ready".
TEST_F(PasswordChangeTest, ARefusalShowsTheServersTextAndChangesNothing) {
  struct Case {
    const char* name;
    std::string greeting, userReply, newpassReply, current;
    Lines sent;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"wrong current password", "200 hi\r\n", "200 ok\r\n", "200 ok\r\n", "Wrong-1",
       {"user jo", "pass Wrong-1", "quit"}, "Old password is incorrect."},
      {"refused new password", "200 hi\r\n", "200 ok\r\n", "500 Password too simple.\r\n", "Old-pw1",
       {"user jo", "pass Old-pw1", "newpass New-pw2", "quit"}, "Password too simple."},
      {"refused user", "200 hi\r\n", "421 No such user here\r\n", "200 ok\r\n", "Old-pw1", {"user jo", "quit"},
       "No such user here"},
      {"refused greeting", "400 Not today\r\n", "200 ok\r\n", "200 ok\r\n", "Old-pw1", {}, "Not today"},
      {"a POP server agrees to nothing here", "+OK POP3 ready\r\n", "200 ok\r\n", "200 ok\r\n", "Old-pw1", {},
       "POP3 ready"},
  };
  SetSettingNumber(kSwitchSavePassword, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    // The sealed text is made once and kept, so that the later comparison can be exact, byte for
    // byte.
    std::string sealedBefore = ScramblePassword("Old-pw1");
    SetSettingText(kSettingSavePasswordText, sealedBefore.c_str());
    FakeEpass epass;
    epass.greeting = c.greeting;
    epass.userReply = c.userReply;
    epass.newpassReply = c.newpassReply;
    // A new server for each case keeps its recorded lines apart from those of the case before. Its
    // port may differ, so the account is set again.
    ScriptServer server([&](Peer& peer, int) { epass.Serve(peer); });
    Account(server.port());
    typed = {c.current, "New-pw2", "New-pw2"};
    EXPECT_EQ(ChangePassword(), 0);
    // After a refused greeting not even "quit" is sent; after a later refusal "quit" still
    // follows.
    EXPECT_EQ(server.Lines(), c.sent);
    EXPECT_EQ(AlertTexts(), Lines{"Sorry, I couldn't change your password\r\n\r\n" + c.said});
    // Holds for the mistyped "Wrong-1" too: what was typed as the current password does not
    // replace the remembered one when the server refuses it.
    EXPECT_EQ(*PopPassword(), "Old-pw1");
    EXPECT_EQ(Text(kSettingSavePasswordText), sealedBefore);
    EXPECT_EQ(ClaimedConnection(), nullptr);
  }
}

// The dialogs run before any connection is made. The number of dialogs shows when each check
// happens: an unusable new password is refused after the second, without asking for it again,
// while a mismatch can only be seen after the third.
TEST_F(PasswordChangeTest, NothingIsSentUnlessAllThreeDialogsGiveUsablePasswords) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> typed;
    size_t dialogs;
    Lines alerts;
  };
  // One character over the limit of 32 that the alert names.
  const std::string tooLong(33, 'x');
  const std::vector<Case> cases = {
      {"current cancelled", {std::nullopt}, 1, {}},
      {"new cancelled", {"Old-pw1", std::nullopt}, 2, {}},
      {"verification cancelled", {"Old-pw1", "New-pw2", std::nullopt}, 3, {}},
      {"two different new passwords", {"Old-pw1", "New-pw2", "New-pw3"}, 3,
       {"Sorry, those two passwords do not match."}},
      {"a new password longer than the dialog allows", {"Old-pw1", tooLong, tooLong}, 2,
       {"A password has at most 32 characters and no line breaks."}},
      {"a line break would end the command line", {"Old-pw1", "a\r\nquit", "a\r\nquit"}, 2,
       {"A password has at most 32 characters and no line breaks."}},
  };
  // Nothing listens there: a connection attempt would be told.
  Account(FreeLoopbackPort());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    asked.clear();
    typed = c.typed;
    EXPECT_EQ(ChangePassword(), 0);
    EXPECT_EQ(asked.size(), c.dialogs);
    EXPECT_EQ(AlertTexts(), c.alerts);
    EXPECT_EQ(*PopPassword(), "Old-pw1");
  }
}

// "jo" has no @ and "jo@" has nothing after it, so neither yields a host. Both are shown back to
// the user in the alert, while an empty account gets a message of its own.
TEST_F(PasswordChangeTest, AnAccountWithoutAHostIsRefusedBeforeAnyDialog) {
  const struct {
    const char* account;
    const char* alert;
  } cases[] = {
      {"", "No POP Account entered.  Please choose the Configuration... item from the Special Menu, and set the POP "
           "Account."},
      {"jo", "I can't tell where the machine name is in this POP Account\r\n\r\n    jo"},
      {"jo@", "I can't tell where the machine name is in this POP Account\r\n\r\n    jo@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    ui().alerts.clear();
    SetSettingText(kSettingPopAccount, c.account);
    EXPECT_EQ(ChangePassword(), 0);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(AlertTexts(), Lines{c.alert});
  }
}

// The password server has a host and port of its own: the setting, else the
// POP account's host on the password service's port (106), never on the
// port the POP account names (a POP server there would greet with +OK, and
// the change would be refused with that greeting).
TEST_F(PasswordChangeTest, ThePasswordServerIsAskedOnItsOwnHostAndPort) {
  // A second loopback address lets the cases tell the host apart as well as the port.
  const std::string spare = SpareLoopbackAddress();
  FakeEpass epass;
  // Two of the cases below connect to this server, one after the other.
  ScriptServer own([&](Peer& peer, int) { epass.Serve(peer); }, 2);
  // Root may take the service's port; elsewhere the default is not tried.
  ScriptServer atDefault([&](Peer& peer, int) { epass.Serve(peer); }, spare, 106);
  // A port with no server of this test behind it: a change that went to the POP account's port
  // would fail instead of passing by luck.
  const int popPort = FreeLoopbackPort();
  struct Case {
    const char* name;
    std::string popAccount, passwordServer;
    ScriptServer* reached;
  };
  std::vector<Case> cases = {
      {"its own host and port", "jo@" + spare + ":" + std::to_string(popPort), Loopback(own.port()), &own},
      {"its own port, the POP port elsewhere", "jo@127.0.0.1:" + std::to_string(popPort),
       "127.0.0.1:" + std::to_string(own.port()), &own},
  };
  // The case with an empty setting can be tried only when the server really got port 106.
  if (atDefault.port() == 106)
    cases.push_back({"the POP host on port 106", "jo@" + spare + ":" + std::to_string(popPort), "", &atDefault});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    // The case before ended with "New-pw2" remembered, so the old password is put back to start
    // each case alike.
    SetPopPassword("Old-pw1");
    epass.current = "Old-pw1";
    SetSettingText(kSettingPopAccount, c.popAccount.c_str());
    SetSettingText(kSettingPasswordServer, c.passwordServer.c_str());
    typed = {"Old-pw1", "New-pw2", "New-pw2"};
    EXPECT_EQ(ChangePassword(), 1);
    EXPECT_EQ(AlertTexts(), Lines{"Your password has been changed."});
  }
  // Both sessions are recorded in the one server, so its lines hold the whole exchange twice.
  EXPECT_EQ(own.Lines(), (Lines{"user jo", "pass Old-pw1", "newpass New-pw2", "quit", "user jo", "pass Old-pw1",
                                "newpass New-pw2", "quit"}));
  if (atDefault.port() == 106)
    EXPECT_EQ(atDefault.Lines(), (Lines{"user jo", "pass Old-pw1", "newpass New-pw2", "quit"}));
}

TEST_F(PasswordChangeTest, AServerThatGoesAwayIsTold) {
  ScriptServer server([](Peer& peer, int) {
    peer.Send("200 hi\r\n");
    std::string line;
    // Takes the first command and hangs up in place of a reply, so the client fails while waiting
    // for an answer and not while connecting.
    peer.ReadLine(line);
    peer.Close();
  });
  Account(server.port());
  typed = {"Old-pw1", "New-pw2", "New-pw2"};
  EXPECT_EQ(ChangePassword(), 0);
  EXPECT_EQ(AlertTexts(), Lines{"Error getting password server response."});
  EXPECT_EQ(*PopPassword(), "Old-pw1");
}

// Stopping by Escape is the user's own wish, so unlike a lost server it raises no alert. The old
// password stays and the connection is released.
TEST_F(PasswordChangeTest, EscapeEndsTheChangeQuietly) {
  ScriptServer server([](Peer& peer, int) {
    peer.Send("200 hi\r\n");
    std::string line;
    // Reads on without ever replying, which keeps the client waiting until Escape comes.
    while (peer.ReadLine(line)) {
    }
  });
  Account(server.port());
  typed = {"Old-pw1", "New-pw2", "New-pw2"};
  // Set up before the call, because ChangePassword returns only when the exchange is over.
  EscapeAfter(200);
  EXPECT_EQ(ChangePassword(), 0);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(*PopPassword(), "Old-pw1");
  EXPECT_EQ(ClaimedConnection(), nullptr);
}

}  // namespace
