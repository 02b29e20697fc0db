// The mirror against an in-memory server: what a sync makes of the local
// mailbox and of the server, the flags merged both ways, expunges, a folder
// made anew, Skip Big Messages, the journal, and kill -9 at many moments of
// a sync followed by the start's recovery.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>

#include "app/settings.h"
#include "net/imap_account.h"
#include "net/imap_folders.h"
#include "net/imap_journal.h"
#include "net/imap_mirror.h"
#include "net/imap_sync_state.h"
#include "net/imap_words.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "store/summary.h"
#include "store/toc.h"
#include "tests/net/fake_imap_server.h"
#include "tests/store/store_fixture.h"
#include "tests/support/full_disk.h"
#include "tests/net/stored_imap_account.h"

namespace {

// Drives the mirror against a fake server held in memory and compares three things after each
// sync: the local summaries, the server's folders and the saved sync state. A test usually adds
// messages on the server, syncs, changes one or both sides, syncs again and looks at the outcome
// and at the server's command log. The crash tests run a sync in a forked child that kills itself,
// then recover and sync in the parent on the same directory. Recovery has to come before that next
// sync, as it does at a program start.
std::string MessageText(const std::string& id, const std::string& subject, const std::string& body = "Hello.\r\n") {
  return "Message-ID: <" + id + "@example.org>\r\nFrom: Sender <sender@example.org>\r\nSubject: " + subject +
         "\r\nDate: Mon, 4 Jan 2027 10:00:00 +0000\r\n\r\n" + body;
}

// A summary's marks as flags, for tables.
uint8_t Shown(const Summary* summary) { return FlagsForSummary(*summary); }

// Holds one stored account and one fake server per test. The helpers look mailboxes up by their
// server name on every call, so they go on working after the Tocs were dropped or a folder was
// renamed.
class ImapMirrorTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
    account_ = StoredImapAccount("Work");
    ASSERT_GT(account_.id, 0);
    // The \Trash mark is what the journal test relies on when a deleted message has to turn up in
    // this folder. It is set before the folder list is mirrored, so the mirror learns of it there.
    server_.Folder("Trash").specialUse = "\\Trash";
    server_.Folder("Archive");
    server_.Open();
    ASSERT_GT(MirrorFolderList(account_, server_.FolderList()), 0);
  }
  void TearDown() override {
    // A test may install a hook that captures its own local variables by reference. Such a hook
    // must not outlive the test body.
    StoreHooks() = StoreHookTable{};
    StoreTest::TearDown();
  }

  // Returns a copy. An unknown name records a failure without ending the test and gives an empty
  // mailbox.
  MirroredMailbox Mailbox(const std::string& serverName) {
    for (const MirroredMailbox& mailbox : MirroredMailboxes(account_))
      if (mailbox.serverName == serverName) return mailbox;
    ADD_FAILURE() << "no mirror of " << serverName;
    return {};
  }
  // The pointer holds only until the Tocs are destroyed; after a Reload the mailbox has to be
  // asked for again.
  Toc* Local(const std::string& serverName) {
    MirroredMailbox mailbox = Mailbox(serverName);
    return MailboxForFetch(mailbox.folder, mailbox.displayName);
  }
  // Builds a new mirror for each sync, so nothing kept inside the mirror object carries over. What
  // a second sync knows comes from the disk and from the loaded Tocs.
  int Sync(const std::string& serverName = "INBOX") {
    ImapMirror mirror(account_, server_);
    return mirror.SyncMailbox(Mailbox(serverName));
  }
  // The result of the load is not looked at: a state file that is missing or damaged shows up as
  // an empty state.
  ImapSyncState State(const std::string& serverName = "INBOX") {
    ImapSyncState state;
    LoadSyncState(SyncStatePath(Mailbox(serverName)), state);
    return state;
  }
  // Gives nullptr when no message has the UID, which tests use to check that a message is gone.
  // Messages that exist only here have UID 0.
  Summary* ByUid(const std::string& serverName, uint32_t uid) {
    for (Summary* summary : Local(serverName)->summaries)
      if (summary->serverUid == uid) return summary;
    return nullptr;
  }
  // "subject:uid" of each local message, in order.
  std::vector<std::string> Messages(const std::string& serverName = "INBOX") {
    std::vector<std::string> out;
    for (Summary* summary : Local(serverName)->summaries)
      out.push_back(std::string(summary->Subject()) + ":" + std::to_string(summary->serverUid));
    return out;
  }
  // The commands of the next sync.
  std::vector<std::string> CommandsOfSync(const std::string& serverName = "INBOX") {
    // Clearing first leaves the commands of this one sync in the log, without those of earlier
    // syncs.
    server_.log.clear();
    EXPECT_EQ(Sync(serverName), 1);
    return server_.log;
  }
  std::vector<std::string> AlertTexts() {
    std::vector<std::string> texts;
    for (auto& alert : ui().alerts) texts.push_back(alert.text);
    return texts;
  }
  // The TOC agrees with the mailbox file: a rebuild from the file alone
  // finds the same messages where the TOC has them.
  static void ExpectARebuildReadsTheSame(Toc* toc) {
    // The ranges are copied out before the rebuild, because the rebuild makes the summaries anew
    // from the file. Equal pairs of offset and length mean that both readings cut the file at the
    // same places.
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (Summary* s : toc->summaries) ranges.emplace_back(s->offset, s->length);
    ASSERT_EQ(RebuildToc(toc, false), 1);
    std::vector<std::pair<int32_t, int32_t>> rebuilt;
    for (Summary* s : toc->summaries) rebuilt.emplace_back(s->offset, s->length);
    EXPECT_EQ(rebuilt, ranges);
  }
  // Syncs the Inbox in a child process that `arm` makes the server kill
  // (kill -9) at some moment.
  void SyncKilled(const std::function<void(FakeImapServer&)>& arm) {
    // The child gets its own copy of server_, so what it does to the server is not seen in the
    // parent, while its writes to the mail directory are. That is how a crashed client leaves the
    // disk changed and the test's server as it was.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      arm(server_);
      Sync();
      // Reached only if the kill did not come. _exit leaves without running the test framework's
      // or the fixture's clean-up in the child, and the parent sees a normal exit and fails.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A fatal assertion returns from this helper only, so callers check HasFatalFailure() before
    // they go on.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was to be killed";
  }
  // Forgets every loaded Toc, so that what follows reads the disk.
  static void Reload() { DestroyAllTocs(); }

  ImapAccount account_;
  FakeImapServer server_;
};

