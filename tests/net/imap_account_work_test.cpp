// An IMAP account kept in step by the schedule with the program's own work
// (session and mirror) against a server on 127.0.0.1 that behaves like one:
// news in IDLE reaching the local Inbox, an outage told once, sent mail put
// into the Sent folder or kept in the journal while the server is away.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/settings.h"
#include "net/imap_account.h"
#include "net/imap_account_work.h"
#include "net/imap_check.h"
#include "net/imap_folders.h"
#include "net/imap_journal.h"
#include "net/imap_words.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/net/imap_fake_server.h"
#include "tests/net/script_server.h"
#include "tests/store/store_fixture.h"

namespace {

std::string Mail(const std::string& subject, const std::string& id) {
  return "From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
         "@example.org>\r\nDate: Mon, 4 Jan 2027 10:00:00 +0000\r\n\r\nHello.\r\n";
}

class ImapAccountWorkTest : public StoreTest {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "net_imap_account_work_test";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
    SetPasswordPrompter([](const std::string&, const std::string&, const std::string&, std::string& entered) {
      entered = "secret";
      return 1;
    });
  }
  void TearDown() override {
    // LOGOUT first, so that the server's conversation ends.
    check_.reset();
    server_.reset();
    SetPasswordPrompter(nullptr);
    StoreTest::TearDown();
  }

  ImapAccount Stored(int port) {
    ImapAccount account = ImapFakeServer::AccountOn(port);
    EXPECT_TRUE(StoreImapAccount(account));
    return account;
  }
  ImapCheck& Check() {
    if (!check_) {
      check_ = std::make_unique<ImapCheck>(MakeImapAccountWork, [this] { return now_; });
      check_->SetNewMailListener([this](bool) { ++newMail_; });
    }
    return *check_;
  }
  // The subjects of the account's local Inbox.
  std::vector<std::string> InboxSubjects(const ImapAccount& account) {
    std::vector<std::string> subjects;
    std::optional<MirroredMailbox> inbox = MirroredInbox(account);
    Toc* toc = inbox ? MirroredToc(*inbox) : nullptr;
    if (toc)
      for (Summary* summary : toc->summaries) subjects.push_back(std::string(summary->Subject()));
    return subjects;
  }
  // Ticks (each a step of the fake clock) until `done`, for at most a few seconds.
  bool TickUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      now_ += 2;
      Check().Tick();
    }
    return done();
  }

  ImapFakeServer& Server(ImapFakeServer::Options options = {}) {
    if (!server_) server_ = std::make_unique<ImapFakeServer>(options);
    return *server_;
  }
  // The server goes away (after the conversation's LOGOUT).
  void ServerGone() {
    check_.reset();
    server_.reset();
  }

  int64_t now_ = 1000;
  int newMail_ = 0;
  std::unique_ptr<ImapCheck> check_;
  std::unique_ptr<ImapFakeServer> server_;
};

TEST_F(ImapAccountWorkTest, MailDeliveredDuringIdleReachesTheInboxAtTheNextTick) {
  ImapFakeServer& server = Server();
  server.Deliver("INBOX", Mail("Before", "a1"));
  ImapAccount account = Stored(server.port());
  Check().SetAccounts({account});
  Check().Tick();
  ASSERT_TRUE(ui().alerts.empty()) << ui().alerts.front().text;
  EXPECT_EQ(InboxSubjects(account), (std::vector<std::string>{"Before"}));
  EXPECT_EQ(newMail_, 1);
  ASSERT_TRUE(server.WaitForIdle(5000));
  const int idles = server.Idles();

  server.Deliver("INBOX", Mail("During IDLE", "a2"));
  ASSERT_TRUE(TickUntil([&] { return InboxSubjects(account).size() == 2; }));
  EXPECT_EQ(InboxSubjects(account), (std::vector<std::string>{"Before", "During IDLE"}));
  EXPECT_EQ(newMail_, 2);
  // Back in IDLE on the same conversation.
  EXPECT_TRUE(server.WaitForIdle(5000));
  EXPECT_GT(server.Idles(), idles);
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(ImapAccountWorkTest, AServerThatLeavesDuringIdleIsToldOnceAndSyncedAgainWhenBack) {
  ImapFakeServer::Options options;
  options.connections = 2;
  ImapFakeServer& server = Server(options);
  ImapAccount account = Stored(server.port());
  Check().SetAccounts({account});
  Check().Tick();
  ASSERT_TRUE(server.WaitForIdle(5000));
  server.SayBye();
  ASSERT_TRUE(TickUntil([&] { return Check().Failing(account.id); }));
  EXPECT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("Work"), std::string::npos);
  // More ticks before the retry: silence.
  for (int i = 0; i < 5; ++i) Check().Tick();
  EXPECT_EQ(ui().alerts.size(), 1u);

  server.Deliver("INBOX", Mail("While away", "b1"));
  now_ = Check().NextSyncAt(account.id);
  Check().Tick();
  EXPECT_FALSE(Check().Failing(account.id));
  EXPECT_EQ(InboxSubjects(account), (std::vector<std::string>{"While away"}));
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(ui().alerts.size(), 1u);
}

