// An IMAP account mirrored from a real Dovecot into the program's own
// mailboxes, in step with another device (Python's imaplib) changing the
// same mail: the first sync of several folders, flags and expunges both
// ways, moves, APPENDs into the account, a resync with nothing changed,
// changes made offline and a folder made anew (UIDVALIDITY changed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "net/imap_folders.h"
#include "net/imap_journal.h"
#include "net/imap_local_changes.h"
#include "net/imap_mirror.h"
#include "net/imap_session.h"
#include "net/imap_sync_state.h"
#include "net/imap_words.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/mailbox_ops.h"
#include "store/store_hooks.h"
#include "store/summary.h"
#include "store/toc.h"
#include "store/toc_file.h"
#include "tests/net/imap_dovecot_fixture.h"
#include "tests/net/script_server.h"
#include "tests/net/tap_relay.h"

namespace {

class ImapMirrorDovecotTest : public ImapDovecotTest {
 protected:
  void SetUp() override {
    ImapDovecotTest::SetUp();
    if (IsSkipped()) return;
    localChanges_ = std::make_unique<ImapLocalChanges>();
    localChanges_->Install(StoreHooks());
    InstallImapFolderHooks();
  }
  void TearDown() override {
    StoreHooks() = StoreHookTable{};
    localChanges_.reset();
    DestroyAllTocs();
    ImapDovecotTest::TearDown();
  }
  // One whole sync of the account in a conversation of its own, as a check
  // does (from a timer: the marks gathered at the last turn of the event
  // loop are in the journal by then).
  int Sync() {
    if (localChanges_) localChanges_->Flush();
    ImapSession session(account_);
    ImapMirror mirror(account_, session);
    int result = mirror.SyncAccount();
    session.Close();
    return result;
  }
  // The alerts so far, for a failure's message.
  std::string Told() {
    std::string told;
    for (const std::string& text : AlertTexts()) told += text + "\n";
    return told;
  }
  std::optional<MirroredMailbox> Mirrored(const std::string& serverName) {
    for (const MirroredMailbox& mailbox : MirroredMailboxes(account_))
      if (mailbox.serverName == serverName) return mailbox;
    return std::nullopt;
  }
  Toc* Local(const std::string& serverName) {
    std::optional<MirroredMailbox> mailbox = Mirrored(serverName);
    return mailbox ? MirroredToc(*mailbox) : nullptr;
  }
  // Server UID -> subject of the local mailbox's messages (a local-only one
  // under 0, the last of them).
  std::map<uint32_t, std::string> LocalSubjects(const std::string& serverName) {
    std::map<uint32_t, std::string> subjects;
    if (Toc* toc = Local(serverName))
      for (Summary* summary : toc->summaries) subjects[summary->serverUid] = summary->Subject();
    return subjects;
  }
  Summary* LocalByUid(const std::string& serverName, uint32_t uid) {
    if (Toc* toc = Local(serverName))
      for (Summary* summary : toc->summaries)
        if (summary->serverUid == uid) return summary;
    return nullptr;
  }
  // Moves the local message of `uid` into another mirrored mailbox, as the
  // Transfer menu does.
  bool TransferLocally(const std::string& from, uint32_t uid, const std::string& to) {
    Summary* summary = LocalByUid(from, uid);
    std::optional<MirroredMailbox> target = Mirrored(to);
    return summary && target &&
           TransferMessages(summary->toc, kTransferMove, summary, target->folder, target->displayName) == 1;
  }
  // Subjects of the server folder's messages, through the other device.
  std::set<std::string> ServerIds(const std::string& folder) {
    std::set<std::string> ids;
    for (const auto& [uid, id] : peer_->MessageIds(folder)) ids.insert(id);
    return ids;
  }