TEST_F(ImapMirrorTest, SyncStateFileRoundTripsAndRejectsWhatItDidNotWrite) {
  ImapSyncState state;
  // Larger than 2147483647, so a UIDVALIDITY passed through a signed 32-bit number would not come
  // back the same. The modification sequence below likewise needs more than 32 bits.
  state.uidValidity = 4000000000u;
  state.uidNext = 77;
  state.highestModSeq = 12345678901234ull;
  state.messages = {{1, kImapSeen}, {5, 0}, {76, kImapSeen | kImapFlagged | kImapDeleted}};
  state.partial = {5};
  state.openMark = 1234;
  std::string path = PathOf("state.IMS");
  ASSERT_TRUE(SaveSyncState(path, state));
  ImapSyncState read;
  ASSERT_TRUE(LoadSyncState(path, read));
  EXPECT_EQ(read.uidValidity, state.uidValidity);
  EXPECT_EQ(read.uidNext, state.uidNext);
  EXPECT_EQ(read.highestModSeq, state.highestModSeq);
  EXPECT_EQ(read.messages, state.messages);
  EXPECT_EQ(read.partial, state.partial);
  EXPECT_EQ(read.openMark, 1234);
  // -1 stands for no open mark and must survive the file as well as a real position does.
  state.openMark = -1;
  ASSERT_TRUE(SaveSyncState(path, state));
  ASSERT_TRUE(LoadSyncState(path, read));
  EXPECT_EQ(read.openMark, -1);

  std::string whole = ReadFile("state.IMS");
  // Each text is the valid file with one thing wrong, so a refusal can be traced to that one
  // thing. In "9 300" the UID is good but the flags exceed 255, the most a byte holds; in "0 1"
  // the flags are good but the UID is not.
  const struct {
    const char* what;
    std::string text;
  } broken[] = {
      {"cut inside its last line", whole.substr(0, whole.size() - 3)},
      {"another header", "# vantor pop uids 1\n" + whole.substr(whole.find('\n') + 1)},
      {"a line of something else", whole + "garbage\n"},
      {"a UID of 0", whole + "0 1\n"},
      {"flags beyond a byte", whole + "9 300\n"},
      {"empty", ""},
  };
  for (const auto& c : broken) {
    WriteFile("broken.IMS", c.text);
    ImapSyncState loaded;
    // Set beforehand so that a failed load which left the caller's values alone would be noticed.
    loaded.uidNext = 99;
    EXPECT_FALSE(LoadSyncState(PathOf("broken.IMS"), loaded)) << c.what;
    EXPECT_EQ(loaded.uidNext, 0u) << c.what << ": the state is empty after a failed load";
  }
}

TEST_F(ImapMirrorTest, StatusAndPriorityFollowTheFlags) {
  // The current status matters as well as the flags. Seen alone keeps a forwarded message
  // forwarded, since none of these flags says forwarded, but turns a replied one into read,
  // because Answered is missing. Answered without Seen still gives replied.
  const struct {
    uint8_t flags;
    int current, expected;
  } cases[] = {
      {0, kStatusRead, kStatusUnread},
      {kImapSeen, kStatusUnread, kStatusRead},
      {kImapSeen, kStatusForwarded, kStatusForwarded},
      {kImapSeen, kStatusReplied, kStatusRead},
      {kImapSeen | kImapAnswered, kStatusUnread, kStatusReplied},
      {kImapAnswered, kStatusRead, kStatusReplied},
      {0, kStatusSent, kStatusSent},  // outgoing mail keeps its own status
  };
  for (const auto& c : cases) EXPECT_EQ(StatusForFlags(c.flags, c.current), c.expected) << int(c.flags);
  Summary summary;
  summary.status = kStatusReplied;
  summary.priority = kPriorityHighest;
  // Replied stands for Seen and Answered together, and only the highest priority counts as
  // Flagged. The second half shows that kPriorityHigh adds no flag.
  EXPECT_EQ(FlagsForSummary(summary), kImapSeen | kImapAnswered | kImapFlagged);
  summary.status = kStatusUnread;
  summary.priority = kPriorityHigh;
  EXPECT_EQ(FlagsForSummary(summary), 0);
}

TEST_F(ImapMirrorTest, FirstSyncFetchesEveryMessageWithTheServersMarksAndLinksItsUid) {
  uint32_t a = server_.Add("INBOX", MessageText("a", "first"), kImapSeen);
  uint32_t b = server_.Add("INBOX", MessageText("b", "second"), kImapFlagged | kImapAnswered | kImapSeen);
  // The long body makes a message of over 70000 bytes, so the byte comparison below covers a text
  // far larger than the other two.
  uint32_t c = server_.Add("INBOX", MessageText("c", "third", std::string(70000, 'x') + "\r\nend\r\n"));
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"first:" + std::to_string(a), "second:" + std::to_string(b),
                                                  "third:" + std::to_string(c)}));
  EXPECT_EQ(ByUid("INBOX", a)->status, kStatusRead);
  EXPECT_EQ(ByUid("INBOX", b)->status, kStatusReplied);
  EXPECT_EQ(ByUid("INBOX", b)->priority, kPriorityHighest);
  EXPECT_EQ(ByUid("INBOX", c)->status, kStatusUnread);
  // The text is the server's, byte for byte after its separator line.
  std::string stored = ReadMessageBytes(ByUid("INBOX", c));
  EXPECT_EQ(stored.substr(stored.find('\n') + 1), server_.folders["INBOX"].messages[c].text);
  ImapSyncState state = State();
  EXPECT_EQ(state.uidValidity, server_.folders["INBOX"].uidValidity);
  // The next UID is one past the highest fetched: three messages in a new folder give 4.
  EXPECT_EQ(state.uidNext, c + 1);
  EXPECT_EQ(state.openMark, -1);
  // These flags are the base against which the next sync compares both sides, so they have to
  // match what the server had when the messages were fetched.
  EXPECT_EQ(state.messages, (std::map<uint32_t, uint8_t>{
                                {a, kImapSeen}, {b, kImapFlagged | kImapAnswered | kImapSeen}, {c, 0}}));
  // What the disk holds says the same: the UIDs are in the TOC records.
  Reload();
  EXPECT_EQ(Messages().size(), 3u);
  EXPECT_EQ(ByUid("INBOX", b)->priority, kPriorityHighest);
  // Fetching marked nothing read on the server.
  EXPECT_EQ(server_.folders["INBOX"].messages[c].flags, 0);
}

TEST_F(ImapMirrorTest, OddTextsEachStayOneMessageAsARebuildReadsThem) {
  // Each text could make one message look like two, or like none, once it lies in a mailbox file.
  // The last one gives its length of 24 because a string built from the pointer alone would end at
  // the NUL after 18 bytes.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"no line end at its end", "Subject: unended\r\n\r\nthe last line has no end"},
      {"bare line feeds", "Subject: bare\n\nline one\nline two\n"},
      {"a line that reads as a separator", "Subject: separator\r\n\r\nFrom me Tue Dec 15 01:38:34 1992\r\nafter\r\n"},
      {"empty", ""},
      {"header only, unended", "Subject: header only"},
      {"one line of 300 KB", "Subject: long\r\n\r\n" + std::string(300000, 'w') + "\r\n"},
      {"NULs and high bytes", std::string("Subject: bytes\r\n\r\n\0\x01\xff\xfe\r\n", 24)},
  };
  for (const auto& c : cases) server_.Add("INBOX", c.text);
  uint32_t last = server_.Add("INBOX", MessageText("last", "last"));
  ASSERT_EQ(Sync(), 1);
  Toc* toc = Local("INBOX");
  ASSERT_EQ(toc->summaries.size(), std::size(cases) + 1);
  // A new folder numbers its messages from 1, so message i must carry UID i + 1. A text split in
  // two or run into its neighbour would shift the UIDs that follow.
  for (size_t i = 0; i < toc->summaries.size(); ++i) EXPECT_EQ(toc->summaries[i]->serverUid, i + 1) << i;
  EXPECT_EQ(std::string(ByUid("INBOX", last)->Subject()), "last");
  // The sync's own idea of where messages begin must match what a reader of the file finds, above
  // all for the line that looks like a separator.
  ExpectARebuildReadsTheSame(toc);
}

