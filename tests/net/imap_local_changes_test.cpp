#include "net/imap_local_changes.h"

#include <unistd.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "net/imap_account.h"
#include "net/imap_sync_state.h"
#include "net/imap_words.h"
#include "store/mailbox_ops.h"
#include "store/store_hooks.h"
#include "store/toc.h"
#include "tests/store/store_fixture.h"
#include "tests/net/stored_imap_account.h"

namespace {

ImapFolder Folder(const std::string& name, const std::string& specialUse = "") {
  ImapFolder folder;
  folder.name = folder.shownName = name;
  folder.delimiter = '/';
  folder.specialUse = specialUse;
  return folder;
}

// Two accounts: "Work" (INBOX, Archive and a Trash) and "Home" (INBOX
// only: no Trash), a local mailbox, and the recorder in the store hooks.
class ImapLocalChangesTest : public StoreTest {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "imap_local_changes_test";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
    work_ = MakeAccount("Work", {Folder("INBOX"), Folder("Archive"), Folder("Trash", "\\Trash")}, 77);
    home_ = MakeAccount("Home", {Folder("INBOX")}, 5);
    MakeMailbox("Local", "LOCAL.MBX", "");
    local_ = FindMailbox(dir_, "Local", false);
    ASSERT_NE(local_, nullptr);
    changes_.Install(StoreHooks());
  }
  void TearDown() override {
    StoreHooks() = StoreHookTable{};
    StoreTest::TearDown();
  }

  ImapAccount MakeAccount(const std::string& name, const std::vector<ImapFolder>& folders, uint32_t uidValidity) {
    ImapAccount account = StoredImapAccount(name, name + "@example.org");
    EXPECT_GT(account.id, 0);
    EXPECT_EQ(MirrorFolderList(account, folders), static_cast<int>(folders.size()));
    for (const MirroredMailbox& mailbox : MirroredMailboxes(account)) {
      ImapSyncState state;
      state.uidValidity = uidValidity;
      EXPECT_TRUE(SaveSyncState(SyncStatePath(mailbox), state));
    }
    return account;
  }
  Toc* Mailbox(const ImapAccount& account, const std::string& serverName) {
    for (const MirroredMailbox& mailbox : MirroredMailboxes(account))
      if (mailbox.serverName == serverName) return MirroredToc(mailbox);
    ADD_FAILURE() << serverName << " is not mirrored";
    return nullptr;
  }
  static std::string Text(const std::string& subject) {
    return "From: a@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\nHello\r\n";
  }
  // A message as a sync stores it: with its UID (0: local only).
  static Summary* Add(Toc* toc, const std::string& subject, uint32_t uid, int status = kStatusUnread) {
    Summary* summary = AppendMessage(toc, Text(subject), 1000);
    EXPECT_NE(summary, nullptr);
    summary->serverUid = uid;
    SetMarksFromServer(summary, status, kPriorityNormal);
    EXPECT_EQ(WriteToc(toc, false), 1);
    return summary;
  }
  std::vector<ImapChange> Journal(const ImapAccount& account) {
    changes_.Flush();
    return ImapJournal(ImapJournal::PathFor(account.id)).Pending();
  }

  ImapLocalChanges changes_;
  ImapAccount work_, home_;
  Toc* local_ = nullptr;
};

