#include "net/imap_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/files.h"
#include "net/imap_words.h"
#include "tests/support/data_dir_fixture.h"

using namespace std::string_literals;

bool operator==(const ImapChange& a, const ImapChange& b) {
  return a.kind == b.kind && a.folder == b.folder && a.uidValidity == b.uidValidity && a.uids == b.uids &&
         a.flagsAdded == b.flagsAdded && a.flagsRemoved == b.flagsRemoved && a.target == b.target &&
         a.messageIds == b.messageIds && a.file == b.file;
}

void PrintTo(const ImapChange& change, std::ostream* out) {
  *out << "{kind " << static_cast<int>(change.kind) << ", folder \"" << change.folder << "\", " << change.uids.size()
       << " uids, target \"" << change.target << "\", file \"" << change.file << "\"}";
}

namespace {

class ImapJournalTest : public DataDirTest {
 protected:
  std::string Path() const { return PathOf("journal"); }
  std::vector<ImapChange> Pending() const { return ImapJournal(Path()).Pending(); }

  static ImapChange Flags(const std::string& folder, std::vector<uint32_t> uids, uint8_t added, uint8_t removed) {
    ImapChange change;
    change.kind = ImapChange::Kind::SetFlags;
    change.folder = folder;
    change.uidValidity = 7;
    change.uids = std::move(uids);
    change.flagsAdded = added;
    change.flagsRemoved = removed;
    return change;
  }
  static ImapChange Moved(const std::string& folder, const std::string& target, std::vector<uint32_t> uids,
                          std::vector<std::string> ids) {
    ImapChange change;
    change.kind = ImapChange::Kind::Move;
    change.folder = folder;
    change.uidValidity = 4000000000u;
    change.uids = std::move(uids);
    change.target = target;
    change.messageIds = std::move(ids);
    return change;
  }
};

// Every kind of change comes back as it was recorded, in order, whatever
// bytes its names hold (a server may name a folder with blanks, tabs, "%"
// or even line ends) and in the order of its UIDs (the Message-IDs follow
// that order).
TEST_F(ImapJournalTest, EveryKindOfChangeComesBackAsRecorded) {
  ImapJournal journal(Path());
  std::string text = journal.KeepText("From: a@x\r\nSubject: s\r\n\r\nbody\r\n");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(ReadWholeFile(text), "From: a@x\r\nSubject: s\r\n\r\nbody\r\n");
  EXPECT_EQ(text.substr(0, dir_.size()), dir_);

  std::vector<ImapChange> changes;
  changes.push_back(Flags("INBOX", {9, 3, 4000000000u}, kImapSeen | kImapFlagged, kImapAnswered));
  changes.push_back(Flags("Odd\tname %41 with\r\nbreaks", {1}, 0, kImapSeen));
  ImapChange deleted;
  deleted.kind = ImapChange::Kind::Delete;
  deleted.folder = "Entw&APw-rfe &- Co";  // modified UTF-7
  deleted.uidValidity = 1;
  deleted.uids = {5, 6};
  changes.push_back(deleted);
  changes.push_back(Moved("INBOX", "Archive/2026", {12, 10, 11}, {"<b@x>", "<a%20@x>", "<c d@x>"}));
  ImapChange copied = Moved("INBOX", "Work", {2}, {});
  copied.kind = ImapChange::Kind::Copy;
  changes.push_back(copied);
  ImapChange appended;
  appended.kind = ImapChange::Kind::Append;
  appended.folder = "Sent";
  appended.file = text;
  appended.messageIds = {"<s@x>"};
  appended.flagsAdded = kImapSeen;
  changes.push_back(appended);
  for (auto kind : {ImapChange::Kind::CreateFolder, ImapChange::Kind::DeleteFolder}) {
    ImapChange folder;
    folder.kind = kind;
    folder.folder = "Projects.New";
    changes.push_back(folder);
  }
  ImapChange renamed;
  renamed.kind = ImapChange::Kind::RenameFolder;
  renamed.folder = "Old name";
  renamed.target = "New%name";
  changes.push_back(renamed);

  for (const ImapChange& change : changes) ASSERT_TRUE(journal.Record(change));
  EXPECT_EQ(Pending(), changes);
  EXPECT_TRUE(ui().alerts.empty());
  // One line each after the header.
  std::string file = ReadFile("journal");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), static_cast<long>(changes.size()) + 1);
}