TEST_F(ImapMirrorTest, AMessageThatCannotBeDecodedIsStoredOnceAsReceived) {
  mkdir(PathOf("attach").c_str(), 0755);
  // Turns on the storing of attachments during receipt, so that the damaged base64 is really
  // decoded and can fail.
  SetSettingNumber(kSettingAutoReceive, 1);
  SetSettingText(kSettingAutoReceiveDirectory, PathOf("attach/").c_str());
  const std::string damaged =
      "Message-ID: <damaged@example.org>\r\nFrom: a@example.org\r\nSubject: damaged\r\nMime-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n--XYZ\r\nContent-Type: text/plain\r\n\r\nSee.\r\n"
      "--XYZ\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAAA!!!!@@@@****\r\n=AB=\r\n--XYZ--\r\n";
  server_.Add("INBOX", MessageText("before", "before"));
  uint32_t uid = server_.Add("INBOX", damaged);
  server_.Add("INBOX", MessageText("after", "after"));
  ASSERT_EQ(Sync(), 1);
  // The damaged message comes last although its UID is 2: it is left out at first and appended
  // after the others, so mailbox order need not follow UID order.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"before:1", "after:3", "damaged:2"}));
  // Fetched again after the others, undecoded: the attachment's text stays in it.
  EXPECT_NE(ReadMessageBytes(ByUid("INBOX", uid)).find("AAAA!!!!@@@@****"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf("attach")), {}), 0) << "no damaged file";
  // Kept undecoded, the message still counts as held. Without that, every later sync would fetch
  // it again.
  std::vector<std::string> commands = CommandsOfSync();
  EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](auto& c) { return c.starts_with("FETCH BODY"); }));
}

TEST_F(ImapMirrorTest, AResyncWithNothingChangedCostsOneSelect) {
  for (int i = 0; i < 5; ++i) server_.Add("INBOX", MessageText("m" + std::to_string(i), "m"));
  ASSERT_EQ(Sync(), 1);
  struct stat before, after;
  // The inode number is compared after the second sync. A state file replaced by a newly written
  // one would normally have another number.
  ASSERT_EQ(stat(SyncStatePath(Mailbox("INBOX")).c_str(), &before), 0);
  EXPECT_EQ(CommandsOfSync(), std::vector<std::string>{"SELECT INBOX"}) << "QRESYNC";
  ASSERT_EQ(stat(SyncStatePath(Mailbox("INBOX")).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "nothing to write";
  // The capabilities are taken away one after the other, so the last sync has neither. Without
  // modification sequences a SELECT cannot tell that flags are unchanged, and the FLAGS of 1:*
  // must be asked for.
  server_.capabilities.qresync = false;
  EXPECT_EQ(CommandsOfSync(), std::vector<std::string>{"SELECT INBOX"}) << "CONDSTORE alone";
  server_.capabilities.condstore = false;
  EXPECT_EQ(CommandsOfSync(), (std::vector<std::string>{"SELECT INBOX", "FETCH FLAGS 1:*"}))
      << "neither: every flag is asked for";
  EXPECT_EQ(Messages().size(), 5u);
}

TEST_F(ImapMirrorTest, ChangesOnTheServerReachTheMailboxInEveryMode) {
  for (bool qresync : {true, false})
    for (bool condstore : {true, false}) {
      // QRESYNC builds on CONDSTORE, so a server with only the former is no case to test.
      if (qresync && !condstore) continue;
      SCOPED_TRACE(std::string(qresync ? "QRESYNC" : condstore ? "CONDSTORE" : "plain"));
      server_.capabilities.qresync = qresync;
      server_.capabilities.condstore = condstore;
      std::string folder = "Archive";
      // The sum of the two flags is 2, 1 and 0 in the three rounds, which gives each round its own
      // Message-IDs. Equal ones could make a message look like one held before.
      uint32_t keep = server_.Add(folder, MessageText("k" + std::to_string(qresync + condstore), "keep"));
      uint32_t gone = server_.Add(folder, MessageText("g" + std::to_string(qresync + condstore), "gone"));
      ASSERT_EQ(Sync(folder), 1);
      // A flag change, an expunge and a new message all fall between two syncs, so one resync has
      // to find the three together.
      server_.SetFlags(folder, keep, kImapSeen | kImapFlagged);
      server_.Expunge(folder, gone);
      uint32_t added = server_.Add(folder, MessageText("n" + std::to_string(qresync + condstore), "new"));
      ASSERT_EQ(Sync(folder), 1);
      ASSERT_TRUE(ByUid(folder, keep));
      EXPECT_EQ(Shown(ByUid(folder, keep)), kImapSeen | kImapFlagged);
      EXPECT_FALSE(ByUid(folder, gone));
      EXPECT_TRUE(ByUid(folder, added));
      // The UID must leave the base as well as the mailbox, otherwise later syncs would still
      // count it as known.
      EXPECT_EQ(State(folder).messages.count(gone), 0u);
      // Cleared for the next round.
      server_.Expunge(folder, keep);
      server_.Expunge(folder, added);
      ASSERT_EQ(Sync(folder), 1);
      EXPECT_TRUE(Messages(folder).empty());
    }
}

TEST_F(ImapMirrorTest, FlagsMergeAgainstTheLastSync) {
  // base (both sides at the last sync), then the local and the server's
  // flags since, and what both show afterwards.
  const struct {
    const char* what;
    uint8_t base, local, server, expected;
  } cases[] = {
      {"read here", 0, kImapSeen, 0, kImapSeen},
      {"read there", 0, 0, kImapSeen, kImapSeen},
      {"unread here", kImapSeen, 0, kImapSeen, 0},
      {"unread there", kImapSeen, kImapSeen, 0, 0},
      {"flagged here, read there", 0, kImapFlagged, kImapSeen, kImapFlagged | kImapSeen},
      {"unflagged here, answered there", kImapFlagged | kImapSeen, kImapSeen,
       kImapFlagged | kImapSeen | kImapAnswered, kImapSeen | kImapAnswered},
      {"unread here, flagged there", kImapSeen, 0, kImapSeen | kImapFlagged, kImapFlagged},
      {"the same on both sides", 0, kImapSeen, kImapSeen, kImapSeen},
  };
  std::vector<uint32_t> uids;
  for (const auto& c : cases) uids.push_back(server_.Add("INBOX", MessageText(c.what, c.what), c.base));
  // This sync makes the base: both sides hold c.base after it.
  ASSERT_EQ(Sync(), 1);
  size_t changesRecorded = 0;
  // Counts the mark changes reported to the store's hooks. It replaces whatever was there until
  // TearDown resets the table.
  StoreHooks().marksChanged = [&](Summary*, int, int) { ++changesRecorded; };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Summary* summary = ByUid("INBOX", uids[i]);
    ASSERT_TRUE(summary);
    // The local flags are put on through status and priority, as the summary has no flag byte of
    // its own to set.
    SetStatus(summary, StatusForFlags(cases[i].local, summary->status));
    SetPriority(summary, cases[i].local & kImapFlagged ? kPriorityHighest : kPriorityNormal);
    server_.SetFlags("INBOX", uids[i], cases[i].server);
  }
  // The edits above may have been counted too. Only what the sync itself reports matters from here
  // on.
  changesRecorded = 0;
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(changesRecorded, 0u) << "marks the server gave are no changes for the journal";
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Shown(ByUid("INBOX", uids[i])), cases[i].expected) << cases[i].what << " (here)";
    EXPECT_EQ(server_.folders["INBOX"].messages[uids[i]].flags, cases[i].expected) << cases[i].what << " (there)";
    // The merged value has to become the new base. With the old one kept, the next sync would see
    // the same differences again and store them again.
    EXPECT_EQ(State().messages[uids[i]], cases[i].expected) << cases[i].what << " (the new base)";
  }
  // In step now: nothing more is stored.
  std::vector<std::string> commands = CommandsOfSync();
  EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](auto& c) { return c.starts_with("STORE"); }));
}

