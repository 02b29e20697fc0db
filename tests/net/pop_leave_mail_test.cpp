// Mail left on the server in a data directory that keeps ids from its start
// (LeaveMailByIds): the ids alone decide what is new, and a server without
// ids is told of once, before its mail is deleted. Against a scripted POP
// server on the loopback interface.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/settings.h"
#include "app/text_format.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/uid_file.h"
#include "resources/string_ids.h"
#include "tests/net/fake_mail_drop.h"
#include "tests/net/fake_pop_server.h"
#include "tests/net/net_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class LeaveMailTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    PopPassword() = "secret";
    MailCheckHooks() = CheckMailHooks{};
    MailCheckHooks().mailDrop = [this] { return std::make_unique<FakeMailDrop>(PathOf("IN.MBX"), record); };
    SetSettingNumber(kSwitchLeaveMailOnServer, 1);
    SetSettingNumber(kSettingLeaveMailByIds, kLeaveMailByIds);
  }
  void TearDown() override {
    MailCheckHooks() = CheckMailHooks{};
    PopPassword().reset();
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
  // One check; the lines the server was sent. `alertsAtFirstDele` becomes
  // the number of alerts shown when the first DELE arrived (-1: none came).
  Lines Check(FakePop& pop, int port = 0) {
    alertsAtFirstDele = -1;
    pop.intercept = [this](Peer&, const std::string& line) {
      // The check waits for this DELE's answer: its alerts stand still.
      if (line.rfind("DELE ", 0) == 0 && alertsAtFirstDele < 0)
        alertsAtFirstDele = static_cast<int>(ui().alerts.size());
      return false;
    };
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(port ? port : server.port())).c_str());
    CheckMail();
    return server.Lines();
  }
  static FakePop Messages(int count, const std::vector<std::string>& uids = {}) {
    FakePop pop;
    for (int i = 1; i <= count; ++i) pop.messages.push_back(MakeMessage("M" + std::to_string(i), 3, "RO"));
    pop.uids = uids;
    return pop;
  }
  static Lines Fetched(std::initializer_list<int> numbers, bool dele) {
    Lines lines;
    for (int n : numbers) {
      lines.push_back("LIST " + std::to_string(n));
      lines.push_back("RETR " + std::to_string(n));
      if (dele) lines.push_back("DELE " + std::to_string(n));
    }
    return lines;
  }
  // What a conversation fetched, probed or deleted.
  static Lines Taken(const Lines& lines) {
    Lines taken;
    for (const std::string& line : lines)
      for (const char* command : {"RETR ", "TOP ", "DELE "})
        if (line.rfind(command, 0) == 0) taken.push_back(line);
    return taken;
  }
  static Lines Login() { return {"CAPA", "USER jo", "PASS secret", "STAT", "UIDL"}; }
  static Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  DropRecord record;
  std::atomic<int> alertsAtFirstDele{-1};
};

// No ids file yet: every message is new, even those a Status line marks as
// read (another program read them; this one has not stored them), and all
// stay on the server.
TEST_F(LeaveMailTest, TheFirstCheckWithIdsFetchesEveryMessageAndLeavesThem) {
  FakePop pop = Messages(3, {"u1", "u2", "u3"});
  FakePop again = Messages(4, {"u1", "u2", "u3", "u4"});
  // One server for both checks: the account (and so its ids file) stays the same.
  ScriptServer server([&](Peer& peer, int index) { (index == 0 ? pop : again).Serve(peer); }, 2);
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  EXPECT_TRUE(pop.deleted.empty());
  EXPECT_EQ(StoredPopUids(), "u1\nu2\nu3\n");
  EXPECT_EQ(AlertTexts(), Lines{"You have new mail."});
  // The next check finds them in the ids file: only the new one comes.
  CheckMail();
  EXPECT_TRUE(again.deleted.empty());
  std::vector<Lines> conversations = server.PerConnection();
  ASSERT_EQ(conversations.size(), 2u);
  EXPECT_EQ(conversations[0], Join({Login(), Fetched({1, 2, 3}, false), {"QUIT"}}));
  EXPECT_EQ(Taken(conversations[1]), Lines{"RETR 4"});
  EXPECT_EQ(StoredPopUids(), "u1\nu2\nu3\nu4\n");
}

// A server without UIDL cannot keep mail for a data directory that goes by
// ids: the first such check says so before its first DELE, once; later
// checks delete without a word.
TEST_F(LeaveMailTest, AServerWithoutIdsIsToldOfOnceBeforeMailIsDeleted) {
  FakePop first = Messages(2);
  Lines lines = Check(first);
  EXPECT_EQ(lines, Join({Login(), Fetched({1, 2}, true), {"QUIT"}}));
  EXPECT_EQ(first.deleted, (std::set<int>{1, 2}));
  ASSERT_EQ(ui().alerts.size(), 2u);
  const std::string host = Text(kSettingPopAccount).substr(3);
  EXPECT_EQ(ui().alerts[0].text, FormatText(kTextNoUidlMailDeleted, host.c_str()));
  EXPECT_NE(ui().alerts[0].text.find("will be deleted from the server"), std::string::npos);
  EXPECT_EQ(ui().alerts[1].text, "You have new mail.");
  EXPECT_EQ(alertsAtFirstDele.load(), 1);
  EXPECT_EQ(GetSettingNumber(kSettingLeaveMailByIds), kLeaveMailByIdsTold);
  EXPECT_NE(ReadFile("VANTOR.INI").find("LeaveMailByIds=2\r\n"), std::string::npos);
  // The switch stays the user's: a server with ids keeps the mail again.
  EXPECT_EQ(GetSettingNumber(kSwitchLeaveMailOnServer), 1);

  ui().alerts.clear();
  FakePop second = Messages(1);
  EXPECT_EQ(Check(second), Join({Login(), Fetched({1}, true), {"QUIT"}}));
  EXPECT_EQ(AlertTexts(), Lines{"You have new mail."});
}

// What the data directory and the switches say decides; nothing else is
// deleted, and nothing is told.
TEST_F(LeaveMailTest, WithoutIdsMailIsKeptWhereSomethingElseTellsWhatIsNew) {
  struct Case {
    const char* name;
    int byIds;
    bool usePopLast;
    Lines afterLogin;
  } const cases[] = {
      // An earlier version's file: the Status lines tell what was read.
      {"earlier settings file", 0, false, Join({{"TOP 3 1"}, {"QUIT"}})},
      // LAST tells where the unread mail begins.
      {"LAST", kLeaveMailByIds, true, Join({{"LAST "}, Fetched({3}, false), {"QUIT"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    SetSettingNumber(kSettingLeaveMailByIds, c.byIds);
    SetSettingNumber(kSwitchUsePopLast, c.usePopLast ? 1 : 0);
    FakePop pop = Messages(3);
    pop.last = 2;
    EXPECT_EQ(Check(pop), Join({Login(), c.afterLogin}));
    EXPECT_TRUE(pop.deleted.empty());
    for (const auto& alert : ui().alerts) EXPECT_NE(alert.text.find("new mail"), std::string::npos) << alert.text;
    EXPECT_EQ(GetSettingNumber(kSettingLeaveMailByIds), c.byIds);
  }
}

}  // namespace