// A crash may cut the last append anywhere: whatever was cut counts for
// nothing, every whole line before it still counts, and the next change is
// never joined to the broken line.
TEST_F(ImapJournalTest, ALastLineCutShortCountsForNothing) {
  const std::vector<ImapChange> changes = {
      Flags("INBOX", {1, 2}, kImapSeen, 0),
      Moved("INBOX", "Trash", {3}, {"<m@x>"}),
      Flags("Work", {44444}, 0, kImapFlagged),
  };
  {
    ImapJournal journal(Path());
    for (const ImapChange& change : changes) ASSERT_TRUE(journal.Record(change));
  }
  const std::string whole = ReadFile("journal");
  const size_t lastStart = whole.rfind('\n', whole.size() - 2) + 1;
  const ImapChange next = Flags("Next", {8}, kImapDeleted, 0);
  for (size_t cut = lastStart; cut < whole.size(); ++cut) {
    WriteFile("journal", whole.substr(0, cut));
    std::vector<ImapChange> before(changes.begin(), changes.end() - 1);
    ASSERT_EQ(Pending(), before) << "cut at " << cut;
    ImapJournal journal(Path());
    ASSERT_TRUE(journal.Record(next)) << "cut at " << cut;
    before.push_back(next);
    ASSERT_EQ(Pending(), before) << "cut at " << cut;
  }
  // Cut inside the header: nothing is pending, and the journal starts anew.
  WriteFile("journal", whole.substr(0, 5));
  EXPECT_TRUE(Pending().empty());
  ASSERT_TRUE(ImapJournal(Path()).Record(next));
  EXPECT_EQ(Pending(), std::vector<ImapChange>{next});
  EXPECT_TRUE(ui().alerts.empty());
}