TEST_F(ImapMirrorTest, TheServersDeletedFlagIsKeptInTheBase) {
  uint32_t uid = server_.Add("INBOX", MessageText("d", "deleted there"));
  ASSERT_EQ(Sync(), 1);
  server_.SetFlags("INBOX", uid, kImapDeleted);
  // A local change to another flag, so that the sync has something to store for a message that
  // carries Deleted.
  SetStatus(ByUid("INBOX", uid), kStatusRead);
  ASSERT_EQ(Sync(), 1);
  // Deleted has no counterpart in the status or priority of a summary. It must survive on the
  // server and in the base while Seen is merged in from here.
  EXPECT_EQ(server_.folders["INBOX"].messages[uid].flags, kImapDeleted | kImapSeen);
  EXPECT_EQ(State().messages[uid], kImapDeleted | kImapSeen);
}

TEST_F(ImapMirrorTest, AMessageExpungedOnTheServerGoesUnlessItsWindowIsOpen) {
  uint32_t plain = server_.Add("INBOX", MessageText("p", "plain"));
  uint32_t open = server_.Add("INBOX", MessageText("o", "open"));
  ASSERT_EQ(Sync(), 1);
  // A window that refuses to close, as one might when the user is still busy in it. The message
  // then cannot be removed from under it.
  struct OpenWindow : SummaryWindow {
    bool CloseWindow() override { return false; }
  } window;
  ByUid("INBOX", open)->window = &window;
  server_.Expunge("INBOX", plain);
  server_.Expunge("INBOX", open);
  ASSERT_EQ(Sync(), 1);
  // UID 0 unlinks the summary from the server. The message stays here, and later syncs do not take
  // it for one that was expunged.
  EXPECT_EQ(Messages(), std::vector<std::string>{"open:0"}) << "kept as a local message";
  // The window is a local variable of this test, so the summary must let go of it before it ends.
  Local("INBOX")->summaries[0]->window = nullptr;
  EXPECT_TRUE(State().messages.empty());
  // A message nobody expunged stays, with its UID.
  uint32_t later = server_.Add("INBOX", MessageText("l", "later"));
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"open:0", "later:" + std::to_string(later)}));
}

TEST_F(ImapMirrorTest, AnAccountSyncReplaysTheJournalFollowsTheFoldersAndBeginsWithTheInbox) {
  server_.Add("INBOX", MessageText("i", "in the Inbox"));
  server_.Add("Archive", MessageText("a", "archived"));
  ImapJournal journal(ImapJournal::PathFor(account_.id));
  ImapChange create;
  // A folder that exists only as a journal entry. It is on the server's list only if the entry is
  // replayed before the list is asked for.
  create.kind = ImapChange::Kind::CreateFolder;
  create.folder = "Projects";
  ASSERT_TRUE(journal.Record(create));
  server_.log.clear();
  ImapMirror mirror(account_, server_);
  ASSERT_EQ(mirror.SyncAccount(), 1);
  std::vector<std::string> selects;
  for (const std::string& command : server_.log)
    if (command.starts_with("SELECT")) selects.push_back(command);
  ASSERT_GE(server_.log.size(), 3u);
  EXPECT_EQ(server_.log[1], "CREATE Projects") << "the journal before the folder list";
  EXPECT_EQ(server_.log[2], "LIST");
  ASSERT_FALSE(selects.empty());
  EXPECT_EQ(selects[0], "SELECT INBOX");
  // Only the Inbox has a fixed place. The rest is sorted so that the test does not depend on the
  // order in which other folders are visited.
  std::sort(selects.begin() + 1, selects.end());
  // Projects is among them because its CREATE came before the LIST, so the same sync already
  // mirrors and selects it.
  EXPECT_EQ(selects, (std::vector<std::string>{"SELECT INBOX", "SELECT Archive", "SELECT Projects", "SELECT Trash"}));
  EXPECT_EQ(Messages("INBOX"), std::vector<std::string>{"in the Inbox:1"});
  EXPECT_EQ(Messages("Archive"), std::vector<std::string>{"archived:1"});
  EXPECT_TRUE(Messages("Projects").empty());
  EXPECT_TRUE(journal.Pending().empty());
}

TEST_F(ImapMirrorTest, AFolderGoneFromTheServerKeepsItsMailAndTheOthersGoOn) {
  server_.Add("Archive", MessageText("a", "archived"));
  server_.Add("INBOX", MessageText("i", "first"));
  ImapMirror mirror(account_, server_);
  ASSERT_EQ(mirror.SyncAccount(), 1);
  // Taken now, because the folder can no longer be looked up by name once it is not mirrored.
  std::string archivePath = Local("Archive")->mailboxPath;
  // Deleted on the server between its LIST and its SELECT.
  struct VanishingServer : FakeImapServer {
    int ListFolders(std::vector<ImapFolder>& list) override {
      int r = FakeImapServer::ListFolders(list);
      folders.erase("Archive");
      return r;
    }
  } vanishing;
  vanishing.folders = server_.folders;
  vanishing.Add("INBOX", MessageText("j", "second"));
  vanishing.Open();
  ui().alerts.clear();
  ImapMirror again(account_, vanishing);
  // One folder failed, so the whole sync reports -1, yet the Inbox got its second message: a
  // folder that fails does not stop the others.
  EXPECT_EQ(again.SyncAccount(), -1);
  EXPECT_EQ(Messages("INBOX"), (std::vector<std::string>{"first:1", "second:2"}));
  EXPECT_NE(ReadWholeFile(archivePath).find("archived"), std::string::npos) << "its mail stays";
  // The next sync follows the list: the folder is no longer mirrored, and nothing more is said.
  ui().alerts.clear();
  ImapMirror third(account_, vanishing);
  // This list no longer has Archive, so nothing is selected in vain and the sync succeeds. The
  // local file is left in place.
  ASSERT_EQ(third.SyncAccount(), 1);
  EXPECT_NE(ReadWholeFile(archivePath).find("archived"), std::string::npos);
}

TEST_F(ImapMirrorTest, AFolderRenamedOnTheServerKeepsItsMailboxAndItsMail) {
  server_.Add("Archive", MessageText("r1", "r1"));
  server_.Add("Archive", MessageText("r2", "r2"));
  server_.Folder("Other");  // new too, but not the renamed one
  ASSERT_EQ(Sync("Archive"), 1);
  std::string mailboxPath = Local("Archive")->mailboxPath;
  server_.RenameFolder("Archive", "Old");
  ImapMirror mirror(account_, server_);
  ASSERT_EQ(mirror.SyncFolders(), 1);
  EXPECT_EQ(Mailbox("Old").serverName, "Old");
  // The same path means that the old mailbox was taken over under the new name, not that a second
  // one was made and filled again.
  EXPECT_EQ(Local("Old")->mailboxPath, mailboxPath);
  std::vector<std::string> commands = CommandsOfSync("Old");
  // The UIDs held for Archive still count for Old, so no body has to be fetched after the rename.
  EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](auto& c) { return c.starts_with("FETCH BODY"); }));
  EXPECT_EQ(Messages("Old"), (std::vector<std::string>{"r1:1", "r2:2"}));
  EXPECT_TRUE(Messages("Other").empty());
}

