// The IMAP accounts in the running program: nothing connects at start, the
// timer brings the first sync once the main window is there, Check Mail
// includes every account after the POP check (and does without a POP
// account when there are IMAP ones), and sent mail reaches the account's
// Sent folder through the hook the sending side calls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "net/imap_account.h"
#include "net/imap_folders.h"
#include "net/imap_hooks.h"
#include "net/imap_program_check.h"
#include "net/imap_sync_state.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "tests/net/imap_fake_server.h"
#include "tests/store/store_fixture.h"

namespace {

class ImapProgramCheckTest : public StoreTest {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "net_imap_program_check_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
    savedFrame_ = Frame().hooks;
    savedStore_ = StoreHooks();
    savedImap_ = ImapHooksInUse();
    SetPasswordPrompter([](const std::string&, const std::string&, const std::string&, std::string& entered) {
      entered = "secret";
      return 1;
    });
    Frame().hooks.checkMail = [this](bool automatic) { popChecks_.push_back(automatic); };
    InstallImapChecks();
  }
  void TearDown() override {
    // The quit path ends the conversations before the server goes.
    if (Frame().hooks.unloadMailboxes) Frame().hooks.unloadMailboxes();
    server_.reset();
    Frame().hooks = savedFrame_;
    StoreHooks() = savedStore_;
    ImapHooksInUse() = savedImap_;
    SetPasswordPrompter(nullptr);
    StoreTest::TearDown();
  }

  ImapAccount Stored() {
    server_ = std::make_unique<ImapFakeServer>();
    ImapAccount account = ImapFakeServer::AccountOn(server_->port());
    EXPECT_TRUE(StoreImapAccount(account));
    return account;
  }
  // Lets the event loop run until `done`, for at most `ms`.
  static bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(10);
    }
    return done();
  }
  static bool InboxMirrored(const ImapAccount& account) { return MirroredInbox(account).has_value(); }

  std::vector<bool> popChecks_;
  std::unique_ptr<ImapFakeServer> server_;
  FrameHooks savedFrame_;
  StoreHookTable savedStore_;
  ImapHooks savedImap_;
};

TEST_F(ImapProgramCheckTest, NothingConnectsAtStartAndTheTimerBringsTheFirstSync) {
  ImapAccount account = Stored();
  server_->Deliver("INBOX", "Subject: One\r\n\r\nHi.\r\n");
  SetSettingNumber(kSwitchAlert, 1);
  Frame().hooks.recover();
  EXPECT_EQ(server_->Connections(), 0);
  // No main window yet: the timer waits for it.
  QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(server_->Connections(), 0);
  MainWindow window;
  ASSERT_TRUE(RunUntil([&] { return server_->Idles() > 0; }));
  EXPECT_TRUE(InboxMirrored(account));
  EXPECT_EQ(server_->Connections(), 1);
  // The mail it brought is told as POP mail is, once.
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, Text(kTextNewMail));
  EXPECT_TRUE(ui().alerts[0].information);
}

TEST_F(ImapProgramCheckTest, OfflineTheTimerLeavesTheServersAloneAndSentMailWaits) {
  ImapAccount account = Stored();
  Frame().hooks.recover();
  Frame().hooks.checkMail(false);
  ASSERT_EQ(server_->Connections(), 1);
  ASSERT_TRUE(server_->WaitForIdle(5000));
  SetSettingNumber(kSettingOffline, 1);
  MainWindow window;
  server_->Deliver("INBOX", "Subject: Unheard\r\n\r\nHi.\r\n");
  const size_t commands = server_->Commands().size();
  // Longer than a turn of the timer: IDLE is not even looked at.
  RunUntil([] { return false; }, 3000);
  EXPECT_EQ(server_->Commands().size(), commands);
  ImapHooksInUse().sentThroughAccount(account, "Subject: Sent\r\n\r\nHi.\r\n");
  EXPECT_TRUE(server_->Messages("Sent").empty());
  EXPECT_EQ(server_->Commands().size(), commands);
  // Back online, the user's Check Mail brings both.
  SetSettingNumber(kSettingOffline, 0);
  Frame().hooks.checkMail(false);
  EXPECT_EQ(server_->Messages("Sent").size(), 1u);
  EXPECT_EQ(server_->Connections(), 1);
}