// Marks become SetFlags entries: one per mailbox and change, whatever the
// number of messages, with the net change of each message; mail no server
// holds records nothing.
TEST_F(ImapLocalChangesTest, MarksBecomeFlagEntriesPerChange) {
  Toc* inbox = Mailbox(work_, "INBOX");
  ASSERT_NE(inbox, nullptr);
  Summary* a = Add(inbox, "a", 11);
  Summary* b = Add(inbox, "b", 12);
  Summary* c = Add(inbox, "c", 13);
  Summary* d = Add(inbox, "d", 14, kStatusRead);
  Summary* e = Add(inbox, "e", 15);
  Summary* unlinked = Add(inbox, "f", 0);
  Summary* elsewhere = Add(local_, "g", 16);  // a UID, but not in a mirrored mailbox
  for (Summary* s : {c, b, a, unlinked, elsewhere}) SetStatus(s, kStatusRead);
  SetStatus(d, kStatusReplied);
  SetPriority(d, kPriorityHighest);
  SetStatus(e, kStatusRead);  // and back: no change at all
  SetStatus(e, kStatusUnread);
  std::vector<ImapChange> journal = Journal(work_);
  ASSERT_EQ(journal.size(), 2u);
  for (const ImapChange& change : journal) {
    EXPECT_EQ(change.kind, ImapChange::Kind::SetFlags);
    EXPECT_EQ(change.folder, "INBOX");
    EXPECT_EQ(change.uidValidity, 77u);
    EXPECT_EQ(change.flagsRemoved, 0);
  }
  EXPECT_EQ(journal[0].flagsAdded, kImapSeen);
  EXPECT_EQ(journal[0].uids, (std::vector<uint32_t>{11, 12, 13}));
  EXPECT_EQ(journal[1].flagsAdded, kImapAnswered | kImapFlagged);
  EXPECT_EQ(journal[1].uids, std::vector<uint32_t>{14});
  EXPECT_TRUE(Journal(home_).empty());

  // Taken off again, recorded at the next turn of the event loop.
  SetPriority(d, kPriorityNormal);
  SetStatus(a, kStatusUnread);
  QCoreApplication::processEvents();
  journal = ImapJournal(ImapJournal::PathFor(work_.id)).Pending();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[2].flagsRemoved, kImapSeen);
  EXPECT_EQ(journal[2].uids, std::vector<uint32_t>{11});
  EXPECT_EQ(journal[3].flagsRemoved, kImapFlagged);
  EXPECT_EQ(journal[3].uids, std::vector<uint32_t>{14});
  // What the server gave is not sent back.
  SetMarksFromServer(b, kStatusUnread, kPriorityHighest);
  EXPECT_EQ(Journal(work_).size(), 4u);
}

