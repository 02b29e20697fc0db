/*
 * Checks how an IMAP server's folder list becomes a tree of local mailboxes under one folder per
 * account, and how that tree follows later changes. Most tests feed MirrorFolderList a hand-made
 * list, then compare its return value, the tree printed by Tree(), the raised alerts and the files
 * on disk. A second fixture starts from a mirrored account and acts as the user, calling the hooks
 * around a create, remove, rename or move and reading the journal for what the server is to be
 * told. Both share account_, the data directory and the process-wide hook table, which are set up
 * afresh between tests and, in some tests, between cases.
 */
#include "net/imap_folders.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <functional>

#include "net/imap_account.h"
#include "net/imap_folder_map.h"
#include "net/imap_journal.h"
#include "resources/string_ids.h"
#include "app/settings.h"
#include "store/description.h"
#include "store/mailbox_tree_edit.h"
#include "store/store_hooks.h"
#include "store/toc.h"
#include "tests/store/store_fixture.h"
#include "tests/net/stored_imap_account.h"

namespace {

// shownName gets the raw server name too, so a decoded name in an expected tree comes from the
// mirroring code and not from this helper.
ImapFolder Folder(const std::string& name, char delimiter, const std::string& specialUse = "", bool noSelect = false) {
  ImapFolder folder;
  folder.name = name;
  folder.shownName = name;
  folder.delimiter = delimiter;
  folder.specialUse = specialUse;
  folder.noSelect = noSelect;
  return folder;
}

// Gives selectable folders without a special use; a level that cannot hold mail has to be built
// with Folder() and noSelect.
std::vector<ImapFolder> Folders(char delimiter, const std::vector<std::string>& names) {
  std::vector<ImapFolder> folders;
  for (const std::string& name : names) folders.push_back(Folder(name, delimiter));
  return folders;
}

// Starts with the system mailboxes and one stored account that mirrors nothing yet. Several tests
// call TearDown() and SetUp() themselves to get this state again for their next case, so the two
// must stay callable in turn within one test.
class ImapFoldersTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
    account_ = StoredImapAccount("Work");
    ASSERT_GT(account_.id, 0);
  }
  // The hook table is process-wide. Putting an empty one back keeps the hooks that the derived
  // fixture installs from acting in the next test.
  void TearDown() override {
    StoreHooks() = StoreHookTable{};
    StoreTest::TearDown();
  }

  // Asked anew on each call instead of being kept, because account_ is replaced whenever a test
  // runs SetUp() again.
  std::string Root() { return AccountFolder(account_, false); }

  // The account's folder as the user sees it: one line per entry, the
  // folders' contents indented below them, each mailbox with the server
  // folder it mirrors ("-" for none).
  std::string Tree() {
    std::string out;
    // A std::function, since the lambda calls itself by name for subfolders. Depth 2 gives four
    // blanks of indent.
    std::function<void(const std::string&, int)> walk = [&](const std::string& folder, int depth) {
      for (const DescriptionEntry& entry : ListFolder(folder)) {
        out += std::string(2 * depth, ' ') + entry.type + " " + entry.name;
        if (entry.type == kEntryFolder) {
          out += "\n";
          walk(SubFolderPath(folder, entry.file), depth + 1);
          continue;
        }
        // The mirror is looked up by the file's path, not by the shown name, so the output also
        // reveals a tree entry that points at the wrong file.
        std::optional<MirroredMailbox> mirror = MirrorOfFile(ResolvePath(folder, entry.file));
        out += " <- " + (mirror ? mirror->serverName + (mirror->specialUse.empty() ? "" : " " + mirror->specialUse)
                                : std::string("-")) +
               "\n";
      }
    };
    walk(Root(), 0);
    return out;
  }

  // Adds a message to a mirrored mailbox (as a sync would have).
  void AddMail(const std::string& serverName) {
    // An ASSERT in here leaves only this helper: the failure is recorded, but the calling test
    // goes on.
    for (const MirroredMailbox& mailbox : MirroredMailboxes(account_))
      if (mailbox.serverName == serverName) {
        Toc* toc = MirroredToc(mailbox);
        ASSERT_NE(toc, nullptr);
        ASSERT_NE(AppendMessage(toc, "From: a@example.org\r\nSubject: kept\r\n\r\nHello\r\n", 0), nullptr);
        ASSERT_EQ(WriteToc(toc, false), 1);
        // The text is a mere marker. Tests read it back later to see that the state file travelled
        // with its mailbox.
        WriteWholeFile(SyncStatePath(mailbox), "state");
        return;
      }
    FAIL() << serverName << " is not mirrored";
  }

  // Opens the journal file anew on each call, so the tests see what was written to disk.
  std::vector<ImapChange> Journal() { return ImapJournal(ImapJournal::PathFor(account_.id)).Pending(); }

  ImapAccount account_;
};

