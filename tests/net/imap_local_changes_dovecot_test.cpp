// The user's changes to mirrored mail, recorded through the store's hooks
// as the program records them, reaching a real Dovecot at the next sync:
// messages filed on before the server took their first move end on the
// server once, where the user put them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "net/imap_folders.h"
#include "net/imap_journal.h"
#include "net/imap_local_changes.h"
#include "net/imap_mirror.h"
#include "net/imap_session.h"
#include "store/mailbox_ops.h"
#include "store/store_hooks.h"
#include "store/toc.h"
#include "tests/net/imap_dovecot_fixture.h"

namespace {

class LocalChangesDovecotTest : public ImapDovecotTest {
 protected:
  void SetUp() override {
    ImapDovecotTest::SetUp();
    if (!IsSkipped()) changes_.Install(StoreHooks());
  }
  void TearDown() override {
    StoreHooks() = StoreHookTable{};
    DestroyAllTocs();
    ImapDovecotTest::TearDown();
  }
  int SyncNow() {
    changes_.Flush();
    ImapSession session(account_);
    ImapMirror mirror(account_, session);
    int result = mirror.SyncAccount();
    session.Close();
    return result;
  }
  Toc* Mailbox(const std::string& serverName) {
    for (const MirroredMailbox& mailbox : MirroredMailboxes(account_))
      if (mailbox.serverName == serverName) return MirroredToc(mailbox);
    return nullptr;
  }
  // Moves the message of `uid` (0: the one no server holds yet) as the
  // Transfer menu does.
  bool Move(const std::string& from, uint32_t uid, const std::string& to) {
    Toc* source = Mailbox(from);
    Toc* target = Mailbox(to);
    if (!source || !target) return false;
    for (Summary* summary : source->summaries)
      if (summary->serverUid == uid) return TransferMessagesTo(source, kTransferMove, summary, target) == 1;
    return false;
  }
  // Each local message of the mailbox by its Message-ID's number, with
  // whether it holds the UID the server gives that message.
  std::map<std::string, bool> Linked(const std::string& folder) {
    std::map<uint32_t, std::string> server = peer_->MessageIds(folder);
    std::map<std::string, bool> linked;
    if (Toc* toc = Mailbox(folder))
      for (Summary* summary : toc->summaries) {
        auto held = server.find(summary->serverUid);
        linked[summary->Subject()] = held != server.end() && held->second == StoredMessageId(summary);
      }
    return linked;
  }

  ImapLocalChanges changes_;
};

TEST_F(LocalChangesDovecotTest, MessagesFiledOnBeforeTheServerTookThemEndThereOnce) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2), Message(3), Message(4)}}, {"Work", {}}, {"Old", {}}}));
  ASSERT_EQ(SyncNow(), 1);
  ASSERT_EQ(Mailbox("INBOX")->summaries.size(), 4u);
  // Between two syncs: 1 into Work and on into Old; 2 into Work and back;
  // 3 into Work, then deleted; 4 into Work and out of the account.
  for (uint32_t uid : {1u, 2u, 3u, 4u}) ASSERT_TRUE(Move("INBOX", uid, "Work"));
  ASSERT_TRUE(Move("Work", 0, "Old"));
  ASSERT_TRUE(Move("Work", 0, "INBOX"));
  ASSERT_EQ(DeleteMessages(Mailbox("Work"), Mailbox("Work")->summaries.front()), 1);
  ASSERT_EQ(TransferMessagesTo(Mailbox("Work"), kTransferMove, Mailbox("Work")->summaries.front(),
                               SystemMailbox(kMailboxIn)),
            1);
  ASSERT_EQ(SyncNow(), 1) << (AlertTexts().empty() ? "" : AlertTexts().front());

  const std::map<std::string, std::map<std::string, bool>> expected = {
      {"INBOX", {{"INBOX message 2", true}}},
      {"Work", {}},
      {"Old", {{"INBOX message 1", true}}},
      {"Trash", {{"INBOX message 3", true}, {"INBOX message 4", true}}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& [folder, messages] : expected) {
      EXPECT_EQ(Linked(folder), messages) << folder << ", sync " << round + 2;
      EXPECT_EQ(peer_->MessageIds(folder).size(), messages.size()) << folder << ", sync " << round + 2;
    }
    EXPECT_TRUE(ImapJournal(ImapJournal::PathFor(account_.id)).Pending().empty());
    ASSERT_EQ(SyncNow(), 1);  // and nothing more comes of it
  }
  // The one moved out is the local mailbox's alone.
  ASSERT_EQ(SystemMailbox(kMailboxIn)->summaries.size(), 1u);
  EXPECT_STREQ(SystemMailbox(kMailboxIn)->summaries[0]->Subject(), "INBOX message 4");
}

}  // namespace