TEST_F(ImapMirrorTest, AFolderMadeAnewIsMatchedByMessageIdWithoutLosingLocalMessages) {
  uint32_t a = server_.Add("INBOX", MessageText("a", "a"), kImapSeen);
  server_.Add("INBOX", MessageText("b", "b"));
  ASSERT_EQ(Sync(), 1);
  // A message only here (no server holds it).
  ASSERT_TRUE(AppendMessage(Local("INBOX"), MessageText("local", "local only"), 0));
  ASSERT_EQ(WriteToc(Local("INBOX"), false), 1);
  // A mark set here only. With the folder made anew there is no common base, so this Flagged and
  // the server's Seen are both kept.
  SetPriority(ByUid("INBOX", a), kPriorityHighest);
  server_.Recreate("INBOX");
  server_.Add("INBOX", MessageText("c", "c"));
  ASSERT_EQ(Sync(), 1);
  std::vector<std::string> messages = Messages();
  // The messages known before are linked to their new UIDs where they stand, the local one keeps
  // its place with UID 0, and only c is appended.
  EXPECT_EQ(messages, (std::vector<std::string>{"a:1", "b:2", "local only:0", "c:3"}));
  EXPECT_EQ(State().uidValidity, server_.folders["INBOX"].uidValidity);
  // Without a base both sides' flags are kept.
  EXPECT_EQ(server_.folders["INBOX"].messages[1].flags, kImapSeen | kImapFlagged);
  EXPECT_EQ(Shown(ByUid("INBOX", 1)), kImapSeen | kImapFlagged);
  // Nothing is fetched twice on the next sync.
  std::vector<std::string> commands = CommandsOfSync();
  EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](auto& c) { return c.starts_with("FETCH BODY"); }));
}

TEST_F(ImapMirrorTest, ALostSyncStateCostsNoSecondCopy) {
  for (int i = 0; i < 4; ++i) server_.Add("INBOX", MessageText("s" + std::to_string(i), "s" + std::to_string(i)));
  ASSERT_EQ(Sync(), 1);
  // The state is gone, and the folder was made anew meanwhile: the UIDs in
  // the TOC now name other messages.
  ASSERT_EQ(unlink(SyncStatePath(Mailbox("INBOX")).c_str()), 0);
  FakeImapFolder old = server_.folders["INBOX"];
  server_.folders["INBOX"] = FakeImapFolder();
  // Another UIDVALIDITY than before, so the old UIDs mean nothing in this folder.
  server_.folders["INBOX"].uidValidity = 9;
  server_.Add("INBOX", MessageText("s4", "s4"));
  // Added in reverse after s4, which took UID 1: s3 gets 2, s2 gets 3, s1 gets 4 and s0 gets 5.
  // The TOC still has s0 as UID 1, which now names s4, so trusting the old numbers would link the
  // wrong texts.
  for (uint32_t uid = 4; uid >= 1; --uid) server_.Add("INBOX", old.messages[uid].text);
  ASSERT_EQ(Sync(), 1);
  // The order of the mailbox is unchanged and s4 is the only message added; the others merely have
  // new UIDs.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"s0:5", "s1:4", "s2:3", "s3:2", "s4:1"}));
  // The TOC lost its UIDs too (an older program rebuilt it), and the state is gone.
  for (Summary* summary : Local("INBOX")->summaries) summary->serverUid = 0;
  ASSERT_EQ(WriteToc(Local("INBOX"), false), 1);
  ASSERT_EQ(unlink(SyncStatePath(Mailbox("INBOX")).c_str()), 0);
  // With neither UIDs nor state left, the messages already here still have to be recognised, or
  // each would be stored a second time.
  ASSERT_EQ(Sync(), 1);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"s0:5", "s1:4", "s2:3", "s3:2", "s4:1"}));
}

TEST_F(ImapMirrorTest, ABigMessageIsStoredInPartAndFetchedWholeWhenOpened) {
  SetSettingNumber(kSwitchSkipBigMessages, 1);
  // The big message has at least 200000 bytes of body, four times this limit, and the small one
  // stays far below it.
  SetSettingLong(kSettingBigMessageThreshold, 50000);
  std::string body;
  for (int i = 0; body.size() < 200000; ++i) body += "line " + std::to_string(i) + "\r\n";
  uint32_t big = server_.Add("INBOX", MessageText("big", "big", body), kImapSeen);
  uint32_t small = server_.Add("INBOX", MessageText("small", "small"));
  ASSERT_EQ(Sync(), 1);
  Summary* part = ByUid("INBOX", big);
  ASSERT_TRUE(part);
  // Well under the threshold, so the length shows that only a beginning was stored, along with the
  // note that the rest is still on the server.
  EXPECT_LT(part->length, 40000);
  EXPECT_NE(ReadMessageBytes(part).find("still on the server"), std::string::npos);
  EXPECT_EQ(State().partial, std::set<uint32_t>{big});
  EXPECT_TRUE(ByUid("INBOX", small));
  // Set between the two fetches, to show that replacing the text does not replace the marks.
  SetPriority(part, kPriorityHighest);  // a mark of its own, kept

  EXPECT_TRUE(ImapMirror::HeldInPart(part));
  EXPECT_FALSE(ImapMirror::HeldInPart(ByUid("INBOX", small)));
  ImapMirror mirror(account_, server_);
  server_.log.clear();
  // A message that is already whole gives 1 at once, so a caller need not ask HeldInPart first.
  ASSERT_EQ(mirror.FetchWhole(ByUid("INBOX", small)), 1);
  EXPECT_TRUE(server_.log.empty()) << "a whole message asks no server";
  ASSERT_EQ(mirror.FetchWhole(part), 1);
  EXPECT_FALSE(ImapMirror::HeldInPart(part));
  // The text is exchanged behind the same Summary object. Windows and other holders of the pointer
  // would be left dangling if a new one took its place.
  EXPECT_EQ(ByUid("INBOX", big), part) << "the same summary, so its windows stay";
  std::string stored = ReadMessageBytes(part);
  EXPECT_EQ(stored.substr(stored.find('\n') + 1), server_.folders["INBOX"].messages[big].text);
  EXPECT_EQ(part->priority, kPriorityHighest);
  // Once the text is whole its UID leaves the partial set, and HeldInPart turns false with it.
  EXPECT_TRUE(State().partial.empty());
  EXPECT_EQ(Messages().size(), 2u);
  // Reading from the disk again proves that the new length and text were written, and that no
  // second copy of the message lies in the mailbox.
  Reload();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"big:1", "small:2"}));
  EXPECT_GT(ByUid("INBOX", big)->length, 200000);

  // Gone from the server meanwhile: the part stays, and the user is told.
  uint32_t other = server_.Add("INBOX", MessageText("big2", "big2", body));
  ASSERT_EQ(Sync(), 1);
  Summary* second = ByUid("INBOX", other);
  ASSERT_TRUE(second);
  // Expunged after the part was stored and before anyone syncs again, so the mirror learns of it
  // only from the failed fetch.
  server_.Expunge("INBOX", other);
  ImapMirror again(account_, server_);
  EXPECT_EQ(again.FetchWhole(second), -1);
  ASSERT_FALSE(ui().alerts.empty());
  EXPECT_EQ(ui().alerts.back().text, Text(kTextImapWholeMessageGone));
}