// ---- The server's folder list as the tree shows it -------------------------

struct TreeCase {
  const char* what;
  std::vector<ImapFolder> folders;
  std::string tree;
};

TEST_F(ImapFoldersTest, ServerFolderListsBecomeTheAccountsTree) {
  // The expected trees put mailboxes before folders on each level, by the byte order of their
  // names. In the fourth case "&-" stands for "&", which like the comma turns into a blank, giving
  // "Tom   Jerry  Inc"; "Bad&Jjo" is not valid modified UTF-7 and loses only its "&"; "work"
  // differs from "Work" by letter case alone and becomes "work 2"; a hundred x are cut to 63. The
  // server name after the arrow stays untouched in each of them.
  const std::vector<TreeCase> cases = {
      {"a dot as delimiter, special uses, INBOX in other letter case",
       {Folder("inbox", '.'), Folder("Sent", '.', "\\Sent"), Folder("Trash", '.', "\\Trash"),
        Folder("Drafts", '.', "\\Drafts"), Folder("Junk", '.', "\\Junk"), Folder("Archive", '.', "\\Archive")},
       "M Archive <- Archive \\Archive\n"
       "M Drafts <- Drafts \\Drafts\n"
       "M Inbox <- inbox\n"
       "M Junk <- Junk \\Junk\n"
       "M Sent <- Sent \\Sent\n"
       "M Trash <- Trash \\Trash\n"},
      {"a deep hierarchy with a slash, a level the server does not list, and a folder of folders only",
       {Folder("INBOX", '/'), Folder("A/B/C/D/E", '/'), Folder("Lists", '/', "", true), Folder("Lists/dev", '/')},
       "M Inbox <- INBOX\n"
       "F A\n"
       "  F B\n"
       "    F C\n"
       "      F D\n"
       "        M E <- A/B/C/D/E\n"
       "F Lists\n"
       "  M dev <- Lists/dev\n"},
      {"a folder with mail and children holds its own mailbox",
       {Folder("INBOX", '.'), Folder("Work", '.'), Folder("Work.Old", '.'), Folder("INBOX.Sub", '.')},
       "F Inbox\n"
       "  M Inbox <- INBOX\n"
       "  M Sub <- INBOX.Sub\n"
       "F Work\n"
       "  M Old <- Work.Old\n"
       "  M Work <- Work\n"},
      {"names in modified UTF-7 and names the tree cannot hold",
       {Folder("INBOX", '/'), Folder("&AMk-t&AOk-", '/'), Folder("Tom &- Jerry, Inc", '/'),
        Folder("&ZeVnLIqe-", '/'), Folder("Bad&Jjo", '/'), Folder("Tab\there", '/'), Folder(",,,", '/'),
        Folder("work", '/'), Folder("Work", '/'), Folder(std::string(100, 'x'), '/'), Folder("In", '/')},
       "M Bad Jjo <- Bad&Jjo\n"
       "M In <- In\n"
       "M Inbox <- INBOX\n"
       "M Tab here <- Tab\there\n"
       "M Tom   Jerry  Inc <- Tom &- Jerry, Inc\n"
       "M Unnamed <- ,,,\n"
       "M Work <- Work\n"
       "M work 2 <- work\n"
       "M " + std::string(63, 'x') + " <- " + std::string(100, 'x') + "\n"
       "M \xC3\x89t\xC3\xA9 <- &AMk-t&AOk-\n"
       "M \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E <- &ZeVnLIqe-\n"},
      {"a flat name space",
       {Folder("INBOX", 0), Folder("a/b", 0), Folder("c.d", 0)},
       "M Inbox <- INBOX\n"
       "M a/b <- a/b\n"
       "M c.d <- c.d\n"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Levels that cannot be selected hold no mailbox and do not count. The second case lists four
    // folders, "Lists" among them as noSelect, so 3 is expected; A to D are not in the list at
    // all.
    int mailboxes = static_cast<int>(std::count_if(c.folders.begin(), c.folders.end(),
                                                   [](const ImapFolder& f) { return !f.noSelect; }));
    EXPECT_EQ(MirrorFolderList(account_, c.folders), mailboxes);
    EXPECT_EQ(Tree(), c.tree);
    // Listed again, nothing changes.
    std::string before = Tree();
    EXPECT_EQ(MirrorFolderList(account_, c.folders), mailboxes);
    EXPECT_EQ(Tree(), before);
    EXPECT_TRUE(ui().alerts.empty()) << ui().alerts.front().text;
    // The next case needs an account without mailboxes, or those of this case would be treated as
    // gone from the server. The last SetUp() is matched by the TearDown() that the test framework
    // runs.
    TearDown();
    SetUp();
  }
}

// ---- Following the server ---------------------------------------------------

TEST_F(ImapFoldersTest, AFolderGoneFromTheServerKeepsItsMailOnceAndAnEmptyOneGoes) {
  // "Lists" is selectable here, so it has a mailbox of its own inside its folder and the count is
  // 5.
  ASSERT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "Kept", "Empty", "Lists", "Lists/dev"})), 5);
  AddMail("Kept");
  // Taken while the mirror still exists; once the folder is gone, the state file's path can no
  // longer be asked for through it.
  std::optional<MirroredMailbox> kept = MirrorOfFile(ResolvePath(Root(), LookupFileName(Root(), "Kept")));
  ASSERT_TRUE(kept);
  std::string state = SyncStatePath(*kept);
  ASSERT_EQ(access(state.c_str(), F_OK), 0);

  // Four folders vanish at once. Only "Kept" holds a message, so it stays as a plain local mailbox
  // and is the one the user is told of; the others go, and the "Lists" folder with them.
  EXPECT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX"})), 1);
  EXPECT_EQ(Tree(), "M Inbox <- INBOX\nM Kept <- -\n");
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("\"Kept\""), std::string::npos) << ui().alerts[0].text;
  Toc* toc = FindMailbox(Root(), "Kept", false);
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(toc->count, 1);
  EXPECT_FALSE(MirrorOf(toc));
  EXPECT_NE(access(state.c_str(), F_OK), 0) << "a state no mailbox mirrors";
  // A list without any folder takes nothing away.
  EXPECT_EQ(MirrorFolderList(account_, {}), 1);
  // An empty list leaves the Inbox mirrored, so a listing that brought nothing cannot clear an
  // account.
  EXPECT_EQ(MirroredMailboxes(account_).size(), 1u);
  // Told once: the next list says nothing more.
  EXPECT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX"})), 1);
  EXPECT_EQ(ui().alerts.size(), 1u);
  // The name comes back on the server: a new mirror beside the kept mail.
  EXPECT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "Kept"})), 2);
  // The kept mailbox is not attached to the server folder again. It still holds the name "Kept",
  // so the new mirror has to be shown as "Kept 2".
  EXPECT_EQ(Tree(), "M Inbox <- INBOX\nM Kept <- -\nM Kept 2 <- Kept\n");
}

