// The schedule with the program's own work against a real Dovecot, while
// another device (Python's imaplib) changes the account: its new mail and
// its marks arrive through IDLE, and mail sent here lands in its Sent folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/imap_account_work.h"
#include "net/imap_check.h"
#include "net/imap_folders.h"
#include "store/summary.h"
#include "store/toc.h"
#include "tests/net/imap_dovecot_fixture.h"

namespace {

class ImapCheckDovecotTest : public ImapDovecotTest {
 protected:
  void TearDown() override {
    check_.reset();  // LOGOUT before the server stops
    ImapDovecotTest::TearDown();
  }
  ImapCheck& Check() {
    if (!check_) check_ = std::make_unique<ImapCheck>(MakeImapAccountWork, [this] { return now_; });
    return *check_;
  }
  Toc* Inbox() {
    for (const MirroredMailbox& mailbox : MirroredMailboxes(account_))
      if (mailbox.IsInbox()) return MirroredToc(mailbox);
    return nullptr;
  }
  // Ticks every tenth of a second (two seconds on the schedule's clock,
  // never reaching the account's interval) until `done`, for at most ten seconds.
  bool TickUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      now_ += 2;
      Check().Tick();
    }
    return done();
  }

  int64_t now_ = 1000;
  std::unique_ptr<ImapCheck> check_;
};

TEST_F(ImapCheckDovecotTest, TheOtherDevicesMailAndMarksArriveThroughIdle) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1)}}}));
  Check().SetAccounts({account_});
  Check().Tick();
  ASSERT_TRUE(ui().alerts.empty()) << ui().alerts.front().text;
  ASSERT_NE(Inbox(), nullptr);
  ASSERT_EQ(Inbox()->summaries.size(), 1u);
  const int64_t synced = now_;

  ASSERT_NE(peer_->Append("INBOX", Message(2)), 0u);
  ASSERT_TRUE(TickUntil([&] { return Inbox() && Inbox()->summaries.size() == 2; }));
  EXPECT_STREQ(Inbox()->summaries[1]->Subject(), "INBOX message 2");

  ASSERT_TRUE(peer_->Store("INBOX", {1}, true, "\\Seen"));
  ASSERT_TRUE(TickUntil([&] { return Inbox()->summaries[0]->status != kStatusUnread; }));
  // Only IDLE brought them: no whole sync came in between.
  EXPECT_LT(now_ - synced, account_.checkMinutes * 60);
  EXPECT_EQ(Check().NextSyncAt(account_.id), synced + account_.checkMinutes * 60);
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(ImapCheckDovecotTest, MailSentThroughTheAccountLandsInItsSentFolderRead) {
  ASSERT_TRUE(StartServer({}));
  Check().SetAccounts({account_});
  Check().Tick();
  EXPECT_EQ(Check().AppendSent(account_.id, "Subject: Sent here\r\nMessage-ID: <sent@example.org>\r\n\r\nHi.\r\n"), 1);
  std::map<uint32_t, std::string> ids = peer_->MessageIds("Sent");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.begin()->second, "<sent@example.org>");
  EXPECT_NE(peer_->Flags("Sent").begin()->second.find("\\Seen"), std::string::npos);
  EXPECT_TRUE(ui().alerts.empty());
}

}  // namespace