TEST_F(ImapMirrorTest, TheJournalIsReplayedInOrderAndItsCopiesAreLinked) {
  uint32_t flagged = server_.Add("INBOX", MessageText("f", "to flag"));
  uint32_t moved = server_.Add("INBOX", MessageText("m", "to move"));
  uint32_t deleted = server_.Add("INBOX", MessageText("d", "to delete"));
  uint32_t vanished = server_.Add("INBOX", MessageText("v", "gone meanwhile"));
  ASSERT_EQ(Sync(), 1);
  // Archive and Trash are synced while empty, so that both have a state of their own before the
  // journal puts messages into them.
  ASSERT_EQ(Sync("Archive"), 1);
  ASSERT_EQ(Sync("Trash"), 1);
  uint32_t validity = State().uidValidity;
  // What the user did offline: the local side as the store's hooks leave it.
  Toc* archive = Local("Archive");
  // The local copy as a move made offline leaves it: its text is in Archive, but no server UID is
  // known for it yet.
  ASSERT_TRUE(AppendMessage(archive, MessageText("m", "to move"), 0));
  ASSERT_EQ(WriteToc(archive, false), 1);
  ImapJournal journal(ImapJournal::PathFor(account_.id));
  ImapChange flags;
  flags.folder = "INBOX";
  flags.uidValidity = validity;
  // One of these two UIDs is expunged below before the replay. The other must still get its flags.
  flags.uids = {flagged, vanished};
  flags.flagsAdded = kImapFlagged | kImapSeen;
  ASSERT_TRUE(journal.Record(flags));
  ImapChange move;
  move.kind = ImapChange::Kind::Move;
  move.folder = "INBOX";
  move.uidValidity = validity;
  move.uids = {moved};
  move.target = "Archive";
  // The Message-ID ties the entry to the local copy in the target folder, so that the copy can be
  // given its new UID.
  move.messageIds = {"<m@example.org>"};
  ASSERT_TRUE(journal.Record(move));
  ImapChange remove;
  remove.kind = ImapChange::Kind::Delete;
  remove.folder = "INBOX";
  remove.uidValidity = validity;
  remove.uids = {deleted};
  ASSERT_TRUE(journal.Record(remove));
  // The same UIDs under another UIDVALIDITY may name other messages, so this entry must be dropped
  // without effect. Its Answered flag would show in the check of the flagged message if it were
  // carried out.
  ImapChange stale = flags;
  stale.uidValidity = validity + 1;  // made before the folder was made anew
  stale.flagsAdded = kImapAnswered;
  ASSERT_TRUE(journal.Record(stale));
  ImapChange append;
  append.kind = ImapChange::Kind::Append;
  append.folder = "Archive";
  // The entry refers to a file with the text, not to the local message, so the text can still be
  // sent if the local mailbox changes before the replay.
  append.file = journal.KeepText(MessageText("new", "appended"));
  ASSERT_FALSE(append.file.empty());
  append.messageIds = {"<new@example.org>"};
  ASSERT_TRUE(AppendMessage(archive, MessageText("new", "appended"), 0));
  ASSERT_EQ(WriteToc(archive, false), 1);
  ASSERT_TRUE(journal.Record(append));
  // Another client expunged one message meanwhile: that wins.
  server_.Expunge("INBOX", vanished);

  ImapMirror mirror(account_, server_);
  ASSERT_EQ(mirror.ReplayJournal(), 1);
  EXPECT_TRUE(journal.Pending().empty());
  EXPECT_FALSE(std::ifstream(append.file).good()) << "the appended text's file goes with its entry";
  const FakeImapFolder& inbox = server_.folders["INBOX"];
  // Compared for equality, which also proves that the stale entry's Answered did not arrive.
  EXPECT_EQ(inbox.messages.at(flagged).flags, kImapFlagged | kImapSeen);
  EXPECT_EQ(inbox.messages.count(moved), 0u);
  EXPECT_EQ(inbox.messages.count(deleted), 0u);
  EXPECT_EQ(inbox.messages.count(vanished), 0u);
  ASSERT_EQ(server_.folders["Trash"].messages.size(), 1u) << "deleted into the account's Trash";
  // The moved message and the appended one, in the order of their journal entries, hence UIDs 1
  // and 2 below.
  ASSERT_EQ(server_.folders["Archive"].messages.size(), 2u);
  // The local copies got the UIDs the server gave them: the next sync
  // fetches nothing into Archive.
  server_.log.clear();
  ASSERT_EQ(Sync("Archive"), 1);
  EXPECT_EQ(Messages("Archive"), (std::vector<std::string>{"to move:1", "appended:2"}));
  EXPECT_TRUE(std::none_of(server_.log.begin(), server_.log.end(), [](auto& c) { return c.starts_with("FETCH BODY"); }));
}

TEST_F(ImapMirrorTest, AJournalCutOffByTheEndOfTheConversationKeepsTheRest) {
  uint32_t uid = server_.Add("INBOX", MessageText("a", "a"));
  ASSERT_EQ(Sync(), 1);
  ImapJournal journal(ImapJournal::PathFor(account_.id));
  ImapChange change;
  change.folder = "INBOX";
  change.uids = {uid};
  change.flagsAdded = kImapSeen;
  ASSERT_TRUE(journal.Record(change));
  change.flagsAdded = kImapFlagged;
  ASSERT_TRUE(journal.Record(change));
  // Lets the first STORE through and ends the conversation at the second. It is reported both by
  // the -1 and by IsOpen, so the failure can be told from a server that merely refuses a command.
  struct EndingServer : FakeImapServer {
    int stores = 0;
    int StoreFlags(const std::vector<uint32_t>& uids, uint8_t flags, bool add) override {
      if (++stores == 2) {
        Close();
        return -1;
      }
      return FakeImapServer::StoreFlags(uids, flags, add);
    }
    void Close() { closed = true; }
    bool closed = false;
    bool IsOpen() const override { return !closed; }
  } ending;
  // A copy of the folders gives the new server the same UIDs, which the journal entries name.
  ending.folders = server_.folders;
  ending.Open();
  ImapMirror mirror(account_, ending);
  EXPECT_EQ(mirror.ReplayJournal(), -1);
  std::vector<ImapChange> left = journal.Pending();
  // An entry leaves the journal only after the server has carried it out. Seen was stored and is
  // gone from the list; Flagged was cut off and waits for the next replay.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].flagsAdded, kImapFlagged);
}