TEST_F(ImapFoldersTest, RenamesOnTheServerAreFollowedWithTheMail) {
  ASSERT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "Work", "Work/Old"})), 3);
  AddMail("Work/Old");
  AddMail("Work");
  // Loaded before the rename, so that the same Toc object can be looked for afterwards.
  Toc* loaded = FindMailbox(Root() + LookupFileName(Root(), "Work") + "/", "Old", false);
  ASSERT_NE(loaded, nullptr);

  // The whole folder renamed: the levels below follow, the files stay.
  EXPECT_EQ(RenameMirroredMailbox(account_, "Work", "Job"), 1);
  EXPECT_EQ(RenameMirroredMailbox(account_, "Work/Old", "Job/Old"), 1) << "already followed";
  // The list now agrees with the renames already made, so it must add and remove nothing. Had they
  // not been followed, "Work" would look gone and "Job" new.
  EXPECT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "Job", "Job/Old"})), 3);
  EXPECT_EQ(Tree(), "M Inbox <- INBOX\nF Job\n  M Job <- Job\n  M Old <- Job/Old\n");
  EXPECT_EQ(FindLoadedToc(loaded->tocPath), loaded) << "the open mailbox stays open";
  EXPECT_EQ(loaded->count, 1);

  // Into another parent, under a new name.
  EXPECT_EQ(RenameMirroredMailbox(account_, "Job/Old", "Archive/2020/Older"), 1);
  EXPECT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "Job", "Archive/2020/Older"})), 3);
  // The levels "Archive" and "2020" are made as plain folders, though the server lists neither.
  // "Job" stays a folder holding its own mailbox even after its last child left; the mailbox does
  // not move back up.
  EXPECT_EQ(Tree(),
            "M Inbox <- INBOX\nF Archive\n  F 2020\n    M Older <- Archive/2020/Older\nF Job\n  M Job <- Job\n");
  std::vector<MirroredMailbox> mirrored = MirroredMailboxes(account_);
  auto older = std::find_if(mirrored.begin(), mirrored.end(),
                            [](const MirroredMailbox& m) { return m.serverName == "Archive/2020/Older"; });
  ASSERT_NE(older, mirrored.end());
  Toc* moved = MirroredToc(*older);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->count, 1);
  EXPECT_EQ(ReadWholeFile(SyncStatePath(*older)), "state") << "the sync state moved with its mailbox";
  EXPECT_TRUE(ui().alerts.empty());
}