  std::unique_ptr<ImapLocalChanges> localChanges_;
};

TEST_F(ImapMirrorDovecotTest, FirstSyncMirrorsEveryFolderWithItsMessagesOnce) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2), Message(3)}},
                           {"Work/Old", {Message(1, "Work/Old"), Message(2, "Work/Old")}},
                           {"Sent", {Message(1, "Sent")}}}));
  ASSERT_EQ(Sync(), 1) << Told();
  EXPECT_TRUE(AlertTexts().empty()) << Told();

  std::optional<MirroredMailbox> inbox = Mirrored("INBOX");
  ASSERT_TRUE(inbox);
  EXPECT_TRUE(inbox->IsInbox());
  for (const char* special : {"Sent", "Trash", "Drafts", "Junk", "Archive"}) {
    std::optional<MirroredMailbox> mailbox = Mirrored(special);
    ASSERT_TRUE(mailbox) << special;
    EXPECT_EQ(mailbox->specialUse, std::string("\\") + special);
    ASSERT_TRUE(SpecialMailbox(account_, std::string("\\") + special)) << special;
    EXPECT_EQ(SpecialMailbox(account_, std::string("\\") + special)->serverName, special);
  }
  std::optional<MirroredMailbox> old = Mirrored("Work/Old");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->displayName, "Old");
  // In a folder of the account's folder named after the server's parent.
  EXPECT_NE(old->folder, AccountFolder(account_, false));
  EXPECT_EQ(old->folder.rfind(AccountFolder(account_, false), 0), 0u) << old->folder;
  EXPECT_NE(old->folder.find("Work", AccountFolder(account_, false).size()), std::string::npos) << old->folder;

  struct Case {
    const char* folder;
    int count;
  } cases[] = {{"INBOX", 3}, {"Work/Old", 2}, {"Sent", 1}, {"Trash", 0}};
  for (const Case& c : cases) {
    std::map<uint32_t, std::string> local = LocalSubjects(c.folder);
    std::map<uint32_t, std::string> server = peer_->MessageIds(c.folder);
    ASSERT_EQ(local.size(), static_cast<size_t>(c.count)) << c.folder;
    ASSERT_EQ(server.size(), local.size()) << c.folder;
    int i = 1;
    for (const auto& [uid, subject] : local) {
      EXPECT_TRUE(server.count(uid)) << c.folder << " " << uid;
      EXPECT_EQ(subject, std::string(c.folder) + " message " + std::to_string(i++));
      EXPECT_EQ(LocalByUid(c.folder, uid)->status, kStatusUnread);
    }
    ImapSyncState state;
    ASSERT_TRUE(LoadSyncState(SyncStatePath(*Mirrored(c.folder)), state)) << c.folder;
    EXPECT_EQ(state.uidValidity, peer_->Status(c.folder)["UIDVALIDITY"]);
    EXPECT_EQ(state.messages.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(state.openMark, -1);
    EXPECT_GT(state.highestModSeq, 0u);
  }
  // Fetching marked nothing read on the server.
  for (const auto& [uid, flags] : peer_->Flags("INBOX")) EXPECT_EQ(flags, "") << uid;

  // Again: nothing new, nothing twice.
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(LocalSubjects("INBOX").size(), 3u);
  EXPECT_EQ(LocalSubjects("Work/Old").size(), 2u);
  // Mail that came meanwhile is fetched, and only it.
  uint32_t added = peer_->Append("INBOX", Message(4));
  ASSERT_GT(added, 0u);
  ASSERT_EQ(Sync(), 1);
  std::map<uint32_t, std::string> inboxNow = LocalSubjects("INBOX");
  EXPECT_EQ(inboxNow.size(), 4u);
  EXPECT_EQ(inboxNow[added], "INBOX message 4");
}

TEST_F(ImapMirrorDovecotTest, FlagsFollowBothWaysAndMerge) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2), Message(3), Message(4), Message(5)}}}));
  ASSERT_EQ(Sync(), 1);
  ASSERT_EQ(LocalSubjects("INBOX").size(), 5u);

  // The other device reads 1, flags 2, answers 3; here 4 is read and 5 gets
  // the highest priority.
  ASSERT_TRUE(peer_->Store("INBOX", {1}, true, "\\Seen"));
  ASSERT_TRUE(peer_->Store("INBOX", {2}, true, "\\Flagged"));
  ASSERT_TRUE(peer_->Store("INBOX", {3}, true, "\\Seen \\Answered"));
  SetStatus(LocalByUid("INBOX", 4), kStatusRead);
  SetPriority(LocalByUid("INBOX", 5), kPriorityHighest);
  ASSERT_EQ(Sync(), 1);

  EXPECT_NE(LocalByUid("INBOX", 1)->status, kStatusUnread);
  EXPECT_EQ(LocalByUid("INBOX", 2)->priority, kPriorityHighest);
  EXPECT_EQ(LocalByUid("INBOX", 2)->status, kStatusUnread);
  EXPECT_EQ(LocalByUid("INBOX", 3)->status, kStatusReplied);
  std::map<uint32_t, std::string> flags = peer_->Flags("INBOX");
  EXPECT_EQ(flags[1], "\\Seen");
  EXPECT_EQ(flags[2], "\\Flagged");
  EXPECT_EQ(flags[3], "\\Answered \\Seen");
  EXPECT_EQ(flags[4], "\\Seen");
  EXPECT_EQ(flags[5], "\\Flagged");

  // Each side changes another flag of the same message: both changes hold.
  // The other device marks 1 unread while it is flagged here.
  ASSERT_TRUE(peer_->Store("INBOX", {1}, false, "\\Seen"));
  SetPriority(LocalByUid("INBOX", 1), kPriorityHighest);
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(LocalByUid("INBOX", 1)->status, kStatusUnread);
  EXPECT_EQ(LocalByUid("INBOX", 1)->priority, kPriorityHighest);
  EXPECT_EQ(peer_->Flags("INBOX")[1], "\\Flagged");
  // Nothing left over to send: a sync later changes nothing on either side.
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(peer_->Flags("INBOX"), (std::map<uint32_t, std::string>{
                                       {1, "\\Flagged"}, {2, "\\Flagged"}, {3, "\\Answered \\Seen"},
                                       {4, "\\Seen"}, {5, "\\Flagged"}}));
}