TEST_F(ImapMirrorTest, EventsOfIdleAreFollowed) {
  uint32_t a = server_.Add("INBOX", MessageText("a", "a"));
  uint32_t b = server_.Add("INBOX", MessageText("b", "b"));
  ASSERT_EQ(Sync(), 1);
  uint32_t c = server_.Add("INBOX", MessageText("c", "c"));
  server_.SetFlags("INBOX", a, kImapSeen);
  server_.Expunge("INBOX", b);
  // Describes the three server changes above as an IDLE would report them. Two messages exist
  // afterwards, a and c, since b has vanished.
  ImapEvents events;
  events.existsChanged = true;
  events.exists = 2;
  events.vanishedUids = {b};
  events.flagChanges = {{a, kImapSeen, 0, 0}};
  ImapMirror mirror(account_, server_);
  ASSERT_EQ(mirror.ApplyEvents(Mailbox("INBOX"), events), 1);
  // The count is handed over once and starts again at zero, so the same mail is not signalled
  // twice.
  EXPECT_EQ(mirror.TakeNewMessages(), 1u) << "for the new-mail signal";
  EXPECT_EQ(mirror.TakeNewMessages(), 0u);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"a:" + std::to_string(a), "c:" + std::to_string(c)}));
  EXPECT_EQ(ByUid("INBOX", a)->status, kStatusRead);
  // EXPUNGE without QRESYNC names sequence numbers: the list tells which.
  server_.Expunge("INBOX", a);
  ImapEvents expunge;
  // Of a and c, sequence number 1 is a. The number alone does not name a UID, and the local side
  // has to find out which message is missing.
  expunge.expungedSequences = {1};
  ASSERT_EQ(mirror.ApplyEvents(Mailbox("INBOX"), expunge), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"c:" + std::to_string(c)});
}

TEST_F(ImapMirrorTest, AConversationEndedInsideABodyKeepsWhatCameWhole) {
  for (int i = 0; i < 10; ++i) server_.Add("INBOX", MessageText("x" + std::to_string(i), "x" + std::to_string(i)));
  // Messages are counted from 0, so 0 to 5 arrive whole and the seventh is cut in its body.
  server_.byeInsideMessage = 6;
  EXPECT_EQ(Sync(), -1);
  EXPECT_EQ(Messages().size(), 6u);
  EXPECT_EQ(State().messages.size(), 6u);
  // A conversation that ends is still closed in good order on the local side: no open mark is
  // left, so no recovery is needed before the next sync.
  EXPECT_EQ(State().openMark, -1);
  server_.byeInsideMessage = -1;
  server_.Open();
  ASSERT_EQ(Sync(), 1);
  std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 10u);
  // The messages that came whole are not fetched again, and the rest follows in UID order, so x6
  // has UID 7.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(messages[i], "x" + std::to_string(i) + ":" + std::to_string(i + 1));
}

TEST_F(ImapMirrorTest, AFullDiskIsToldOnceAndTheNextSyncBringsTheRest) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  bool someFailed = false, someCame = false;
  // Six messages of about 6 KB need some nine pages of 4 KB for their texts alone. The range from
  // 0 to 14 pages therefore covers no room, too little room and enough.
  for (int room = 0; room <= 14; room += 2) {
    SCOPED_TRACE("pages left free: " + std::to_string(room));
    // The mount hides the directory with what earlier steps left in it. Loaded Tocs would still
    // refer to those hidden files.
    DestroyAllTocs();
    ui().alerts.clear();
    ASSERT_EQ(mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=512k"), 0);
    RegisterSystemMailboxes();
    // The new file system has no stored account, so the account is stored afresh, as one without
    // an id.
    account_.id = 0;
    ASSERT_TRUE(StoreImapAccount(account_));
    FakeImapServer server;
    server.Open();
    for (int i = 0; i < 6; ++i)
      server.Add("INBOX", MessageText("f" + std::to_string(i), "f" + std::to_string(i), std::string(6000, 'b') + "\r\n"),
                 i % 2 ? kImapSeen : 0);
    ASSERT_GT(MirrorFolderList(account_, server.FolderList()), 0);
    // Done before the disk is filled, so that nothing of the preparation is still held in memory
    // when space runs out.
    DestroyAllTocs();
    // Everything taken, then `room` pages given back.
    EXPECT_TRUE(FillDiskLeaving(PathOf("filler"), room));

    int result;
    {
      ImapMirror mirror(account_, server);
      result = mirror.SyncMailbox(Mailbox("INBOX"));
    }
    DestroyAllTocs();
    std::vector<std::string> alerts = AlertTexts();
    EXPECT_LE(alerts.size(), 1u) << ::testing::PrintToString(alerts);
    // Success and silence go together, and so do failure and one alert. A sync that fails without
    // a word breaks this as much as one that complains and succeeds.
    EXPECT_EQ(result == 1, alerts.empty()) << ::testing::PrintToString(alerts);
    (result == 1 ? someCame : someFailed) = true;

    // Gives the space back before recovery, which may itself have to write.
    unlink(PathOf("filler").c_str());
    ui().alerts.clear();
    ImapMirror::RecoverInterruptedSyncs(account_);
    server.Open();  // a conversation the failure ended is made anew
    {
      ImapMirror mirror(account_, server);
      EXPECT_EQ(mirror.SyncMailbox(Mailbox("INBOX")), 1);
    }
    DestroyAllTocs();
    std::vector<std::string> messages = Messages();
    EXPECT_EQ(messages, (std::vector<std::string>{"f0:1", "f1:2", "f2:3", "f3:4", "f4:5", "f5:6"}));
    EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;  // the TOC agrees with its mailbox
    for (uint32_t uid = 1; uid <= 6; ++uid) {
      // UID 1 belongs to i = 0, so the parity is reversed here: the even UIDs are the ones added
      // with Seen.
      EXPECT_EQ(server.folders["INBOX"].messages[uid].flags, uid % 2 ? 0 : kImapSeen) << "the server's marks as they were";
      Summary* summary = ByUid("INBOX", uid);
      ASSERT_TRUE(summary) << uid;
      EXPECT_EQ(Shown(summary), uid % 2 ? 0 : kImapSeen);
    }
    DestroyAllTocs();
    // Detaching works even if some file below is still open, so the next round can mount again.
    umount2(dir_.c_str(), MNT_DETACH);
  }
  // Guards the range of the loop: if every round failed, or none did, the test would not have
  // covered both outcomes.
  EXPECT_TRUE(someFailed);
  EXPECT_TRUE(someCame);
}

// kill -9 at many moments of a first sync of more messages than one group
// holds; the start's recovery and a second sync then hold each message
// exactly once.
class ImapMirrorKillTest : public ImapMirrorTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ImapMirrorKillTest, EachMessageIsHeldExactlyOnceAfterTheNextStart) {
  constexpr int kMessages = 70;
  for (int i = 0; i < kMessages; ++i)
    server_.Add("INBOX", MessageText("k" + std::to_string(i), "k" + std::to_string(i),
                                     std::string(static_cast<size_t>(100 + i * 37), 'b') + "\r\n"),
                i % 3 == 0 ? kImapSeen : 0);
  auto [message, where] = GetParam();  // where: 0 first byte, 1 middle, 2 after the message
  SyncKilled([message, where](FakeImapServer& server) {
    // Runs in the child before a piece of a body is handed over. Offset 0 stops before any of the
    // text, and an offset above 60 stops once part of it was delivered.
    server.beforePiece = [message, where](int ordinal, size_t offset) {
      if (ordinal == message && ((where == 0 && offset == 0) || (where == 1 && offset > 60))) raise(SIGKILL);
    };
    server.afterMessage = [message, where](int ordinal) {
      if (ordinal == message && where == 2) raise(SIGKILL);
    };
  });
  if (HasFatalFailure()) return;