// At first "Work" is a mailbox directly under the account. "Work.Old" needs a folder of that name,
// so the mailbox moves inside it, and its message and sync state have to come along.
TEST_F(ImapFoldersTest, AMailboxWhoseFolderGainsChildrenMovesIntoItsFolder) {
  ASSERT_EQ(MirrorFolderList(account_, Folders('.', {"INBOX", "Work"})), 2);
  AddMail("Work");
  ASSERT_EQ(MirrorFolderList(account_, Folders('.', {"INBOX", "Work", "Work.Old"})), 3);
  EXPECT_EQ(Tree(), "M Inbox <- INBOX\nF Work\n  M Old <- Work.Old\n  M Work <- Work\n");
  for (const MirroredMailbox& mailbox : MirroredMailboxes(account_)) {
    if (mailbox.serverName != "Work") continue;
    Toc* toc = MirroredToc(mailbox);
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(toc->count, 1);
    EXPECT_EQ(ReadWholeFile(SyncStatePath(mailbox)), "state");
  }
}

TEST_F(ImapFoldersTest, LookupsFindTheAccountItsMailboxesAndTheirSpecialUses) {
  std::vector<ImapFolder> folders = {Folder("INBOX", '/'), Folder("Trash", '/', "\\Trash"), Folder("A/B", '/')};
  ASSERT_EQ(MirrorFolderList(account_, folders), 3);
  // Asked in lower case on purpose: the special use was listed as "\Trash", and the lookup must
  // ignore letter case.
  std::optional<MirroredMailbox> trash = SpecialMailbox(account_, "\\trash");
  ASSERT_TRUE(trash);
  EXPECT_EQ(trash->serverName, "Trash");
  EXPECT_FALSE(SpecialMailbox(account_, "\\Sent"));
  Toc* toc = MirroredToc(*trash);
  ASSERT_NE(toc, nullptr);
  std::optional<MirroredMailbox> mirror = MirrorOf(toc);
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->accountId, account_.id);
  // The state file lies beside the mailbox file, with the last four characters of its path
  // replaced: "A.MBX" would give "A.IMS".
  EXPECT_EQ(SyncStatePath(*mirror), toc->mailboxPath.substr(0, toc->mailboxPath.size() - 4) + ".IMS");
  std::string inner = SubFolderPath(Root(), LookupFileName(Root(), "A"));
  ASSERT_TRUE(AccountOfFolder(inner));
  EXPECT_EQ(AccountOfFolder(inner)->id, account_.id);
  EXPECT_FALSE(AccountOfFolder(dir_));
  EXPECT_FALSE(MirrorOf(SystemMailbox(kMailboxIn)));
  EXPECT_EQ(Root(), AccountFolder(account_, true)) << "one folder per account";
  EXPECT_TRUE(VanishedMailboxes(account_, Folders('/', {"INBOX", "A/B"})).size() == 1);
  // "INBOX" is mirrored already and "X" cannot be selected, which leaves "New" as the one folder
  // to make.
  EXPECT_EQ(UnmirroredFolders(account_, {Folder("INBOX", '/'), Folder("New", '/'), Folder("X", '/', "", true)}).size(),
            1u);
}

// ---- The map file ------------------------------------------------------------

