// The schedule of the IMAP accounts: when each account syncs, how IDLE is
// kept and renewed, and the one alert per outage, against a fake clock and
// fake accounts whose every step is scripted.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/connection.h"
#include "app/settings.h"
#include "net/imap_check.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

// What every fake account did, in order ("1:sync", "2:poll", ...).
struct WorkLog {
  std::vector<std::string> steps;
  // Scripted results per account and step; a step without one succeeds.
  std::map<std::string, std::deque<int>> results;
  std::map<int, bool> serverDown;  // every network step of that account fails
  std::map<int, bool> noIdle;
  std::string failure = "connection refused";
  std::map<std::string, bool> bringsMail;  // a step after which the Inbox has new mail
  int made = 0;
};

class FakeWork : public ImapAccountWork {
 public:
  FakeWork(int id, WorkLog& log) : id_(id), log_(log) {}
  int SyncAll() override { return Step("sync"); }
  int StartIdle() override {
    int result = log_.noIdle[id_] ? 0 : Step("idle");
    idling_ = result > 0;
    return result;
  }
  int PollIdle() override { return Step("poll"); }
  int StopIdle() override {
    if (!idling_) return 1;
    idling_ = false;
    return Step("stop");
  }
  bool Idling() const override { return idling_; }
  int FetchWhole(Summary*) override {
    idling_ = false;
    return Step("whole");
  }
  int AppendSent(std::string_view text, bool connect) override {
    if (!connect) {
      log_.steps.push_back(std::to_string(id_) + ":keep " + std::string(text));
      return 0;
    }
    idling_ = false;
    int result = Step("append " + std::string(text));
    return result > 0 ? 1 : 0;
  }
  void Drop() override {
    idling_ = false;
    log_.steps.push_back(std::to_string(id_) + ":drop");
  }
  std::string LastFailure() const override { return log_.failure; }
  bool TakeNewMail() override { return std::exchange(newMail_, false); }

 private:
  int Step(const std::string& name) {
    std::string key = std::to_string(id_) + ":" + name;
    log_.steps.push_back(key);
    if (log_.bringsMail[key]) newMail_ = true;
    std::deque<int>& scripted = log_.results[key];
    if (!scripted.empty()) {
      int result = scripted.front();
      scripted.pop_front();
      return result;
    }
    return log_.serverDown[id_] ? -1 : 1;
  }
  int id_;
  WorkLog& log_;
  bool idling_ = false;
  bool newMail_ = false;
};

ImapAccount Account(int id, int checkMinutes = 10) {
  ImapAccount account;
  account.id = id;
  account.name = "Work" + std::to_string(id);
  account.address = "me" + std::to_string(id) + "@example.org";
  account.host = "127.0.0.1:1";
  account.checkMinutes = checkMinutes;
  return account;
}

class ImapCheckTest : public DataDirTest {
 protected:
  ImapCheck& Check() {
    if (!check_)
      check_ = std::make_unique<ImapCheck>(
          [this](const ImapAccount& account) {
            ++log_.made;
            return std::make_unique<FakeWork>(account.id, log_);
          },
          [this] { return now_; });
    return *check_;
  }
  // The steps since the last call.
  std::vector<std::string> Steps() {
    std::vector<std::string> steps;
    steps.swap(log_.steps);
    return steps;
  }
  size_t Alerts() { return ui().alerts.size(); }
  // Ticks every `step` seconds for `seconds`.
  void RunFor(int64_t seconds, int64_t step = 2) {
    for (int64_t end = now_ + seconds; now_ < end;) {
      now_ += step;
      Check().Tick();
    }
  }

  WorkLog log_;
  int64_t now_ = 1000;
  std::unique_ptr<ImapCheck> check_;
};

using StepList = std::vector<std::string>;