TEST_F(ImapMirrorDovecotTest, ExpungesAndMovesFollowBothWays) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2), Message(3), Message(4)}}, {"Work", {}}}));
  ASSERT_EQ(Sync(), 1);
  ASSERT_EQ(LocalSubjects("INBOX").size(), 4u);

  // The other device expunges 1 and moves 4 into Work; here 2 goes to the
  // Trash and 3 into Work.
  ASSERT_TRUE(peer_->Expunge("INBOX", {1}));
  ASSERT_TRUE(peer_->Move("INBOX", {4}, "Work"));
  ASSERT_TRUE(TransferLocally("INBOX", 2, "Trash"));
  ASSERT_TRUE(TransferLocally("INBOX", 3, "Work"));
  ASSERT_EQ(Sync(), 1);

  EXPECT_TRUE(LocalSubjects("INBOX").empty());
  EXPECT_TRUE(peer_->MessageIds("INBOX").empty());
  EXPECT_EQ(ServerIds("Trash"), std::set<std::string>{"<INBOX.2@example.org>"});
  EXPECT_EQ(ServerIds("Work"), (std::set<std::string>{"<INBOX.3@example.org>", "<INBOX.4@example.org>"}));
  // The local copies are linked to the UIDs the server gave them: each
  // message once, none of them local-only.
  for (const char* folder : {"Trash", "Work"}) {
    std::map<uint32_t, std::string> local = LocalSubjects(folder);
    std::map<uint32_t, std::string> server = peer_->MessageIds(folder);
    EXPECT_EQ(local.size(), server.size()) << folder;
    EXPECT_FALSE(local.count(0)) << folder;
    for (const auto& [uid, subject] : local) EXPECT_TRUE(server.count(uid)) << folder << " " << uid;
  }
  EXPECT_TRUE(ImapJournal(ImapJournal::PathFor(account_.id)).Pending().empty());
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(LocalSubjects("Work").size(), 2u);
  EXPECT_EQ(LocalSubjects("Trash").size(), 1u);
}

TEST_F(ImapMirrorDovecotTest, MailPutIntoTheAccountFromALocalMailboxIsAppended) {
  ASSERT_TRUE(StartServer({{"INBOX", {}}}));
  ASSERT_EQ(Sync(), 1);
  // A message of the POP In mailbox filed into the account's Archive.
  std::string inPath = ResolvePath(dir_, LookupFileName(dir_, Text(kTextIn)));
  WriteWholeFile(inPath, "From ???@??? Mon Jan 04 10:00:00 2027\r\n" + Message(7, "Local"));
  unlink(TocPathOf(inPath).c_str());  // built afresh from the file
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_TRUE(in);
  ASSERT_EQ(in->summaries.size(), 1u);
  std::optional<MirroredMailbox> archive = Mirrored("Archive");
  ASSERT_TRUE(archive);
  ASSERT_EQ(TransferMessages(in, kTransferCopy, in->summaries.back(), archive->folder, archive->displayName), 1);
  ASSERT_EQ(Sync(), 1);
  std::map<uint32_t, std::string> server = peer_->MessageIds("Archive");
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server.begin()->second, "<Local.7@example.org>");
  std::map<uint32_t, std::string> local = LocalSubjects("Archive");
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local.begin()->first, server.begin()->first);
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(peer_->MessageIds("Archive").size(), 1u);
}