// Each way a message leaves or enters an account's mailbox is the entry
// that does the same on its server.
TEST_F(ImapLocalChangesTest, EachTransferIsRecordedAsItsServerChange) {
  Toc* inbox = Mailbox(work_, "INBOX");
  Toc* archive = Mailbox(work_, "Archive");
  Toc* trash = Mailbox(work_, "Trash");
  Toc* homeInbox = Mailbox(home_, "INBOX");
  ASSERT_TRUE(inbox && archive && trash && homeInbox);
  Summary* a = Add(inbox, "a", 21);
  Summary* b = Add(inbox, "b", 22, kStatusRead);
  Summary* c = Add(inbox, "c", 23);
  Summary* d = Add(inbox, "d", 24);
  Summary* e = Add(inbox, "e", 25);
  Summary* f = Add(inbox, "f", 0);  // stored here only
  Summary* g = Add(inbox, "g", 26);
  Summary* h = Add(inbox, "h", 27);
  Summary* fromLocal = Add(local_, "local", 0, kStatusReplied);
  Summary* homeMessage = Add(homeInbox, "home", 9);

  // The marks the user made first stay before what came after them.
  SetStatus(a, kStatusRead);
  b->selected = a->selected = true;
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferMove, nullptr, archive), 1);
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferCopy, c, archive), 1);
  ASSERT_EQ(DeleteMessages(inbox, d), 1);  // into the account's Trash
  EXPECT_EQ(trash->summaries.size(), 1u);
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferMove, e, local_), 1);
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferCopy, g, local_), 1);  // the server keeps it: nothing
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferMove, f, archive), 1);
  ASSERT_EQ(TransferMessagesTo(local_, kTransferMove, fromLocal, inbox), 1);
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferMove, h, homeInbox), 1);
  trash->summaries[0]->serverUid = 31;  // as the next sync links it
  ASSERT_EQ(DeleteMessages(trash, trash->summaries[0]), 1);  // within the Trash: for good
  EXPECT_TRUE(trash->summaries.empty());

  std::vector<ImapChange> journal = Journal(work_);
  using Kind = ImapChange::Kind;
  ASSERT_EQ(journal.size(), 9u);
  EXPECT_EQ(journal[0].kind, Kind::SetFlags);
  EXPECT_EQ(journal[0].uids, std::vector<uint32_t>{21});
  const struct {
    Kind kind;
    std::string folder, target;
    std::vector<uint32_t> uids;
    std::vector<std::string> ids;
  } expected[] = {
      {Kind::Move, "INBOX", "Archive", {21, 22}, {"<a@example.org>", "<b@example.org>"}},
      {Kind::Copy, "INBOX", "Archive", {23}, {"<c@example.org>"}},
      {Kind::Delete, "INBOX", "", {24}, {"<d@example.org>"}},
      {Kind::Delete, "INBOX", "", {25}, {"<e@example.org>"}},
      {Kind::Append, "Archive", "", {}, {"<f@example.org>"}},
      {Kind::Append, "INBOX", "", {}, {"<local@example.org>"}},
      {Kind::Delete, "INBOX", "", {27}, {"<h@example.org>"}},
      {Kind::Delete, "Trash", "", {31}, {"<d@example.org>"}},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ImapChange& change = journal[i + 1];
    SCOPED_TRACE(i);
    EXPECT_EQ(change.kind, expected[i].kind);
    EXPECT_EQ(change.folder, expected[i].folder);
    EXPECT_EQ(change.target, expected[i].target);
    if (change.kind == Kind::Append) {
      EXPECT_EQ(change.uidValidity, 0u);
      EXPECT_EQ(change.messageIds, expected[i].ids);
      EXPECT_TRUE(change.uids.empty());
    } else {
      EXPECT_EQ(change.uidValidity, 77u);
      EXPECT_EQ(change.uids, expected[i].uids);
      EXPECT_EQ(change.messageIds, expected[i].ids);
    }
  }
  // An append carries the text as it goes to the server and its marks.
  EXPECT_EQ(ReadWholeFile(journal[5].file), Text("f"));
  EXPECT_EQ(journal[5].flagsAdded, 0);
  EXPECT_EQ(ReadWholeFile(journal[6].file), Text("local"));
  EXPECT_EQ(journal[6].flagsAdded, kImapSeen | kImapAnswered);

  // The other account got the message moved into it.
  std::vector<ImapChange> home = Journal(home_);
  ASSERT_EQ(home.size(), 1u);
  EXPECT_EQ(home[0].kind, Kind::Append);
  EXPECT_EQ(home[0].folder, "INBOX");
  EXPECT_EQ(ReadWholeFile(home[0].file), Text("h"));
  // Moved out of Home (no Trash of its own): into the Trash, deleted there.
  ASSERT_EQ(DeleteMessages(homeInbox, homeMessage), 1);
  EXPECT_EQ(SystemMailbox(kMailboxTrash)->summaries.size(), 1u);
  home = Journal(home_);
  ASSERT_EQ(home.size(), 2u);
  EXPECT_EQ(home[1].kind, Kind::Delete);
  EXPECT_EQ(home[1].uids, std::vector<uint32_t>{9});
  EXPECT_EQ(home[1].uidValidity, 5u);
  EXPECT_TRUE(ui().alerts.empty());
}