TEST_F(ImapCheckTest, NothingConnectsBeforeTheFirstTickAndThenEachAccountSyncsAndIdles) {
  Check().SetAccounts({Account(1), Account(2)});
  EXPECT_EQ(log_.made, 2);
  EXPECT_TRUE(Steps().empty());  // a start with the server away opens nothing
  Check().Tick();
  EXPECT_EQ(Steps(), (StepList{"1:sync", "1:idle", "2:sync", "2:idle"}));
  Check().Tick();
  EXPECT_EQ(Steps(), (StepList{"1:poll", "2:poll"}));
  EXPECT_EQ(Check().NextSyncAt(1), 1000 + 600);
}

TEST_F(ImapCheckTest, EachAccountSyncsAtItsOwnIntervalAndIdlesBetween) {
  Check().SetAccounts({Account(1, 5), Account(2, 7)});
  Check().Tick();
  Steps();
  RunFor(14 * 60, 60);
  std::vector<std::string> syncs;
  for (const std::string& step : Steps())
    if (step.ends_with(":sync")) syncs.push_back(step);
  // Account 1 at 5 and 10 minutes, account 2 at 7 and 14.
  EXPECT_EQ(syncs, (StepList{"1:sync", "2:sync", "1:sync", "2:sync"}));
}

TEST_F(ImapCheckTest, AnAccountWithoutIntervalSyncsOnlyAtStartAndOnCheckMail) {
  Check().SetAccounts({Account(1, 0)});
  Check().Tick();
  EXPECT_EQ(Steps(), (StepList{"1:sync", "1:idle"}));
  RunFor(24 * 60, 60);
  for (const std::string& step : Steps()) EXPECT_EQ(step, "1:poll");
  Check().CheckAll();
  EXPECT_EQ(Steps(), (StepList{"1:stop", "1:sync", "1:idle"}));
}

TEST_F(ImapCheckTest, IdleIsLeftAndEnteredAgainBeforeTwentyFiveMinutesPass) {
  Check().SetAccounts({Account(1, 0)});
  Check().Tick();
  Steps();
  RunFor(25 * 60 - 2, 2);
  for (const std::string& step : Steps()) ASSERT_EQ(step, "1:poll");
  RunFor(2, 2);
  EXPECT_EQ(Steps(), (StepList{"1:stop", "1:idle"}));
  RunFor(2, 2);
  EXPECT_EQ(Steps(), (StepList{"1:poll"}));
}

TEST_F(ImapCheckTest, AServerWithoutIdleWaitsForTheInterval) {
  log_.noIdle[1] = true;
  Check().SetAccounts({Account(1, 5)});
  Check().Tick();
  EXPECT_EQ(Steps(), (StepList{"1:sync"}));
  RunFor(5 * 60 - 2);
  EXPECT_TRUE(Steps().empty());
  RunFor(2);
  EXPECT_EQ(Steps(), (StepList{"1:sync"}));
}