TEST_F(ImapMirrorDovecotTest, AResyncWithNothingChangedIsOneSelectPerMailbox) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2)}}, {"Work/Old", {Message(1, "Work/Old")}}}));
  TapRelay relay("127.0.0.1", server_.port());
  account_.host = "127.0.0.1:" + std::to_string(relay.port());
  ASSERT_TRUE(StoreImapAccount(account_));
  ASSERT_EQ(Sync(), 1);
  size_t before = relay.FromClient().size();
  ASSERT_EQ(Sync(), 1);
  std::string sent = relay.FromClient().substr(before);

  size_t mailboxes = MirroredMailboxes(account_).size();
  ASSERT_GE(mailboxes, 7u);  // INBOX, Work/Old and the five special-use folders
  size_t selects = 0;
  std::vector<std::string> others;
  for (size_t start = 0; start < sent.size();) {
    size_t end = sent.find("\r\n", start);
    if (end == std::string::npos) end = sent.size();
    std::string line = sent.substr(start, end - start);
    start = end + 2;
    std::string command = line.substr(line.find(' ') + 1);
    if (command.rfind("SELECT ", 0) == 0) {
      ++selects;
      EXPECT_NE(command.find("QRESYNC"), std::string::npos) << command;
    } else if (command.rfind("LOGIN ", 0) != 0 && command.rfind("AUTHENTICATE ", 0) != 0 &&
               command != "LOGOUT" && command.rfind("ENABLE ", 0) != 0 && command.rfind("LIST ", 0) != 0 &&
               command != "CAPABILITY" && line.find(' ') != std::string::npos) {
      others.push_back(command);
    }
  }
  EXPECT_EQ(selects, mailboxes);
  EXPECT_TRUE(others.empty()) << others.front();
}

TEST_F(ImapMirrorDovecotTest, ChangesMadeOfflineAreReplayedAndTheServersExpungesWin) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2), Message(3), Message(4)}}}));
  ASSERT_EQ(Sync(), 1);
  std::string online = account_.host;

  // The server gone: everything still reads, and the changes wait.
  account_.host = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
  ASSERT_TRUE(StoreImapAccount(account_));
  SetStatus(LocalByUid("INBOX", 1), kStatusRead);
  ASSERT_TRUE(TransferLocally("INBOX", 2, "Trash"));
  SetPriority(LocalByUid("INBOX", 3), kPriorityHighest);
  EXPECT_EQ(Sync(), -1);
  size_t alerts = AlertTexts().size();
  EXPECT_GE(alerts, 1u);
  DestroyAllTocs();
  EXPECT_EQ(LocalSubjects("INBOX").size(), 3u);
  EXPECT_EQ(LocalSubjects("Trash").size(), 1u);
  EXPECT_FALSE(ImapJournal(ImapJournal::PathFor(account_.id)).Pending().empty());

  // Meanwhile the other device expunged 3 and flagged 4.
  ASSERT_TRUE(peer_->Expunge("INBOX", {3}));
  ASSERT_TRUE(peer_->Store("INBOX", {4}, true, "\\Flagged"));
  account_.host = online;
  ASSERT_TRUE(StoreImapAccount(account_));
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(AlertTexts().size(), alerts);

  std::map<uint32_t, std::string> flags = peer_->Flags("INBOX");
  EXPECT_EQ(flags, (std::map<uint32_t, std::string>{{1, "\\Seen"}, {4, "\\Flagged"}}));
  EXPECT_EQ(ServerIds("Trash"), std::set<std::string>{"<INBOX.2@example.org>"});
  std::map<uint32_t, std::string> local = LocalSubjects("INBOX");
  EXPECT_EQ(local.size(), 2u);
  EXPECT_FALSE(local.count(3));
  EXPECT_EQ(LocalByUid("INBOX", 4)->priority, kPriorityHighest);
  EXPECT_TRUE(ImapJournal(ImapJournal::PathFor(account_.id)).Pending().empty());
}