TEST_F(ImapAccountWorkTest, SentMailGoesToTheSentFolderMarkedRead) {
  ImapFakeServer& server = Server();
  ImapAccount account = Stored(server.port());
  Check().SetAccounts({account});
  Check().Tick();
  // Bare line feeds, as a message may be held locally.
  EXPECT_EQ(Check().AppendSent(account.id, "Subject: Sent\nMessage-ID: <s1@example.org>\n\nHi.\n"), 1);
  std::vector<ImapFakeServer::Message> sent = server.Messages("Sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "Subject: Sent\r\nMessage-ID: <s1@example.org>\r\n\r\nHi.\r\n");
  EXPECT_NE(sent[0].flags.find("\\Seen"), std::string::npos);
  EXPECT_TRUE(ImapJournal(ImapJournal::PathFor(account.id)).Pending().empty());
}

TEST_F(ImapAccountWorkTest, AnAccountNotSyncedYetFindsItsSentFolderFirst) {
  ImapFakeServer& server = Server();
  ImapAccount account = Stored(server.port());
  Check().SetAccounts({account});
  EXPECT_EQ(Check().AppendSent(account.id, "Subject: First\r\n\r\nHi.\r\n"), 1);
  EXPECT_EQ(server.Messages("Sent").size(), 1u);
}

TEST_F(ImapAccountWorkTest, AServerThatKeepsSentMailItselfGetsNoCopy) {
  ImapFakeServer::Options options;
  options.gmail = true;
  ImapFakeServer& server = Server(options);
  ImapAccount account = Stored(server.port());
  Check().SetAccounts({account});
  Check().Tick();
  EXPECT_EQ(Check().AppendSent(account.id, "Subject: Sent\r\n\r\nHi.\r\n"), 1);
  EXPECT_TRUE(server.Messages("Sent").empty());
}

TEST_F(ImapAccountWorkTest, SentMailWaitsInTheJournalWhileTheServerIsAway) {
  ImapAccount account = Stored(Server().port());
  Check().SetAccounts({account});
  Check().Tick();
  ServerGone();
  ASSERT_TRUE(ui().alerts.empty());
  const std::string text = "Subject: Later\r\nMessage-ID: <l1@example.org>\r\n\r\nHi.\r\n";
  Check().SetAccounts({account});
  EXPECT_EQ(Check().AppendSent(account.id, text), 0);
  EXPECT_EQ(ui().alerts.size(), 1u);  // the outage, once
  std::vector<ImapChange> pending = ImapJournal(ImapJournal::PathFor(account.id)).Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, ImapChange::Kind::Append);
  EXPECT_EQ(pending[0].folder, "Sent");
  EXPECT_EQ(pending[0].flagsAdded, kImapSeen);
  EXPECT_EQ(pending[0].messageIds, (std::vector<std::string>{"<l1@example.org>"}));
  EXPECT_EQ(ReadWholeFile(pending[0].file), text);
  // A second one during the outage goes straight to the journal, silently.
  EXPECT_EQ(Check().AppendSent(account.id, text), 0);
  EXPECT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ImapJournal(ImapJournal::PathFor(account.id)).Pending().size(), 2u);

  // The server is back: the retry's sync replays both into Sent, and the
  // kept texts go with their entries.
  ImapFakeServer::Options back;
  back.port = std::stoi(account.host.substr(account.host.rfind(':') + 1));
  ImapFakeServer& server = Server(back);
  ASSERT_EQ(server.port(), back.port);
  now_ = Check().NextSyncAt(account.id);
  Check().Tick();
  EXPECT_FALSE(Check().Failing(account.id));
  std::vector<ImapFakeServer::Message> sent = server.Messages("Sent");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, text);
  EXPECT_NE(sent[0].flags.find("\\Seen"), std::string::npos);
  EXPECT_TRUE(ImapJournal(ImapJournal::PathFor(account.id)).Pending().empty());
  EXPECT_FALSE(std::filesystem::exists(pending[0].file));
  EXPECT_EQ(ui().alerts.size(), 1u);
}

// Skip Big Messages: the first bytes come with the sync, the whole text
// when the user opens the message (the store's completePartial).
TEST_F(ImapAccountWorkTest, ABigMessageComesWholeWhenOpened) {
  SetSettingNumber(kSwitchSkipBigMessages, 1);
  SetSettingLong(kSettingBigMessageThreshold, 1000);
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "Line " + std::to_string(i) + " of a long message.\r\n";
  body += "The very end.\r\n";
  Server().Deliver("INBOX", Mail("Big", "g1") + body);
  ImapAccount account = Stored(Server().port());
  Check().SetAccounts({account});
  Check().Tick();
  std::optional<MirroredMailbox> inbox = MirroredInbox(account);
  ASSERT_TRUE(inbox);
  const std::string path = MirroredMailboxPath(*inbox);
  ASSERT_EQ(ReadWholeFile(path).find("The very end."), std::string::npos);
  Toc* toc = MirroredToc(*inbox);
  ASSERT_TRUE(toc && toc->summaries.size() == 1);
  EXPECT_EQ(Check().FetchWhole(account.id, toc->summaries[0]), 1);
  EXPECT_NE(ReadWholeFile(path).find("The very end."), std::string::npos);
  EXPECT_TRUE(ui().alerts.empty());
  // Back in IDLE after it.
  Check().Tick();
  EXPECT_TRUE(Server().WaitForIdle(5000));
}

// With the server gone, a new run opens the account's mailboxes as they
// were, and nothing waits for the server before the first tick.
TEST_F(ImapAccountWorkTest, TheMailboxesOpenWithTheServerAway) {
  Server().Deliver("INBOX", Mail("Kept", "k1"));
  ImapAccount account = Stored(Server().port());
  Check().SetAccounts({account});
  Check().Tick();
  ServerGone();
  DestroyAllTocs();
  auto started = std::chrono::steady_clock::now();
  Check().SetAccounts({account});
  EXPECT_EQ(InboxSubjects(account), (std::vector<std::string>{"Kept"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(ui().alerts.empty());
}

}  // namespace