TEST_F(ImapFoldersTest, TheMapKeepsEveryByteOfItsNamesAndAWrongFileStopsTheMirror) {
  ImapFolderMap map;
  map.accountId = 7;
  map.delimiterKnown = true;
  map.delimiter = '\t';
  // The map is lines of fields separated by tabs, so tabs, line ends and "%" inside a name must be
  // escaped. The name "n%25" checks that "%" itself is: left as it stands, it would be read back
  // as "n%".
  map.entries.push_back({'M', "a\tb%c\r\nd\x7F", "X.FOL/", "A.MBX", "n%25", "\\Sent"});
  std::string path = PathOf("map.pcv");
  ASSERT_TRUE(WriteImapFolderMap(path, map));
  ImapFolderMap read;
  ASSERT_TRUE(ReadImapFolderMap(path, read));
  EXPECT_EQ(read.accountId, 7);
  EXPECT_EQ(read.delimiter, '\t');
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].serverName, "a\tb%c\r\nd\x7F");
  EXPECT_EQ(read.entries[0].displayName, "n%25");
  // A line cut short by a crash counts for nothing; the lines before it stay.
  WriteWholeFile(path, ReadWholeFile(path) + "M\tcut\t\tC.MBX\tcut");
  ASSERT_TRUE(ReadImapFolderMap(path, read));
  EXPECT_EQ(read.entries.size(), 1u);

  ASSERT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "Kept"})), 2);
  std::string root = Root();
  std::string mapPath = ImapFolderMapPath(root);
  WriteWholeFile(mapPath, "not a map\n");
  // An unreadable map gives -1 and an alert. Taking it for an empty map would build the account a
  // second time beside its existing mailboxes.
  EXPECT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "Other"})), -1);
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The two entries are "Inbox" and "Kept"; "Other" was not added.
  EXPECT_EQ(ListFolder(root).size(), 2u) << "the tree is left as it was";
  EXPECT_EQ(ListFolder(dir_).size(), 1u) << "no second folder for the account";
}

TEST_F(ImapFoldersTest, WhatACrashLeftBetweenTheMapAndTheTreeIsMadeOnceAgain) {
  ASSERT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "A/B"})), 2);
  // As after a crash between the map's write and the tree's: the lines and
  // files the map names are missing.
  std::string inner = SubFolderPath(Root(), LookupFileName(Root(), "A"));
  // Fetched before the entry is removed, since the lookup needs the tree's line.
  std::string file = LookupFileName(inner, "B");
  ASSERT_EQ(RemoveEntry(inner, "B"), 1);
  unlink(ResolvePath(inner, file).c_str());
  // Only the line goes here and the Inbox file stays, while "B" lost both line and file. The next
  // listing must bring back both under their old names, with no "Inbox 2".
  ASSERT_EQ(RemoveEntry(Root(), "Inbox"), 1);
  EXPECT_EQ(MirrorFolderList(account_, Folders('/', {"INBOX", "A/B"})), 2);
  EXPECT_EQ(Tree(), "M Inbox <- INBOX\nF A\n  M B <- A/B\n");
  EXPECT_EQ(MirroredMailboxes(account_).size(), 2u);
}