TEST_F(ImapMirrorDovecotTest, AFolderMadeAnewIsRebuiltKeepingWhatOnlyTheLocalSideHas) {
  ASSERT_TRUE(StartServer({{"INBOX", {}}, {"Work", {Message(1, "Work"), Message(2, "Work")}}}));
  ASSERT_EQ(Sync(), 1);
  ASSERT_EQ(LocalSubjects("Work").size(), 2u);
  uint64_t validity = peer_->Status("Work")["UIDVALIDITY"];

  // The other device removes the folder and makes it again with the first
  // message and a new one: a new UIDVALIDITY, UIDs from 1 again.
  ASSERT_TRUE(peer_->Delete("Work"));
  ASSERT_TRUE(peer_->Create("Work"));
  uint32_t newFirst = peer_->Append("Work", Message(1, "Work"));
  uint32_t newThird = peer_->Append("Work", Message(3, "Work"));
  ASSERT_NE(peer_->Status("Work")["UIDVALIDITY"], validity);
  ASSERT_EQ(Sync(), 1);

  std::map<uint32_t, std::string> local = LocalSubjects("Work");
  ASSERT_EQ(Local("Work")->summaries.size(), 3u);
  EXPECT_EQ(local[newFirst], "Work message 1");
  EXPECT_EQ(local[newThird], "Work message 3");
  EXPECT_EQ(local[0], "Work message 2");  // kept, as a local-only message
  ImapSyncState state;
  ASSERT_TRUE(LoadSyncState(SyncStatePath(*Mirrored("Work")), state));
  EXPECT_EQ(state.uidValidity, peer_->Status("Work")["UIDVALIDITY"]);
  EXPECT_EQ(state.messages.size(), 2u);
  // Nothing was sent back: the server holds what the other device left.
  EXPECT_EQ(peer_->MessageIds("Work").size(), 2u);
}

TEST_F(ImapMirrorDovecotTest, FoldersMadeAndRemovedFollowBothWays) {
  ASSERT_TRUE(StartServer({{"INBOX", {}}, {"Old", {Message(1, "Old")}}}));
  ASSERT_EQ(Sync(), 1) << Told();
  std::string oldPath = MirroredMailboxPath(*Mirrored("Old"));

  // The other device makes a folder and removes one that holds mail; here
  // a mailbox is made in the account's folder, as New Mailbox makes it.
  ASSERT_TRUE(peer_->Create("Projects/2027"));
  ASSERT_TRUE(peer_->Delete("Old"));
  std::string root = AccountFolder(account_, false);
  std::string file = AddEntry(root, "Plans", kEntryMailbox, false);
  ASSERT_FALSE(file.empty());
  WriteWholeFile(root + file, "");
  ASSERT_TRUE(StoreHooks().mailboxCreated && StoreHooks().mailboxCreated(root, "Plans")) << Told();
  size_t alerts = AlertTexts().size();
  ASSERT_EQ(Sync(), 1) << Told();

  EXPECT_NE(Attributes(peer_->List(), "Plans"), "");
  EXPECT_TRUE(Mirrored("Plans"));
  EXPECT_TRUE(Mirrored("Projects/2027"));
  EXPECT_FALSE(Mirrored("Old"));
  // The removed folder's mail stays here, in a mailbox no longer mirrored;
  // the user is told once.
  EXPECT_FALSE(MirrorOfFile(oldPath));
  ASSERT_FALSE(LookupFileName(root, "Old").empty());
  Toc* old = FindMailbox(root, "Old", false);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->summaries.size(), 1u);
  EXPECT_EQ(AlertTexts().size(), alerts + 1) << Told();
  ASSERT_EQ(Sync(), 1) << Told();
  EXPECT_EQ(AlertTexts().size(), alerts + 1) << Told();
  EXPECT_NE(Attributes(peer_->List(), "Plans"), "");
}

TEST_F(ImapMirrorDovecotTest, AFolderRenamedByAnotherDeviceIsFollowedNotFetchedAgain) {
  ASSERT_TRUE(StartServer({{"INBOX", {}}, {"Work", {Message(1, "Work"), Message(2, "Work")}}}));
  ASSERT_EQ(Sync(), 1) << Told();
  uint64_t workValidity = peer_->Status("Work")["UIDVALIDITY"];
  ASSERT_TRUE(peer_->Rename("Work", "Done"));
  // What tells the mirror it is the same folder: its UIDVALIDITY and UIDs stay.
  ASSERT_EQ(peer_->Status("Done")["UIDVALIDITY"], workValidity);
  size_t alerts = AlertTexts().size();
  ASSERT_EQ(Sync(), 1) << Told();

  EXPECT_FALSE(Mirrored("Work"));
  ASSERT_TRUE(Mirrored("Done"));
  std::map<uint32_t, std::string> done = LocalSubjects("Done");
  EXPECT_EQ(done.size(), 2u);
  EXPECT_FALSE(done.count(0));
  // The local mailbox followed the rename: the mail is held once, with no
  // unmirrored "Work" beside it, and nothing to tell.
  EXPECT_TRUE(LookupFileName(AccountFolder(account_, false), "Work").empty()) << "the renamed folder's mail is held twice";
  EXPECT_EQ(AlertTexts().size(), alerts) << Told();
  EXPECT_EQ(peer_->MessageIds("Done").size(), 2u);
}