// Lines that do not make a change (damage, or a file that names a text it
// did not keep) are left out, and DropTaken counts as Pending does.
TEST_F(ImapJournalTest, MalformedLinesAreLeftOut) {
  ImapJournal journal(Path());
  ASSERT_TRUE(journal.Record(Flags("First", {1}, kImapSeen, 0)));
  std::string good = ReadFile("journal");
  const std::string header = good.substr(0, good.find('\n') + 1);
  const std::string firstLine = good.substr(header.size());
  const char* bad[] = {
      "bogus\tINBOX\t1\t1\t0\t0\t\t\t",            // unknown kind
      "flags\tINBOX\t1\t1\t0\t0\t\t",              // a field missing
      "flags\tINBOX\t1\t1\t0\t0\t\t\t\t",          // a field too many
      "flags\tINBOX\tx\t1\t0\t0\t\t\t",            // a UIDVALIDITY that is no number
      "flags\tINBOX\t1\t0\t0\t0\t\t\t",            // UID 0
      "flags\tINBOX\t1\t1,,2\t0\t0\t\t\t",         // an empty UID
      "flags\tINBOX\t1\t4294967296\t0\t0\t\t\t",   // a UID too large
      "flags\tINBOX\t1\t1\t256\t0\t\t\t",          // flags too large
      "flags\tINBOX\t1\t\t1\t0\t\t\t",             // flags on no message
      "flags\t\t1\t1\t1\t0\t\t\t",                 // no folder
      "flags\tIN%4\t1\t1\t1\t0\t\t\t",             // an escape cut short
      "flags\tIN%GG\t1\t1\t1\t0\t\t\t",            // an escape that is no number
      "move\tINBOX\t1\t1\t0\t0\t\t\t",             // a move without a target
      "rename\tOld\t0\t\t0\t0\t\t\t",              // a rename without the new name
      "append\tSent\t0\t\t0\t0\t\t\t",             // an append without its text
      "append\tSent\t0\t\t0\t0\t\t\t..%2Fsecret",  // a text outside the journal's own
      "append\tSent\t0\t\t0\t0\t\t\tjournal-text-..%2F..%2Fx",
      "append\tSent\t0\t\t0\t0\t\t\tother-text-abc",
  };
  std::string file = header;
  for (const char* line : bad) file += line + "\n"s;
  file += firstLine;
  for (const char* line : bad) file += line + "\n"s;
  file += "delete\tINBOX\t3\t9\t0\t0\t\t\t\n";
  WriteFile("journal", file);
  std::vector<ImapChange> pending = Pending();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0], Flags("First", {1}, kImapSeen, 0));
  EXPECT_EQ(pending[1].kind, ImapChange::Kind::Delete);
  EXPECT_EQ(pending[1].uids, std::vector<uint32_t>{9});

  // The first change taken: the damage before it goes, the delete stays.
  ASSERT_TRUE(journal.DropTaken(1));
  pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, ImapChange::Kind::Delete);

  // A file that is no journal at all holds nothing; a change is then
  // recorded in a journal made anew.
  WriteFile("journal", "flags\tINBOX\t1\t1\t1\t0\t\t\t\n");
  EXPECT_TRUE(Pending().empty());
  ASSERT_TRUE(journal.Record(Flags("INBOX", {2}, kImapSeen, 0)));
  EXPECT_EQ(Pending(), std::vector<ImapChange>{Flags("INBOX", {2}, kImapSeen, 0)});
}

// Taken changes leave the journal with their texts; changes recorded
// while the server was taking the first ones stay, with theirs.
TEST_F(ImapJournalTest, DropTakenKeepsWhatCameSince) {
  ImapJournal journal(Path());
  auto append = [&](const std::string& body) {
    ImapChange change;
    change.kind = ImapChange::Kind::Append;
    change.folder = "Sent";
    change.file = journal.KeepText(body);
    change.messageIds = {"<" + body + "@x>"};
    return change;
  };
  ImapChange first = append("one"), second = append("two");
  ASSERT_TRUE(journal.Record(first));
  ASSERT_TRUE(journal.Record(Flags("INBOX", {1}, kImapSeen, 0)));
  ASSERT_TRUE(journal.Record(second));
  std::vector<ImapChange> replayed = Pending();
  ASSERT_EQ(replayed.size(), 3u);
  // While the first two are replayed, the user changes more.
  ImapChange later = append("three");
  ASSERT_TRUE(journal.Record(later));
  // What crashes left: a text kept for an entry never recorded, a rewrite
  // cut short; and files of other journals, which stay.
  for (const char* name : {"journal-text-stray1", "journal.Ab12Cd", "journal2-text-other", "journal2.Ab12Cd"})
    WriteFile(name, "x");
  ASSERT_TRUE(journal.DropTaken(2));
  for (const char* name : {"journal-text-stray1", "journal.Ab12Cd"}) EXPECT_NE(access(PathOf(name).c_str(), F_OK), 0) << name;
  for (const char* name : {"journal2-text-other", "journal2.Ab12Cd"}) EXPECT_EQ(access(PathOf(name).c_str(), F_OK), 0) << name;
  EXPECT_EQ(Pending(), (std::vector<ImapChange>{second, later}));
  EXPECT_NE(access(first.file.c_str(), F_OK), 0);
  EXPECT_EQ(ReadWholeFile(second.file), "two");
  EXPECT_EQ(ReadWholeFile(later.file), "three");

  ASSERT_TRUE(journal.DropTaken(0));
  EXPECT_EQ(Pending().size(), 2u);
  // More than there are: all of them.
  ASSERT_TRUE(journal.DropTaken(5));
  EXPECT_TRUE(Pending().empty());
  EXPECT_NE(access(second.file.c_str(), F_OK), 0);
  EXPECT_NE(access(later.file.c_str(), F_OK), 0);
  // Still a journal: the next change is appended to it.
  ASSERT_TRUE(journal.Record(Flags("INBOX", {4}, 0, kImapSeen)));
  EXPECT_EQ(Pending().size(), 1u);
  EXPECT_TRUE(ui().alerts.empty());
}