// A kill at any moment of following the server's list leaves a map and a
// tree that the next list brings to what an uncut run makes: every server
// folder mirrored once, the mail in it kept once, nothing left over.
TEST_F(ImapFoldersTest, AKillAtAnyMomentOfFollowingTheListIsRepairedByTheNext) {
  // Eleven folders in all, with a "Lists" level that the server does not name, so that one run
  // takes many separate steps at which it can be cut.
  std::vector<std::string> later = {"INBOX", "Work", "Work.Old", "Work.Old.Deep", "Sent"};
  for (int i = 0; i < 6; ++i) later.push_back("Lists.list" + std::to_string(i));
  const struct {
    const char* what;
    std::vector<std::string> before;
  } cases[] = {
      {"the account's first list", {}},
      {"a mailbox whose folder gains children", {"INBOX", "Work", "Sent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the starting state on disk. The loaded mailboxes are dropped at the end so that
    // this process later reads what the killed child left, and not its own memory.
    auto prepare = [&] {
      TearDown();
      SetUp();
      if (c.before.empty()) return;
      ASSERT_EQ(MirrorFolderList(account_, Folders('.', c.before)), static_cast<int>(c.before.size()));
      AddMail("Work");
      DestroyAllTocs();
    };
    // One run without a kill supplies both the tree to compare with and the time over which the
    // kills are spread.
    prepare();
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(MirrorFolderList(account_, Folders('.', later)), static_cast<int>(later.size()));
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const std::string uncut = Tree();
    // About fifty kills fall within the measured time, and the loop runs on to one and a half
    // times it in case the child is slower. With 10000 microseconds the step is 200 and the delays
    // go from 0 to 14800, which makes 75 runs. The minimum of 1 keeps the loop advancing.
    const long step = std::max<long>(1, took.count() / 50);
    int cut = 0;
    for (long delay = 0; delay < took.count() * 3 / 2; delay += step) {
      prepare();
      // The child shares the files but not the memory, so after the kill only the disk carries its
      // unfinished work, as after a real crash.
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        MirrorFolderList(account_, Folders('.', later));
        // _exit skips the exit handlers and destructors copied from the parent, and keeps the
        // child from running on into the rest of the test.
        _exit(0);
      }
      usleep(static_cast<useconds_t>(delay));
      kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      // A child that finished before the signal counts as a normal exit. Signalling it is still
      // valid, because its process id stays taken until waitpid.
      cut += WIFSIGNALED(status) ? 1 : 0;
      ASSERT_EQ(MirrorFolderList(account_, Folders('.', later)), static_cast<int>(later.size())) << delay;
      ASSERT_EQ(Tree(), uncut) << "killed after " << delay << " microseconds";
      EXPECT_EQ(ListFolder(dir_).size(), 1u) << "one folder for the account";
      if (!c.before.empty()) {
        // prepare() put one message into "Work". A sum of 0 would mean lost mail, 2 a mailbox
        // mirrored or copied twice.
        int messages = 0;
        for (const MirroredMailbox& mailbox : MirroredMailboxes(account_)) messages += MirroredToc(mailbox)->count;
        ASSERT_EQ(messages, 1) << "killed after " << delay << " microseconds";
      }
      EXPECT_TRUE(ui().alerts.empty());
    }
    // Without enough real interruptions the checks above would pass while proving nothing.
    EXPECT_GT(cut, 10) << "the kills came while the list was followed";
  }
}

// ---- The Mailboxes window's path into the account ----------------------------

class ImapFolderEditTest : public ImapFoldersTest {
 protected:
  // Gives each test "Inbox" and "Lists" with "dev" in it; "Lists" itself cannot be selected, hence
  // 2. The alerts are cleared so that the tests can count from zero.
  void SetUp() override {
    ImapFoldersTest::SetUp();
    ASSERT_EQ(MirrorFolderList(account_, {Folder("INBOX", '.'), Folder("Lists", '.', "", true), Folder("Lists.dev", '.')}),
              2);
    InstallImapFolderHooks();
    ui().alerts.clear();
  }
  std::string Lists() { return SubFolderPath(Root(), LookupFileName(Root(), "Lists")); }
  // Makes the entry as the New Mailbox dialog does, then asks the hook.
  bool Create(const std::string& folder, const std::string& name, char type) {
    // The entry and its files exist before the hook is asked. The result is the hook's answer,
    // false for a refusal; this helper does not take the entry back itself.
    std::string file = AddEntry(folder, name, type, false);
    if (type == kEntryFolder) {
      mkdir((folder + file).c_str(), 0755);
      WriteWholeFile(folder + file + "/" + Text(kTextDescmapPcv), "");
    } else {
      WriteWholeFile(folder + file, "");
    }
    return StoreHooks().mailboxCreated(folder, name);
  }
};

TEST_F(ImapFolderEditTest, MadeMailboxesAndFoldersGoToTheServerUnderTheirEncodedNames) {
  ASSERT_TRUE(Create(Root(), "\xC3\x89t\xC3\xA9", kEntryMailbox));
  ASSERT_TRUE(Create(Lists(), "ops", kEntryMailbox));
  ASSERT_TRUE(Create(Root(), "Projects", kEntryFolder));
  std::string projects = SubFolderPath(Root(), LookupFileName(Root(), "Projects"));
  ASSERT_TRUE(Create(projects, "2027", kEntryMailbox));
  std::vector<ImapChange> journal = Journal();
  ASSERT_EQ(journal.size(), 4u);
  for (const ImapChange& change : journal) EXPECT_EQ(change.kind, ImapChange::Kind::CreateFolder);
  // Modified UTF-7 of the shown name: the letter U+00C9 is the bytes 00 C9, in base64 "AMk", set
  // between "&" and "-".
  EXPECT_EQ(journal[0].folder, "&AMk-t&AOk-");
  EXPECT_EQ(journal[1].folder, "Lists.ops");
  // The trailing delimiter tells a folder made to hold other folders from a mailbox; in IMAP it
  // announces that names will be created below.
  EXPECT_EQ(journal[2].folder, "Projects.");
  EXPECT_EQ(journal[3].folder, "Projects.2027");
  // Mirrored at once, and not taken for gone while the server has not made them.
  EXPECT_TRUE(MirrorOfFile(ResolvePath(projects, LookupFileName(projects, "2027"))));
  // Two mailboxes come from the list and three from creations still in the journal; the "Projects"
  // folder is no mailbox and does not count.
  EXPECT_EQ(MirrorFolderList(account_, {Folder("INBOX", '.'), Folder("Lists", '.', "", true), Folder("Lists.dev", '.')}),
            5);
  EXPECT_TRUE(ui().alerts.empty());

  // A name holding the server's delimiter cannot go there.
  EXPECT_FALSE(Create(Root(), "a.b", kEntryMailbox));
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(Journal().size(), 4u);
  // Outside the account nothing is recorded.
  EXPECT_TRUE(Create(dir_, "Local", kEntryMailbox));
  EXPECT_EQ(Journal().size(), 4u);
}

TEST_F(ImapFolderEditTest, RemovingAFolderRemovesWhatItHoldsOnTheServerChildrenFirst) {
  ASSERT_TRUE(Create(Lists(), "ops", kEntryMailbox));
  // The Inbox may not be removed: the hook refuses with an alert and records nothing.
  EXPECT_FALSE(StoreHooks().mailboxRemoving(Root(), "Inbox"));
  ASSERT_EQ(ui().alerts.size(), 1u);
  ASSERT_TRUE(StoreHooks().mailboxRemoving(Root(), "Lists"));
  std::vector<ImapChange> journal = Journal();
  // The first entry is the creation of "Lists.ops" above. The three deletions follow it, with
  // "Lists" after its children.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[1].kind, ImapChange::Kind::DeleteFolder);
  EXPECT_EQ(journal[1].folder, "Lists.dev");
  EXPECT_EQ(journal[2].folder, "Lists.ops");
  EXPECT_EQ(journal[3].folder, "Lists");
  EXPECT_EQ(MirroredMailboxes(account_).size(), 1u);
  // Removed meanwhile: the server's listing does not bring them back.
  EXPECT_EQ(MirrorFolderList(account_, {Folder("INBOX", '.'), Folder("Lists", '.', "", true), Folder("Lists.dev", '.')}),
            1);
}

TEST_F(ImapFolderEditTest, ARenameByTheUserIsKeptForTheServerAndTheMapFollows) {
  std::string newName;
  // Both refusals come before the tree is touched: the Inbox keeps its name, and a new name may
  // not hold the server's delimiter.
  ASSERT_FALSE(ImapEntryRenaming(Root(), "Inbox", "Mine"));
  ASSERT_FALSE(ImapEntryRenaming(Root(), "Lists", "a.b"));
  EXPECT_EQ(ui().alerts.size(), 2u);
  ASSERT_TRUE(ImapEntryRenaming(Root(), "Lists", "Groups"));
  // A rename takes three steps in this order: ask and record it, change the tree, then report the
  // name the tree gave, which comes back in newName.
  ASSERT_EQ(RenameTreeEntry(Root(), "Lists", "Groups", newName), TreeEditResult::kDone);
  ImapEntryRenamed(Root(), newName);
  std::vector<ImapChange> journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].kind, ImapChange::Kind::RenameFolder);
  EXPECT_EQ(journal[0].folder, "Lists");
  EXPECT_EQ(journal[0].target, "Groups");
  // One journal entry covers the whole folder; the map gives "dev" its new server name
  // "Groups.dev" without an entry of its own.
  EXPECT_EQ(Tree(), "M Inbox <- INBOX\nF Groups\n  M dev <- Groups.dev\n");
  // Until the server took it, its list under the old names changes nothing.
  EXPECT_EQ(MirrorFolderList(account_, {Folder("INBOX", '.'), Folder("Lists", '.', "", true), Folder("Lists.dev", '.')}),
            2);
  EXPECT_EQ(Tree(), "M Inbox <- INBOX\nF Groups\n  M dev <- Groups.dev\n");
  EXPECT_EQ(ui().alerts.size(), 2u);
}