TEST_F(ImapMirrorDovecotTest, ABigMessageIsStoredInPartUntilOpened) {
  std::string big = Message(2);
  for (int line = 0; line < 4000; ++line) big += "Line " + std::to_string(line) + " of a long message body.\r\n";
  big += "The very last line.\r\n";
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), big}}}));
  SetSettingNumber(kSwitchSkipBigMessages, 1);
  SetSettingNumber(kSettingBigMessageThreshold, 20000);
  ASSERT_EQ(Sync(), 1) << Told();
  ImapSyncState state;
  ASSERT_TRUE(LoadSyncState(SyncStatePath(*Mirrored("INBOX")), state));
  EXPECT_EQ(state.partial, std::set<uint32_t>{2});
  auto storedText = [&](uint32_t uid) {
    Summary* summary = LocalByUid("INBOX", uid);
    std::string file = ReadWholeFile(MirroredMailboxPath(*Mirrored("INBOX")));
    return summary ? file.substr(summary->offset, summary->length) : std::string();
  };
  EXPECT_EQ(storedText(2).find("The very last line."), std::string::npos);
  EXPECT_NE(storedText(2).find("Subject: INBOX message 2"), std::string::npos);
  EXPECT_NE(storedText(1).find("Body of message 1."), std::string::npos);

  {
    ImapSession session(account_);
    ImapMirror mirror(account_, session);
    ASSERT_EQ(mirror.FetchWhole(LocalByUid("INBOX", 2)), 1) << Told();
    session.Close();
  }
  EXPECT_NE(storedText(2).find("The very last line."), std::string::npos);
  EXPECT_EQ(Local("INBOX")->summaries.size(), 2u);
  ASSERT_TRUE(LoadSyncState(SyncStatePath(*Mirrored("INBOX")), state));
  EXPECT_TRUE(state.partial.empty());
  // Opening it marked nothing read on the server; a later sync fetches nothing again.
  EXPECT_EQ(peer_->Flags("INBOX")[2], "");
  ASSERT_EQ(Sync(), 1) << Told();
  EXPECT_EQ(Local("INBOX")->summaries.size(), 2u);
}

TEST_F(ImapMirrorDovecotTest, IdleNewsIsAppliedToTheInbox) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2)}}}));
  ASSERT_EQ(Sync(), 1);
  ImapSession session(account_);
  ImapMirror mirror(account_, session);
  std::optional<MirroredMailbox> inbox = Mirrored("INBOX");
  ASSERT_TRUE(inbox);
  ASSERT_EQ(session.Open(), 1);
  ASSERT_EQ(mirror.SyncMailbox(*inbox), 1) << Told();
  ASSERT_EQ(session.StartIdle(), 1);
  uint32_t added = peer_->Append("INBOX", Message(3));
  ASSERT_TRUE(peer_->Store("INBOX", {1}, true, "\\Seen"));
  ImapEvents events;
  for (int i = 0; i < 300 && !(events.existsChanged && !events.flagChanges.empty()); ++i) {
    ASSERT_EQ(session.PollIdle(), 1);
    ImapEvents more = session.TakeEvents();
    events.existsChanged = events.existsChanged || more.existsChanged;
    if (more.existsChanged) events.exists = more.exists;
    events.flagChanges.insert(events.flagChanges.end(), more.flagChanges.begin(), more.flagChanges.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(events.existsChanged);
  ASSERT_EQ(session.StopIdle(), 1);
  ASSERT_EQ(mirror.ApplyEvents(*inbox, events), 1);
  std::map<uint32_t, std::string> local = LocalSubjects("INBOX");
  EXPECT_EQ(local.size(), 3u);
  EXPECT_EQ(local[added], "INBOX message 3");
  EXPECT_NE(LocalByUid("INBOX", 1)->status, kStatusUnread);
  session.Close();
}

}  // namespace