// A message moved on before the server took the change that brought it
// (it has no UID yet) makes that change take it where it went, so that the
// server ends with one copy where the user has it: never a second one
// appended, and a message back where it came from is its server message again.
TEST_F(ImapLocalChangesTest, MessagesMovedOnFollowTheirPendingChange) {
  Toc* inbox = Mailbox(work_, "INBOX");
  Toc* archive = Mailbox(work_, "Archive");
  ASSERT_TRUE(inbox && archive);
  for (auto [subject, uid] : {std::pair{"a", 21u}, {"b", 22u}, {"c", 23u}, {"x", 24u}, {"y", 25u}}) Add(inbox, subject, uid);
  Summary* local = Add(local_, "l", 0);
  auto in = [](Toc* toc, const std::string& subject) -> Summary* {
    for (Summary* s : toc->summaries)
      if (subject == s->Subject()) return s;
    ADD_FAILURE() << subject;
    return nullptr;
  };
  for (const char* subject : {"a", "b", "c"}) in(inbox, subject)->selected = true;
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferMove, nullptr, archive), 1);
  ASSERT_EQ(TransferMessagesTo(archive, kTransferMove, in(archive, "a"), inbox), 1);  // back
  ASSERT_EQ(DeleteMessages(archive, in(archive, "b")), 1);                           // into the Trash
  ASSERT_EQ(TransferMessagesTo(archive, kTransferMove, in(archive, "c"), local_), 1);  // out of the account
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferMove, in(inbox, "x"), archive), 1);
  ASSERT_EQ(TransferMessagesTo(archive, kTransferMove, in(archive, "x"), inbox), 1);  // back, alone
  ASSERT_EQ(TransferMessagesTo(local_, kTransferMove, local, inbox), 1);
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferMove, in(inbox, "l"), archive), 1);
  ASSERT_EQ(TransferMessagesTo(archive, kTransferMove, in(archive, "l"), local_), 1);
  ASSERT_EQ(TransferMessagesTo(inbox, kTransferCopy, in(inbox, "y"), archive), 1);
  ASSERT_EQ(TransferMessagesTo(archive, kTransferMove, in(archive, "y"), local_), 1);

  using Kind = ImapChange::Kind;
  std::vector<ImapChange> journal = Journal(work_);
  ASSERT_EQ(journal.size(), 5u);
  const struct {
    Kind kind;
    std::string folder, target;
    std::vector<uint32_t> uids;
  } expected[] = {
      {Kind::Delete, "INBOX", "", {23}},     // c: moved, then out of the account
      {Kind::Move, "INBOX", "Trash", {22}},  // b: moved, then deleted
      {Kind::SetFlags, "INBOX", "", {24}},   // x: moved and back: nothing
      {Kind::Append, "Trash", "", {}},       // l: brought in, filed, taken out again
      {Kind::Copy, "INBOX", "Trash", {25}},  // y: copied, the copy taken out
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(journal[i].kind, expected[i].kind);
    EXPECT_EQ(journal[i].folder, expected[i].folder);
    EXPECT_EQ(journal[i].target, expected[i].target);
    EXPECT_EQ(journal[i].uids, expected[i].uids);
  }
  EXPECT_EQ(journal[2].flagsAdded | journal[2].flagsRemoved, 0);
  // Back where they came from, they are the server's messages again.
  EXPECT_EQ(in(inbox, "a")->serverUid, 21u);
  EXPECT_EQ(in(inbox, "x")->serverUid, 24u);
  DestroyAllTocs();
  inbox = Mailbox(work_, "INBOX");
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(in(inbox, "a")->serverUid, 21u);
  EXPECT_TRUE(ui().alerts.empty());
}

// Delete in an account goes to its Trash; the Trash itself deletes for
// good; an account without one, and mail of no account, use the Trash.
TEST_F(ImapLocalChangesTest, TrashForIsTheAccountsOwn) {
  Toc* inbox = Mailbox(work_, "INBOX");
  Toc* trash = Mailbox(work_, "Trash");
  ASSERT_TRUE(inbox && trash);
  EXPECT_EQ(changes_.TrashFor(inbox), trash);
  EXPECT_EQ(changes_.TrashFor(trash), trash);
  EXPECT_TRUE(IsTrashMailbox(trash));
  EXPECT_FALSE(IsTrashMailbox(inbox));
  EXPECT_EQ(changes_.TrashFor(Mailbox(home_, "INBOX")), nullptr);
  EXPECT_EQ(changes_.TrashFor(local_), nullptr);
  EXPECT_EQ(changes_.TrashFor(SystemMailbox(kMailboxIn)), nullptr);
}

// Message-IDs are read from the header as stored: any letter case, folded,
// never from the body or another field.
TEST_F(ImapLocalChangesTest, StoredMessageIdReadsTheHeader) {
  const struct {
    const char* text;
    const char* id;
  } cases[] = {
      {"Message-ID: <a@x>\r\n\r\n", "<a@x>"},
      {"Subject: s\r\nmessage-id:\r\n  <folded@x>\r\nTo: b@x\r\n\r\n", "<folded@x>"},
      {"Resent-Message-ID: <r@x>\r\n\r\nMessage-ID: <body@x>\r\n", ""},
      {"Subject: none\r\n\r\n", ""},
      {"Message-ID: <lf@x>\n\n", "<lf@x>"},
  };
  for (const auto& c : cases) {
    Summary* summary = AppendMessage(local_, c.text, 1000);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(StoredMessageId(summary), c.id) << c.text;
  }
  EXPECT_EQ(StoredMessageId(nullptr), "");
}

}  // namespace