// A kill during the user's rename of a mirrored mailbox, before its files
// moved or after, leaves one mailbox with its mail and its state.
TEST_F(ImapFolderEditTest, AUserRenameCutShortIsFinishedNotTakenForASecondMailbox) {
  // ImapEntryRenamed is left out in both rounds, which stands for a kill before the last step. In
  // the first round the tree rename is left out as well.
  for (bool filesMoved : {false, true}) {
    SCOPED_TRACE(filesMoved ? "after the files moved" : "before the files moved");
    TearDown();
    SetUp();
    AddMail("Lists.dev");
    DestroyAllTocs();
    std::string lists = Lists();
    ASSERT_TRUE(ImapEntryRenaming(lists, "dev", "devel"));
    std::string newName;
    if (filesMoved) ASSERT_EQ(RenameTreeEntry(lists, "dev", "devel", newName), TreeEditResult::kDone);
    // Drops what is loaded, as a restart would, so the next listing has to work from the files.
    DestroyAllTocs();
    EXPECT_EQ(MirrorFolderList(account_, {Folder("INBOX", '.'), Folder("Lists", '.', "", true), Folder("Lists.dev", '.')}),
              2);
    // The rename is finished locally in both rounds, while the mailbox stays tied to the server's
    // old name, which the list still carries.
    EXPECT_EQ(Tree(), "M Inbox <- INBOX\nF Lists\n  M devel <- Lists.dev\n");
    std::vector<MirroredMailbox> mirrored = MirroredMailboxes(account_);
    ASSERT_EQ(mirrored.size(), 2u);
    // Picks the mailbox by its server name, because the order of the result is not to be relied
    // on; with two entries, the other one is the Inbox.
    const MirroredMailbox& devel = mirrored[0].serverName == "Lists.dev" ? mirrored[0] : mirrored[1];
    ASSERT_NE(MirroredToc(devel), nullptr);
    EXPECT_EQ(MirroredToc(devel)->count, 1);
    EXPECT_EQ(ReadWholeFile(SyncStatePath(devel)), "state");
    EXPECT_TRUE(ui().alerts.empty());

    // The same for the folder that holds it.
    ASSERT_TRUE(ImapEntryRenaming(Root(), "Lists", "Groups"));
    if (filesMoved) ASSERT_EQ(RenameTreeEntry(Root(), "Lists", "Groups", newName), TreeEditResult::kDone);
    DestroyAllTocs();
    EXPECT_EQ(MirrorFolderList(account_, {Folder("INBOX", '.'), Folder("Lists", '.', "", true), Folder("Lists.dev", '.')}),
              2);
    EXPECT_EQ(Tree(), "M Inbox <- INBOX\nF Groups\n  M devel <- Lists.dev\n");
    for (const MirroredMailbox& mailbox : MirroredMailboxes(account_))
      if (mailbox.serverName == "Lists.dev") {
        ASSERT_NE(MirroredToc(mailbox), nullptr);
        EXPECT_EQ(MirroredToc(mailbox)->count, 1);
        EXPECT_EQ(ReadWholeFile(SyncStatePath(mailbox)), "state");
      }
    EXPECT_TRUE(ui().alerts.empty());
  }
}