// A revision changes entries in place and appends, in one rewrite; one
// that changes nothing leaves the file as it was, damage included.
TEST_F(ImapJournalTest, ReviseRewritesOnlyWhatItChanged) {
  ImapJournal journal(Path());
  ASSERT_TRUE(journal.Record(Moved("INBOX", "Archive", {1, 2}, {"<a@x>", "<b@x>"})));
  ASSERT_TRUE(journal.Record(Flags("INBOX", {3}, kImapSeen, 0)));
  AppendFileSynced(Path(), "damage\n");
  const std::string before = ReadFile("journal");
  ASSERT_TRUE(journal.Revise([](std::vector<ImapChange>& changes) {
    EXPECT_EQ(changes.size(), 2u);
    return false;
  }));
  EXPECT_EQ(ReadFile("journal"), before);

  ASSERT_TRUE(journal.Revise([&](std::vector<ImapChange>& changes) {
    changes[0].uids = {1};
    changes[0].messageIds = {"<a@x>"};
    changes.push_back(Moved("INBOX", "Work", {2}, {"<b@x>"}));
    return true;
  }));
  EXPECT_EQ(Pending(), (std::vector<ImapChange>{Moved("INBOX", "Archive", {1}, {"<a@x>"}),
                                                Flags("INBOX", {3}, kImapSeen, 0),
                                                Moved("INBOX", "Work", {2}, {"<b@x>"})}));
  EXPECT_EQ(ReadFile("journal").find("damage"), std::string::npos);
  // Appended to as before.
  ASSERT_TRUE(journal.Record(Flags("INBOX", {4}, kImapSeen, 0)));
  EXPECT_EQ(Pending().size(), 4u);
  EXPECT_TRUE(ui().alerts.empty());
}

// A journal the disk refuses tells once, not once per change (a thousand
// messages marked read), and again only after a write went through.
TEST_F(ImapJournalTest, ARefusedWriteIsToldOncePerOutage) {
  const std::string directory = PathOf("gone/");
  ImapJournal journal(directory + "journal");
  EXPECT_FALSE(journal.Record(Flags("INBOX", {1}, kImapSeen, 0)));
  EXPECT_FALSE(journal.Record(Flags("INBOX", {2}, kImapSeen, 0)));
  EXPECT_TRUE(journal.KeepText("text").empty());
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("journal"), std::string::npos);
  EXPECT_NE(ui().alerts[0].text.find("server will not get it"), std::string::npos);

  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  EXPECT_TRUE(journal.Record(Flags("INBOX", {3}, kImapSeen, 0)));
  EXPECT_EQ(ImapJournal(directory + "journal").Pending().size(), 1u);
  ASSERT_EQ(unlink((directory + "journal").c_str()), 0);
  ASSERT_EQ(rmdir(directory.c_str()), 0);
  EXPECT_FALSE(journal.Record(Flags("INBOX", {4}, kImapSeen, 0)));
  EXPECT_EQ(ui().alerts.size(), 2u);
}

TEST_F(ImapJournalTest, EachAccountHasAJournalOfItsOwnInTheDataDirectory) {
  EXPECT_EQ(ImapJournal::PathFor(1), dir_ + "imapjournal-1");
  EXPECT_NE(ImapJournal::PathFor(1), ImapJournal::PathFor(12));
}

}  // namespace