// However long the server stays away and however often the timer looks,
// one alert; attempts come further and further apart; the first success
// ends the outage, and the next outage is told again.
TEST_F(ImapCheckTest, AnOutageIsToldOnceAndRetriedWithGrowingPauses) {
  log_.serverDown[1] = true;
  Check().SetAccounts({Account(1, 60)});
  Check().Tick();
  EXPECT_EQ(Alerts(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("Work1"), std::string::npos);
  EXPECT_NE(ui().alerts[0].text.find("connection refused"), std::string::npos);
  EXPECT_TRUE(Check().Failing(1));
  Steps();
  std::vector<int64_t> attempts;
  for (int i = 0; i < 3600; ++i) {
    now_ += 2;
    Check().Tick();
    for (const std::string& step : Steps())
      if (step == "1:sync") attempts.push_back(now_);
  }
  EXPECT_EQ(Alerts(), 1u);
  ASSERT_GE(attempts.size(), 5u);
  // 30 s, then doubling, never more than 15 minutes.
  EXPECT_EQ(attempts[0], 1000 + 30);
  EXPECT_EQ(attempts[1] - attempts[0], 60);
  EXPECT_EQ(attempts[2] - attempts[1], 120);
  for (size_t i = 1; i < attempts.size(); ++i) EXPECT_LE(attempts[i] - attempts[i - 1], 15 * 60);
  EXPECT_EQ(attempts.back() - attempts[attempts.size() - 2], 15 * 60);

  log_.serverDown[1] = false;
  now_ = Check().NextSyncAt(1);
  Check().Tick();
  EXPECT_FALSE(Check().Failing(1));
  EXPECT_EQ(Steps(), (StepList{"1:sync", "1:idle"}));
  EXPECT_EQ(Check().NextSyncAt(1), now_ + 60 * 60);

  log_.serverDown[1] = true;
  now_ += 2;
  Check().Tick();  // the poll fails
  EXPECT_EQ(Alerts(), 2u);
  // After the new outage, the pauses start short again.
  EXPECT_EQ(Check().NextSyncAt(1), now_ + 30);
}

TEST_F(ImapCheckTest, AFailureWithoutWordsIsToldAsNoAnswer) {
  log_.serverDown[1] = true;
  log_.failure.clear();
  Check().SetAccounts({Account(1)});
  Check().Tick();
  ASSERT_EQ(Alerts(), 1u);
  EXPECT_NE(ui().alerts[0].text.find(Text(kTextImapNoAnswer)), std::string::npos);
}

TEST_F(ImapCheckTest, RetriesNeverComeLaterThanTheAccountsOwnInterval) {
  log_.serverDown[1] = true;
  Check().SetAccounts({Account(1, 2)});
  for (int i = 0; i < 10; ++i) {
    now_ = Check().NextSyncAt(1);
    Check().Tick();
  }
  EXPECT_EQ(Check().NextSyncAt(1) - now_, 2 * 60);
  EXPECT_EQ(Alerts(), 1u);
}

TEST_F(ImapCheckTest, CheckMailDuringAnOutageTriesAtOnceAndTellsItsOwnFailure) {
  log_.serverDown[1] = true;
  Check().SetAccounts({Account(1)});
  Check().Tick();
  EXPECT_EQ(Alerts(), 1u);
  Steps();
  Check().CheckAll();  // long before the retry is due
  EXPECT_EQ(Steps(), (StepList{"1:sync", "1:drop"}));
  EXPECT_EQ(Alerts(), 2u);
  // The timer's attempts after it stay silent.
  RunFor(3600);
  EXPECT_EQ(Alerts(), 2u);
}

TEST_F(ImapCheckTest, IdleFailuresAreOneOutageNotAnAlertPerPoll) {
  Check().SetAccounts({Account(1)});
  Check().Tick();
  Steps();
  log_.serverDown[1] = true;
  RunFor(2 * 3600);
  EXPECT_EQ(Alerts(), 1u);
  std::vector<std::string> steps = Steps();
  EXPECT_EQ(steps.front(), "1:poll");
  // After the poll failed, only the spaced attempts to sync come.
  size_t polls = std::count(steps.begin(), steps.end(), "1:poll");
  EXPECT_EQ(polls, 1u);
}

TEST_F(ImapCheckTest, ACancelledSyncIsNeitherToldNorRetriedBeforeTheNextTurn) {
  log_.results["1:sync"] = {kNetCancelled};
  Check().SetAccounts({Account(1, 10)});
  Check().Tick();
  EXPECT_EQ(Steps(), (StepList{"1:sync", "1:drop"}));
  EXPECT_EQ(Alerts(), 0u);
  EXPECT_FALSE(Check().Failing(1));
  EXPECT_EQ(Check().NextSyncAt(1), now_ + 600);
}

TEST_F(ImapCheckTest, OneFailingAccountLeavesTheOthersInStep) {
  log_.serverDown[1] = true;
  Check().SetAccounts({Account(1), Account(2)});
  Check().Tick();
  EXPECT_EQ(Steps(), (StepList{"1:sync", "1:drop", "2:sync", "2:idle"}));
  RunFor(4);
  EXPECT_EQ(Steps(), (StepList{"2:poll", "2:poll"}));
}

TEST_F(ImapCheckTest, DisabledAccountsAreLeftAlone) {
  ImapAccount off = Account(2);
  off.enabled = false;
  Check().SetAccounts({Account(1), off});
  Check().Tick();
  Check().CheckAll();
  for (const std::string& step : Steps()) EXPECT_EQ(step.substr(0, 2), "1:");
}

TEST_F(ImapCheckTest, UnchangedAccountsKeepTheirConversationWhenTheListIsSetAgain) {
  Check().SetAccounts({Account(1), Account(2)});
  Check().Tick();
  Steps();
  ImapAccount changed = Account(2);
  changed.host = "127.0.0.1:2";
  Check().SetAccounts({Account(1), changed, Account(3)});
  EXPECT_EQ(log_.made, 4);  // 2 again (changed) and 3
  Check().Tick();
  // Account 1 goes on idling; the changed and the new one sync at once.
  EXPECT_EQ(Steps(), (StepList{"1:poll", "2:sync", "2:idle", "3:sync", "3:idle"}));
  Check().SetAccounts({Account(3)});
  EXPECT_LT(Check().NextSyncAt(1), 0);
}

// A step's network waits let the timer fire and menus be chosen: nothing
// of the schedule may start inside another step, and a changed account
// list waits for the step to end.
TEST_F(ImapCheckTest, NothingStartsInsideARunningStep) {
  bool inner = false;
  // The sync "waits" and the timer fires, Check Mail is chosen and the
  // accounts are changed inside it.
  struct Reentry : ImapAccountWork {
    ImapCheck* check;
    bool* inner;
    int SyncAll() override {
      *inner = true;
      check->Tick();
      check->CheckAll();
      check->SetAccounts({});
      return 1;
    }
    int StartIdle() override { return 0; }
    int PollIdle() override { return 1; }
    int StopIdle() override { return 1; }
    bool Idling() const override { return false; }
    int FetchWhole(Summary*) override { return 1; }
    int AppendSent(std::string_view, bool) override { return 1; }
    bool TakeNewMail() override { return false; }
    void Drop() override {}
    std::string LastFailure() const override { return ""; }
  };
  check_ = std::make_unique<ImapCheck>(
      [&](const ImapAccount&) {
        auto work = std::make_unique<Reentry>();
        work->check = check_.get();
        work->inner = &inner;
        return work;
      },
      [this] { return now_; });
  Check().SetAccounts({Account(1)});
  Check().Tick();
  EXPECT_TRUE(inner);
  // The empty list set inside took effect once the step ended.
  EXPECT_LT(Check().NextSyncAt(1), 0);
}

TEST_F(ImapCheckTest, FetchWholeLeavesIdleAndIdleComesBackAtTheNextTick) {
  Check().SetAccounts({Account(1)});
  Check().Tick();
  Steps();
  EXPECT_EQ(Check().FetchWhole(1, nullptr), 1);
  EXPECT_EQ(Steps(), (StepList{"1:whole"}));
  Check().Tick();
  EXPECT_EQ(Steps(), (StepList{"1:idle"}));
  EXPECT_EQ(Check().FetchWhole(7, nullptr), 0);
}

TEST_F(ImapCheckTest, FetchWholeDuringAnOutageTellsItOnlyOnce) {
  log_.serverDown[1] = true;
  Check().SetAccounts({Account(1)});
  Check().Tick();
  EXPECT_EQ(Alerts(), 1u);
  EXPECT_EQ(Check().FetchWhole(1, nullptr), -1);
  EXPECT_EQ(Check().FetchWhole(1, nullptr), -1);
  EXPECT_EQ(Alerts(), 1u);
}

TEST_F(ImapCheckTest, SentMailIsAppendedAtOnceOrKeptForTheNextSync) {
  Check().SetAccounts({Account(1)});
  Check().Tick();
  Steps();
  EXPECT_EQ(Check().AppendSent(1, "one"), 1);
  EXPECT_EQ(Steps(), (StepList{"1:append one"}));
  Check().Tick();  // IDLE again
  EXPECT_EQ(Steps(), (StepList{"1:idle"}));
  // The server goes away during an append: kept, and the outage told once.
  log_.serverDown[1] = true;
  EXPECT_EQ(Check().AppendSent(1, "two"), 0);
  EXPECT_EQ(Steps(), (StepList{"1:append two", "1:drop"}));
  EXPECT_EQ(Alerts(), 1u);
  EXPECT_TRUE(Check().Failing(1));
  // In the outage nothing waits for the server: straight into the journal.
  EXPECT_EQ(Check().AppendSent(1, "three"), 0);
  EXPECT_EQ(Steps(), (StepList{"1:keep three"}));
  EXPECT_EQ(Alerts(), 1u);
  EXPECT_EQ(Check().AppendSent(9, "four"), 1);
}

TEST_F(ImapCheckTest, SentMailDuringASendWaitsForASyncRightAfter) {
  Check().SetAccounts({Account(1)});
  Check().Tick();
  Steps();
  EXPECT_EQ(Check().AppendSent(1, "one", false), 0);
  Check().SyncSoon(1);
  EXPECT_EQ(Steps(), (StepList{"1:keep one"}));
  EXPECT_EQ(Alerts(), 0u);
  now_ += 2;
  Check().Tick();
  EXPECT_EQ(Steps(), (StepList{"1:stop", "1:sync", "1:idle"}));
  // In an outage the pause holds.
  log_.serverDown[1] = true;
  now_ = Check().NextSyncAt(1);
  Check().Tick();
  int64_t retry = Check().NextSyncAt(1);
  Check().SyncSoon(1);
  EXPECT_EQ(Check().NextSyncAt(1), retry);
}

TEST_F(ImapCheckTest, NewMailIsSignalledOnceByTheStepThatBroughtIt) {
  std::vector<bool> signals;
  Check().SetNewMailListener([&](bool sync) { signals.push_back(sync); });
  log_.bringsMail["1:sync"] = true;
  Check().SetAccounts({Account(1)});
  Check().Tick();
  EXPECT_EQ(signals, (std::vector<bool>{true}));
  log_.bringsMail["1:sync"] = false;
  RunFor(4);
  EXPECT_EQ(signals.size(), 1u);
  log_.bringsMail["1:poll"] = true;
  RunFor(2);
  EXPECT_EQ(signals, (std::vector<bool>{true, false}));
}

TEST(ImapAccountChanged, EveryFieldCounts) {
  ImapAccount base = Account(1);
  EXPECT_FALSE(ImapAccountChanged(base, base));
  std::vector<void (*)(ImapAccount&)> changes = {
      [](ImapAccount& a) { a.name = "x"; },          [](ImapAccount& a) { a.host = "x"; },
      [](ImapAccount& a) { a.user = "x"; },          [](ImapAccount& a) { a.tlsMode = TlsMode::Implicit; },
      [](ImapAccount& a) { a.requireTls = false; },  [](ImapAccount& a) { a.checkMinutes = 3; },
      [](ImapAccount& a) { a.enabled = false; },     [](ImapAccount& a) { a.signIn.method = SignInMethod::OAuth2; },
      [](ImapAccount& a) { a.signIn.provider.clientId = "x"; }, [](ImapAccount& a) { a.sentFolder = "-"; },
  };
  for (auto change : changes) {
    ImapAccount changed = base;
    change(changed);
    EXPECT_TRUE(ImapAccountChanged(base, changed));
  }
}

}  // namespace