  // The same order as at a start of the program: first the leftovers of the killed sync are dealt
  // with, then the server is asked. The parent's server still has all 70 messages with their first
  // flags.
  ImapMirror::RecoverInterruptedSyncs(account_);
  ASSERT_EQ(Sync(), 1);
  Reload();
  std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), static_cast<size_t>(kMessages));
  // Checks order as well as number: a message lost, doubled or appended out of turn would shift
  // the list.
  for (int i = 0; i < kMessages; ++i) EXPECT_EQ(messages[i], "k" + std::to_string(i) + ":" + std::to_string(i + 1));
  for (int i = 0; i < kMessages; ++i)
    EXPECT_EQ(Shown(ByUid("INBOX", static_cast<uint32_t>(i + 1))), i % 3 == 0 ? kImapSeen : 0) << i;
  ImapSyncState state = State();
  EXPECT_EQ(state.messages.size(), static_cast<size_t>(kMessages));
  EXPECT_EQ(state.openMark, -1);
  ExpectARebuildReadsTheSame(Local("INBOX"));
}

// What lies past the open mark was never promised to the disk: a text
// torn there (its record reached the disk, its bytes did not) is fetched
// again rather than kept.
TEST_F(ImapMirrorTest, WhatAKilledSyncStoredPastItsOpenMarkIsFetchedAgain) {
  constexpr int kMessages = 70;
  for (int i = 0; i < kMessages; ++i)
    server_.Add("INBOX", MessageText("t" + std::to_string(i), "t" + std::to_string(i), std::string(500, 'b') + "\r\n"));
  SyncKilled([](FakeImapServer& server) {
    server.afterMessage = [](int ordinal) {
      // Stops after the 67th message, with 64 in the saved state and a few more in the mailbox
      // behind the open mark.
      if (ordinal == 66) raise(SIGKILL);
    };
  });
  if (HasFatalFailure()) return;
  ImapSyncState cut = State();
  // The state is saved for a group of messages at a time, so the ones after the 64th are not in it
  // although they were already written.
  ASSERT_EQ(cut.messages.size(), 64u);
  ASSERT_GE(cut.openMark, 0);
  std::string path = Local("INBOX")->mailboxPath;
  Reload();
  std::string mailbox = ReadWholeFile(path);
  // The search starts at the mark, so it finds the body of a message the state does not vouch for
  // and leaves the first 64 alone.
  size_t torn = mailbox.find(std::string(500, 'b'), static_cast<size_t>(cut.openMark));
  ASSERT_NE(torn, std::string::npos);
  // As many bytes as before, so the offsets and lengths in the TOC still fit. Only the content
  // shows the damage, and a check of sizes would miss it.
  mailbox.replace(torn, 500, std::string(500, '?'));
  WriteWholeFile(path, mailbox);

  ImapMirror::RecoverInterruptedSyncs(account_);
  ASSERT_EQ(Sync(), 1);
  Reload();
  ASSERT_EQ(Messages().size(), static_cast<size_t>(kMessages));
  for (uint32_t uid = 1; uid <= kMessages; ++uid) {
    std::string stored = ReadMessageBytes(ByUid("INBOX", uid));
    // The question marks must be gone: the torn text was dropped and fetched from the server
    // again.
    EXPECT_EQ(stored.substr(stored.find('\n') + 1), server_.folders["INBOX"].messages[uid].text) << uid;
  }
}

// kill -9 before each command of a resync that has flags to merge both
// ways, an expunge and a new message; the next sync ends as an
// uninterrupted one would have.
class ImapMirrorResyncKillTest : public ImapMirrorTest, public ::testing::WithParamInterface<int> {};

TEST_P(ImapMirrorResyncKillTest, TheNextSyncEndsAsAnUninterruptedOne) {
  for (int i = 0; i < 6; ++i) server_.Add("INBOX", MessageText("r" + std::to_string(i), "r" + std::to_string(i)));
  ASSERT_EQ(Sync(), 1);
  Toc* inbox = Local("INBOX");
  // Changes made here only, written to the disk before the child starts. Message 1 gets Answered
  // on the server as well, so its flags must be merged from both sides.
  SetStatus(ByUid("INBOX", 1), kStatusRead);
  SetPriority(ByUid("INBOX", 2), kPriorityHighest);
  ASSERT_EQ(WriteToc(inbox, false), 1);
  server_.SetFlags("INBOX", 3, kImapSeen);
  server_.SetFlags("INBOX", 1, kImapAnswered);
  server_.Expunge("INBOX", 4);
  // Gets UID 7, since the expunged UID 4 is not given out again.
  server_.Add("INBOX", MessageText("r6", "r6"));
  Reload();
  int killAt = GetParam();
  // The server outlives the client: what the child's commands did to it
  // reaches the parent's through a file, written before each command.
  std::string shared = PathOf("server.state");
  SyncKilled([killAt, shared](FakeImapServer& server) {
    server.log.clear();
    server.onCommand = [killAt, shared, &server](const std::string&) {
      // Only the sync's own changes happen in the child; each command's are
      // there once the next one comes.
      server.SaveFolders(shared);
      // The log already includes the command now arriving, so killAt 0 stops at the first one. The
      // folders are saved just before, which leaves in the file the effects of the commands that
      // came earlier, but not of this one.
      if (static_cast<int>(server.log.size()) == killAt + 1) raise(SIGKILL);
    };
  });
  if (HasFatalFailure()) return;
  // From here the parent's server is what the child's commands made of it. Without this, flags the
  // child had stored would look as if they never reached the server.
  ASSERT_TRUE(server_.LoadFolders(shared));
  server_.log.clear();
  ImapMirror::RecoverInterruptedSyncs(account_);
  ASSERT_EQ(Sync(), 1);
  Reload();
  // r3 had UID 4 and is gone, and r6 is there once, whichever command the kill came before.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"r0:1", "r1:2", "r2:3", "r4:5", "r5:6", "r6:7"}));
  // The result must be the same whether the child had stored its Seen or not: a base saved too
  // early or too late would lose one of the two flags.
  EXPECT_EQ(Shown(ByUid("INBOX", 1)), kImapSeen | kImapAnswered);
  EXPECT_EQ(Shown(ByUid("INBOX", 2)), kImapFlagged);
  EXPECT_EQ(Shown(ByUid("INBOX", 3)), kImapSeen);
  EXPECT_EQ(server_.folders["INBOX"].messages[1].flags, kImapSeen | kImapAnswered);
  EXPECT_EQ(server_.folders["INBOX"].messages[2].flags, kImapFlagged);
  EXPECT_EQ(server_.folders["INBOX"].messages[3].flags, kImapSeen);
  ExpectARebuildReadsTheSame(Local("INBOX"));
}

// The end is excluded, so the kill comes at the first to the fifth command.
INSTANTIATE_TEST_SUITE_P(Commands, ImapMirrorResyncKillTest, ::testing::Range(0, 5));

// The messages lie at the beginning, in the middle, around the 64th, where a group's state is
// saved, and at the end: 69 is the last of 70. Nine messages with three moments each make 27
// cases.
std::vector<std::pair<int, int>> KillPoints() {
  std::vector<std::pair<int, int>> points;
  for (int message : {0, 1, 2, 30, 62, 63, 64, 65, 69})
    for (int where : {0, 1, 2}) points.emplace_back(message, where);
  return points;
}

// Test names must be unique and may hold only letters, digits and underscores, so the pair (30, 1)
// becomes "Message30Middle".
std::string KillPointName(const ::testing::TestParamInfo<std::pair<int, int>>& info) {
  static const char* where[] = {"Start", "Middle", "End"};
  return "Message" + std::to_string(info.param.first) + where[info.param.second];
}

INSTANTIATE_TEST_SUITE_P(Moments, ImapMirrorKillTest, ::testing::ValuesIn(KillPoints()), KillPointName);

}  // namespace