TEST_F(ImapFolderEditTest, AMoveWithinTheAccountIsARenameAndOneOutOfItLeavesTheServerAlone) {
  // Runs a move in its full order: ask, move, report. The file name is looked up first, because
  // the source folder no longer has the entry after the move.
  auto move = [](const std::string& source, const std::string& name, const std::string& target) {
    std::string file = LookupFileName(source, name);
    if (!ImapMailboxMoving(source, name, target)) return false;
    if (MoveMailbox(source, name, target) != 1) return false;
    ImapMailboxMoved(source, file, name, target);
    return true;
  };
  EXPECT_FALSE(move(Root(), "Inbox", Lists()));
  EXPECT_EQ(ui().alerts.size(), 1u);
  std::string lists = Lists();
  std::optional<MirroredMailbox> dev = MirrorOfFile(ResolvePath(lists, LookupFileName(lists, "dev")));
  ASSERT_TRUE(dev);
  WriteWholeFile(SyncStatePath(*dev), "state");

  ASSERT_TRUE(move(lists, "dev", Root()));
  std::vector<ImapChange> journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].kind, ImapChange::Kind::RenameFolder);
  EXPECT_EQ(journal[0].folder, "Lists.dev");
  EXPECT_EQ(journal[0].target, "dev");
  // "Lists" stays in the tree as an empty folder after its only mailbox left.
  EXPECT_EQ(Tree(), "M Inbox <- INBOX\nM dev <- dev\nF Lists\n");
  dev = MirrorOfFile(ResolvePath(Root(), LookupFileName(Root(), "dev")));
  ASSERT_TRUE(dev);
  EXPECT_EQ(ReadWholeFile(SyncStatePath(*dev)), "state") << "the sync state moved with its mailbox";

  // Leaving the account turns the mailbox into a local one: its mirror and state file go, but no
  // deletion is recorded, so the server keeps its folder. The journal still holds just the earlier
  // rename.
  ASSERT_TRUE(move(Root(), "dev", dir_));
  EXPECT_EQ(Journal().size(), 1u) << "nothing for the server";
  EXPECT_FALSE(MirrorOfFile(ResolvePath(dir_, LookupFileName(dir_, "dev"))));
  EXPECT_EQ(MirroredMailboxes(account_).size(), 1u);
  // The variable still describes the mailbox as it was in the account's top folder, so this is the
  // path where the state file lay before the move.
  EXPECT_NE(access(SyncStatePath(*dev).c_str(), F_OK), 0);
  EXPECT_EQ(ui().alerts.size(), 1u);
}

}  // namespace