TEST_F(ImapProgramCheckTest, CheckMailWithOnlyImapAccountsLeavesOutThePopCheck) {
  ImapAccount account = Stored();
  Frame().hooks.recover();
  Frame().hooks.checkMail(false);
  EXPECT_TRUE(popChecks_.empty());
  EXPECT_TRUE(InboxMirrored(account));
  EXPECT_EQ(server_->Connections(), 1);
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(ImapProgramCheckTest, CheckMailChecksThePopAccountFirstAndTheAutomaticCheckOnlyIt) {
  SetSettingText(kSettingPopAccount, "me@pop.example.org");
  ImapAccount account = Stored();
  Frame().hooks.recover();
  Frame().hooks.checkMail(true);
  EXPECT_EQ(popChecks_, (std::vector<bool>{true}));
  EXPECT_EQ(server_->Connections(), 0);
  Frame().hooks.checkMail(false);
  EXPECT_EQ(popChecks_, (std::vector<bool>{true, false}));
  EXPECT_EQ(server_->Connections(), 1);
  EXPECT_TRUE(InboxMirrored(account));
}

TEST_F(ImapProgramCheckTest, CheckMailWithoutAnyAccountIsThePopCheckAsBefore) {
  Frame().hooks.recover();
  Frame().hooks.checkMail(false);
  EXPECT_EQ(popChecks_, (std::vector<bool>{false}));
}

TEST_F(ImapProgramCheckTest, SentMailReachesTheAccountsSentFolder) {
  ImapAccount account = Stored();
  Frame().hooks.recover();
  Frame().hooks.checkMail(false);
  ASSERT_TRUE(ImapHooksInUse().sentThroughAccount);
  ImapHooksInUse().sentThroughAccount(account, "Subject: Sent\r\n\r\nHi.\r\n");
  std::vector<ImapFakeServer::Message> sent = server_->Messages("Sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "Subject: Sent\r\n\r\nHi.\r\n");
}

// A sync killed after it appended a message but before its UID was
// recorded: the next start cuts the message off (it is fetched again).
TEST_F(ImapProgramCheckTest, TheStartCutsOffWhatACutShortSyncLeftPastItsMark) {
  ImapAccount account = Stored();
  server_->Deliver("INBOX", "Subject: One\r\n\r\nHi.\r\n");
  Frame().hooks.recover();
  Frame().hooks.checkMail(false);
  Frame().hooks.unloadMailboxes();  // the program quits
  DestroyAllTocs();
  std::optional<MirroredMailbox> inbox = MirroredInbox(account);
  ASSERT_TRUE(inbox);
  const std::string path = MirroredMailboxPath(*inbox);
  const std::string whole = ReadWholeFile(path);
  ASSERT_NE(whole.find("Subject: One"), std::string::npos);
  ImapSyncState state;
  ASSERT_TRUE(LoadSyncState(SyncStatePath(*inbox), state));
  state.openMark = static_cast<int64_t>(whole.size());
  ASSERT_TRUE(SaveSyncState(SyncStatePath(*inbox), state));
  WriteWholeFile(path, whole + Separator(2027, 1, 4) + "Subject: Two\r\n\r\nStored without its UID.\r\n");

  Frame().hooks.recover();  // the next start
  EXPECT_EQ(ReadWholeFile(path), whole);
  ASSERT_TRUE(LoadSyncState(SyncStatePath(*inbox), state));
  EXPECT_EQ(state.openMark, -1);
  EXPECT_EQ(server_->Connections(), 1);  // recovery needs no server
}

TEST_F(ImapProgramCheckTest, TheStoreHooksForMirroredMailAreInstalledAtStart) {
  Frame().hooks.recover();
  EXPECT_TRUE(StoreHooks().completePartial);
  EXPECT_TRUE(StoreHooks().marksChanged);
  EXPECT_TRUE(StoreHooks().messagesTransferred);
  EXPECT_TRUE(StoreHooks().trashFor);
  // A message of no account opens as it is, without a word to any server.
  Summary summary;
  EXPECT_FALSE(StoreHooks().completePartial(&summary));
}

}  // namespace
