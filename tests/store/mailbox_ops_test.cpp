/*
 * Exercises mailbox transfers, deletion, compaction, sorting and selection rules against real
 * files in a test data directory, comparing the message tables in memory with the bytes on disk.
 * Messages mostly have one-letter subjects, so a mailbox's content, order and selection can each
 * be checked as a short string. Failure tests record the files, run the operation under a file
 * size limit or on a filled tmpfs, then expect files and tables to be unchanged. The hook tests
 * fill the shared hook table with recorders and check what is reported, how often, and in what
 * state the messages are at that moment.
 */
#include "store/mailbox_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "tests/store/store_fixture.h"

namespace {

// Runs `operation` with writes limited to `bytes` per file, standing in for a full disk.
template <typename Operation>
int WithFileSizeLimit(rlim_t bytes, Operation operation) {
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with EFBIG, so the code under test sees an ordinary write error.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, limit;
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the saved value can be put
  // back without privileges.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
  int result = operation();
  setrlimit(RLIMIT_FSIZE, &saved);
  return result;
}

// Gives each test the system mailboxes and helpers that turn a mailbox into a string of subject
// letters in table order.
class MailboxOpsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
  }
  void TearDown() override {
    // Hooks set by the tests capture locals of the test body by reference. Those are gone by now,
    // so the table is reset before the base teardown and the next test can reach them.
    StoreHooks() = StoreHookTable{};
    StoreTest::TearDown();
  }
  // A user mailbox "Work" with messages whose subjects are the letters given.
  Toc* WorkWith(const std::string& subjects) {
    std::string text;
    for (char c : subjects) text += Message("a@x", std::string(1, c));
    MakeMailbox("Work", "WORK.MBX", text);
    return FindMailbox(dir_, "Work", false);
  }
  static std::string Subjects(const Toc* toc) {
    std::string s;
    for (const Summary* summary : toc->summaries) s += summary->Subject();
    return s;
  }
  static void Select(Toc* toc, const std::string& subjects) {
    // Assigns both ways, so a selection left by an earlier step is cleared too. With messages
    // "abcdef", the argument "bc" selects b and c and deselects the other four.
    for (Summary* s : toc->summaries) s->selected = subjects.find(s->Subject()) != std::string::npos;
  }
  static std::string Selected(const Toc* toc) {
    std::string s;
    for (const Summary* summary : toc->summaries)
      if (summary->selected) s += summary->Subject();
    return s;
  }
};

TEST_F(MailboxOpsTest, MoveAppendsBytesAndSelectsTheNextMessage) {
  Toc* work = WorkWith("abcdef");
  ASSERT_NE(work, nullptr);
  std::string before = ReadFile("WORK.MBX");
  Select(work, "bc");
  // With a null summary the transfer works on the selection; passing a summary moves that one
  // message instead.
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "-> &In"), 1);
  Toc* in = SystemMailbox(kMailboxIn);
  EXPECT_EQ(Subjects(work), "adef");
  EXPECT_EQ(Subjects(in), "bc");
  // The selection passes to d, the first message after the moved ones, so the user keeps their
  // place in the list.
  EXPECT_EQ(Selected(work), "d");
  EXPECT_EQ(ReadFile("WORK.MBX"), before);  // bytes stay until compaction
  EXPECT_EQ(work->needsCompaction, 1);
  // Neither table is dirty because the transfer has already written both to disk.
  EXPECT_FALSE(work->dirty);
  EXPECT_FALSE(in->dirty);
  // Each new offset must point at the start of a message's envelope line in IN.MBX. An offset
  // wrong by even one byte would fail here.
  for (const Summary* s : in->summaries) EXPECT_EQ(ReadMessageBytes(s).substr(0, 5), "From ");
  EXPECT_EQ(ReadFile("IN.MBX").size(), static_cast<size_t>(in->usedSpace));
}

// One move: the subjects in the mailbox, those moved, those left, and the one selected afterwards.
struct SelectionCase {
  const char* messages;
  const char* moved;
  const char* left;
  const char* selectedAfter;
};

TEST_F(MailboxOpsTest, MovingSelectsWhatFollows) {
  const SelectionCase cases[] = {
      {"abcdef", "bce", "adf", "d"},  // two groups: the message after the first group
      {"abc", "c", "ab", "b"},        // nothing follows: the last one left
      {"abc", "abc", "", ""},
  };
  for (const auto& c : cases) {
    // Each round needs a fresh "Work": the loaded tables, the directory entry and the TOC file of
    // the last round all have to go, or they would describe the previous messages. The In mailbox
    // is not reset and simply collects the moved messages.
    DestroyAllTocs();
    RemoveEntry(dir_, "Work");
    unlink(PathOf("WORK.toc").c_str());
    Toc* work = WorkWith(c.messages);
    ASSERT_NE(work, nullptr);
    Select(work, c.moved);
    ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "-> &In"), 1);
    EXPECT_EQ(Subjects(work), c.left) << c.moved;
    EXPECT_EQ(Selected(work), c.selectedAfter) << c.moved;
  }
}

TEST_F(MailboxOpsTest, CopyLeavesTheSource) {
  Toc* work = WorkWith("abc");
  Select(work, "b");
  ASSERT_EQ(TransferMessages(work, kTransferCopy, nullptr, dir_, "-> &Trash"), 1);
  EXPECT_EQ(Subjects(work), "abc");
  EXPECT_EQ(Selected(work), "b");
  EXPECT_EQ(Subjects(SystemMailbox(kMailboxTrash)), "b");
  // A copy leaves no unused bytes in the source, so there is nothing to compact.
  EXPECT_EQ(work->needsCompaction, 0);
}

TEST_F(MailboxOpsTest, TrashToTrashDeletesAndSameMailboxDoesNothing) {
  Toc* work = WorkWith("ab");
  Select(work, "ab");
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "-> &Trash"), 1);
  Toc* trash = SystemMailbox(kMailboxTrash);
  // Size before the deletion. Moving from the Trash to the Trash drops the table entry only: the
  // file keeps its length and the message's bytes are counted as wasted space.
  size_t size = ReadFile("TRASH.MBX").size();
  Select(trash, "a");
  ASSERT_EQ(TransferMessages(trash, kTransferMove, nullptr, dir_, "-> &Trash"), 1);
  EXPECT_EQ(Subjects(trash), "b");
  EXPECT_EQ(ReadFile("TRASH.MBX").size(), size);
  EXPECT_GT(trash->wastedSpace, 0);
  Select(trash, "b");
  ASSERT_EQ(TransferMessages(trash, kTransferMove, nullptr, dir_, "Work"), 1);
  EXPECT_EQ(Subjects(work), "b");
  Select(work, "b");
  EXPECT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "Work"), 0);  // into itself
  EXPECT_EQ(Subjects(work), "b");
}

TEST_F(MailboxOpsTest, OutgoingMovedOutShowsUnsent) {
  Toc* out = SystemMailbox(kMailboxOut);
  // Appended in this order so that index 0 in the target is the queued message and index 1 the
  // sent one.
  Summary* queued = AppendMessage(out, "To: a@x\r\nSubject: q\r\n\r\n", 100);
  Summary* sent = AppendMessage(out, "To: a@x\r\nSubject: s\r\n\r\n", 100);
  SetStatus(queued, kStatusQueued);
  SetStatus(sent, kStatusSent);
  int queuedChanges = 0;
  StoreHooks().queuedMessagesChanged = [&] { ++queuedChanges; };
  Select(out, "qs");
  ASSERT_EQ(TransferMessages(out, kTransferMove, nullptr, dir_, "-> &In"), 1);
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_EQ(in->summaries.size(), 2u);
  // A message that has left Out can no longer be waiting to be sent, so queued turns into unsent,
  // while sent is kept.
  EXPECT_EQ(in->summaries[0]->status, kStatusUnsent);
  EXPECT_EQ(in->summaries[1]->status, kStatusSent);
  // The hook is called once for the whole transfer, not once per message.
  EXPECT_EQ(queuedChanges, 1);
}

TEST_F(MailboxOpsTest, IntoOutAsksOnceAndCancelStopsThere) {
  Toc* work = WorkWith("abc");
  Select(work, "abc");
  // Answer 1 cancels. Three messages are selected but one question is asked, and the call still
  // returns 1 although nothing moves.
  ui().answers = {1};
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "Out"), 1);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Some headers may be removed when transferring to the Out mailbox.  Transfer anyway?");
  EXPECT_EQ(Subjects(work), "abc");
  // Cancelling does not restore the selection of all three: only the first message stays selected.
  EXPECT_EQ(Selected(work), "a");

  ui().answers = {2};
  int made = 0;
  // The hook builds the message in Out and returns its summary. Each source message is removed
  // from Work once its replacement exists, here a and b.
  StoreHooks().transferIntoOut = [&](Summary* s, Toc* out) {
    ++made;
    return AppendMessage(out, std::string("To: z@y\r\nSubject: ") + s->Subject() + "\r\n\r\n", 5);
  };
  Select(work, "ab");
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "Out"), 1);
  EXPECT_EQ(made, 2);
  // The alert list was not cleared, so 2 means one question from the cancelled transfer and one
  // for both messages of this one.
  EXPECT_EQ(ui().alerts.size(), 2u);
  EXPECT_EQ(Subjects(SystemMailbox(kMailboxOut)), "ab");
  EXPECT_EQ(Subjects(work), "c");
}

TEST_F(MailboxOpsTest, SingleMessageWithEasyOpenOpensTheNextUnread) {
  Toc* work = WorkWith("abc");
  Summary* opened = nullptr;
  StoreHooks().openMessage = [&](int, Summary* s) { opened = s; };
  SetSettingNumber(kSwitchEasyOpen, 1);
  // Nothing is selected; the message is given directly. Once a has left, b is both opened and
  // selected.
  ASSERT_EQ(TransferMessages(work, kTransferMove, work->summaries[0], dir_, "-> &In"), 1);
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->Subject(), "b");
  EXPECT_EQ(Selected(work), "b");
}

TEST_F(MailboxOpsTest, DiskFullKeepsEverythingAsItWas) {
  Toc* work = WorkWith("abc");
  Toc* in = SystemMailbox(kMailboxIn);
  AppendMessage(in, "Subject: old\r\n\r\n", 100);
  // Saves the table so that IN.toc on disk matches IN.MBX before the two are recorded as the state
  // to return to.
  ASSERT_EQ(WriteToc(in, false), 1);
  std::string workBefore = ReadFile("WORK.MBX"), workToc = ReadFile("WORK.toc");
  std::string inBefore = ReadFile("IN.MBX"), inToc = ReadFile("IN.toc");
  Select(work, "abc");
  // The limit holds for every file written during the call. In may grow by 150 bytes, which is not
  // enough for the three messages.
  int result = WithFileSizeLimit(inBefore.size() + 150, [&] {
    return TransferMessages(work, kTransferMove, nullptr, dir_, "-> &In");
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(ui().alerts.empty());  // the write failure was told
  EXPECT_EQ(Subjects(work), "abc");
  EXPECT_EQ(Subjects(in), "old");
  EXPECT_EQ(ReadFile("WORK.MBX"), workBefore);
  EXPECT_EQ(ReadFile("WORK.toc"), workToc);
  EXPECT_EQ(ReadFile("IN.MBX"), inBefore);
  EXPECT_EQ(ReadFile("IN.toc"), inToc);
}

// How a test runs out of room: a per-file size limit (EFBIG), or a tmpfs
// mounted over the data directory and filled to the last page (ENOSPC; needs root).
enum class Shortage { kFileSizeLimit, kFullTmpfs };

// One combination of shortage and transfer mode. The name serves both as the test's suffix and as
// its printed value.
struct TocShortageCase {
  const char* name;
  Shortage shortage;
  TransferMode mode;
  std::string cause;  // added to the write alert
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of a dump of its bytes.
void PrintTo(const TocShortageCase& c, std::ostream* out) { *out << c.name; }

// A transfer whose message bytes fit but whose TOCs cannot be written.
class TransferTocShortageTest : public MailboxOpsTest, public ::testing::WithParamInterface<TocShortageCase> {
 protected:
  void SetUp() override {
    MailboxOpsTest::SetUp();
    if (GetParam().shortage != Shortage::kFullTmpfs) return;
    // A skip returns from SetUp, but TearDown still runs. That is why mounted_ is set only after
    // the mount has succeeded.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    // The data directory's files, moved onto the tmpfs mounted over it.
    std::vector<std::pair<std::string, std::string>> files;
    // The files are read before mounting because the tmpfs hides the directory beneath it. Only
    // regular files at the top level are carried over.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.is_regular_file()) files.emplace_back(entry.path().filename(), ReadFile(entry.path().filename()));
    // A small size keeps the filling in WithoutRoom quick and bounds the memory it takes.
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "tmpfs mount failed";
    mounted_ = true;
    for (auto& [name, bytes] : files) WriteFile(name, bytes);
  }
  void TearDown() override {
    if (mounted_) {
      // Does nothing if WithoutRoom has already removed the filler.
      unlink(PathOf("filler").c_str());
      // The tables go while the directory holding their files is still mounted. The base teardown
      // then finds the original directory again.
      DestroyAllTocs();
      // MNT_DETACH takes the mount out of the tree at once, even if some file on it is still open.
      umount2(dir_.c_str(), MNT_DETACH);
    }
    MailboxOpsTest::TearDown();
  }
  // Runs `operation` with no room left for a new file.
  int WithoutRoom(const std::function<int()>& operation) {
    // 400 bytes are enough for IN.MBX to take one more short message but not for a new IN.toc with
    // two entries, so the failure falls on the table and not on the message bytes.
    if (GetParam().shortage == Shortage::kFileSizeLimit) return WithFileSizeLimit(400, operation);
    int filler = open(PathOf("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::string page(4096, 'x');
    // Whole pages first, then single bytes until the last page is full too. Tmpfs hands out space
    // by the page, so a short append to IN.MBX can still fit in the page it already has, while a
    // new file such as IN.toc.new gets none.
    while (write(filler, page.data(), page.size()) > 0) {
    }
    while (write(filler, page.data(), 1) > 0) {
    }
    close(filler);
    int result = operation();
    unlink(PathOf("filler").c_str());
    return result;
  }
  bool mounted_ = false;
};

// Compares seconds first and nanoseconds only when the seconds match; equal times count as not
// after. A file that cannot be examined gives true, so a check that expects false fails instead of
// passing unnoticed.
bool ModifiedAfter(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return true;
  if (first.st_mtim.tv_sec != second.st_mtim.tv_sec) return first.st_mtim.tv_sec > second.st_mtim.tv_sec;
  return first.st_mtim.tv_nsec > second.st_mtim.tv_nsec;
}

TEST_P(TransferTocShortageTest, TransferIsUndoneAndToldOnce) {
  Toc* work = WorkWith("ab");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(AppendMessage(in, "Subject: old\r\n\r\n", 100), nullptr);
  ASSERT_EQ(WriteToc(in, false), 1);
  std::string workBefore = ReadFile("WORK.MBX"), workToc = ReadFile("WORK.toc");
  std::string inBefore = ReadFile("IN.MBX"), inToc = ReadFile("IN.toc");
  Select(work, "a");
  int result = WithoutRoom([&] { return TransferMessages(work, GetParam().mode, nullptr, dir_, "-> &In"); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The new table is written to a ".new" file beside the old one, which is why the alert names
  // IN.toc.new. The cause is added straight after the full stop and so begins with its own space.
  EXPECT_EQ(ui().alerts[0].text, "Could not write to file '" + PathOf("IN.toc.new") + "'." + GetParam().cause);
  EXPECT_EQ(Subjects(work), "ab");
  EXPECT_EQ(Selected(work), "a");
  EXPECT_EQ(Subjects(in), "old");
  // The appended bytes must also be taken back in the table's count, not just cut from the file.
  EXPECT_EQ(in->totalSpace, static_cast<int32_t>(inBefore.size()));
  EXPECT_EQ(work->wastedSpace, 0);
  EXPECT_EQ(ReadFile("WORK.MBX"), workBefore);
  EXPECT_EQ(ReadFile("WORK.toc"), workToc);
  EXPECT_EQ(ReadFile("IN.MBX"), inBefore);
  EXPECT_EQ(ReadFile("IN.toc"), inToc);
  // A failed write must not leave its half-made file behind.
  EXPECT_FALSE(ExistsNoCase(dir_, "IN.toc.new"));
  EXPECT_FALSE(ExistsNoCase(dir_, "WORK.toc.new"));
  // Cut back, the mailbox is no newer than its TOC: a restart asks nothing.
  EXPECT_FALSE(ModifiedAfter(PathOf("IN.MBX"), PathOf("IN.toc")));
  // Drops the loaded tables so the following lookups read from disk, as after a restart. The
  // pointers work and in are invalid from here on.
  DestroyAllTocs();
  // Clears the expected write alert, so that anything found below comes from reloading.
  ui().alerts.clear();
  Toc* reloadedIn = SystemMailbox(kMailboxIn);
  Toc* reloadedWork = FindMailbox(dir_, "Work", false);
  ASSERT_NE(reloadedIn, nullptr);
  ASSERT_NE(reloadedWork, nullptr);
  EXPECT_EQ(Subjects(reloadedIn), "old");
  EXPECT_EQ(Subjects(reloadedWork), "ab");
  // The streamed text is evaluated only if the check fails, so indexing the first alert is fine
  // when the list is empty.
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

// The final function names each instance after its case, giving for example
// DiskFull/TransferTocShortageTest.TransferIsUndoneAndToldOnce/MoveSizeLimit. Such names must be
// unique and made of letters, digits and underscores. A size limit adds no cause to the alert; a
// full disk does.
INSTANTIATE_TEST_SUITE_P(
    DiskFull, TransferTocShortageTest,
    ::testing::Values(TocShortageCase{"MoveSizeLimit", Shortage::kFileSizeLimit, kTransferMove, ""},
                      TocShortageCase{"CopySizeLimit", Shortage::kFileSizeLimit, kTransferCopy, ""},
                      TocShortageCase{"MoveFullTmpfs", Shortage::kFullTmpfs, kTransferMove, " The disk is full."},
                      TocShortageCase{"CopyFullTmpfs", Shortage::kFullTmpfs, kTransferCopy, " The disk is full."}),
    [](const ::testing::TestParamInfo<TocShortageCase>& info) { return std::string(info.param.name); });

TEST_F(MailboxOpsTest, FailedAppendLeavesTheMailboxNoNewerThanItsToc) {
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(AppendMessage(in, "Subject: old\r\n\r\n", 100), nullptr);
  ASSERT_EQ(WriteToc(in, false), 1);
  std::string before = ReadFile("IN.MBX");
  Summary* added = nullptr;
  // The new message is 16 + 100 = 116 bytes before any envelope, and only 20 more bytes are
  // allowed. Whatever part reaches the file has to be cut off again.
  WithFileSizeLimit(before.size() + 20, [&] {
    added = AppendMessage(in, "Subject: new\r\n\r\n" + std::string(100, 'x'), 200);
    return 0;
  });
  EXPECT_EQ(added, nullptr);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ReadFile("IN.MBX"), before);
  // Cutting a file back changes its modification time, so this needs checking apart from the
  // content.
  EXPECT_FALSE(ModifiedAfter(PathOf("IN.MBX"), PathOf("IN.toc")));
}

TEST_F(MailboxOpsTest, CompactKeepsOnlyIndexedBytes) {
  Toc* work = WorkWith("abcd");
  // Taken before anything is removed: the bytes of b and d, in the order compaction must leave
  // them.
  std::string keep = ReadMessageBytes(work->summaries[1]) + ReadMessageBytes(work->summaries[3]);
  DestroySummary(work, work->summaries[0]);
  DestroySummary(work, work->summaries[1]);  // "c"
  work->needsCompaction = 1;
  EXPECT_TRUE(NeedsCompaction(work));
  EXPECT_EQ(CompactMailbox(work), kCompactDone);
  EXPECT_EQ(ReadFile("WORK.MBX"), keep);
  EXPECT_EQ(Subjects(work), "bd");
  EXPECT_EQ(work->wastedSpace, 0);
  // After compaction b starts at 0, so d starts exactly where b ends.
  EXPECT_EQ(work->summaries[1]->offset, work->summaries[0]->length);
  // Reloading without an alert shows that the TOC written by the compaction agrees with the
  // shortened file.
  DestroyAllTocs();
  Toc* reloaded = FindMailbox(dir_, "Work", false);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(Subjects(reloaded), "bd");
  EXPECT_EQ(CompactMailbox(reloaded), kCompactDone);  // nothing to do
}

TEST_F(MailboxOpsTest, CompactionThatCannotWriteLeavesTheMailbox) {
  // Forty identical messages have equal lengths, so message n starts at n times the file size
  // divided by 40.
  Toc* work = WorkWith(std::string(40, 'a'));
  DestroySummary(work, work->summaries[0]);
  std::string before = ReadFile("WORK.MBX"), tocBefore = ReadFile("WORK.toc");
  // The 39 remaining messages take more than 1000 bytes, so the compacted copy cannot be
  // completed.
  int result = WithFileSizeLimit(1000, [&] { return CompactMailbox(work); });
  EXPECT_EQ(result, kCompactFailed);
  EXPECT_EQ(ReadFile("WORK.MBX"), before);
  EXPECT_EQ(ReadFile("WORK.toc"), tocBefore);
  // The first remaining message was the second in the file and must keep that offset. A value of 0
  // would mean the offsets were changed although the file was not.
  EXPECT_EQ(work->summaries[0]->offset, static_cast<int32_t>(before.size() / 40));
  EXPECT_FALSE(ExistsNoCase(dir_, "WORK.MBX.new"));
}

TEST_F(MailboxOpsTest, CompactAllWalksTheTree) {
  WorkWith("ab");
  Toc* work = FindMailbox(dir_, "Work", false);
  DestroySummary(work, work->summaries[0]);
  // The removal has to be on disk before the table is unloaded, because CompactAll will load the
  // mailbox again from its files.
  ASSERT_EQ(WriteToc(work, false), 1);
  DestroyToc(work);
  ASSERT_EQ(CompactAll(), 1);
  EXPECT_EQ(FindLoadedToc(PathOf("WORK.toc")), nullptr);  // loaded only for compaction
  Toc* again = FindMailbox(dir_, "Work", false);
  EXPECT_EQ(again->wastedSpace, 0);
  EXPECT_EQ(Subjects(again), "b");
}

TEST_F(MailboxOpsTest, EmptyTrashEmptiesTheFile) {
  Toc* work = WorkWith("ab");
  Select(work, "ab");
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "-> &Trash"), 1);
  ASSERT_EQ(EmptyTrash(), 1);
  EXPECT_EQ(ReadFile("TRASH.MBX"), "");
  // A TOC without any messages still takes 104 bytes, so the file is rewritten and not emptied
  // like the mailbox.
  EXPECT_EQ(ReadFile("TRASH.toc").size(), 104u);
  EXPECT_TRUE(SystemMailbox(kMailboxTrash)->summaries.empty());
}

// Space figures of a mailbox, the two percentage settings, the free disk space, and whether
// closing should compact.
struct ThresholdCase {
  int32_t total, wasted;
  int mailboxPercent, diskPercent;
  double freeBytes;
  bool compacts;
};

// Either limit is enough to compact. Half of 100000 is 50000, so 50000 wasted bytes stay and 50001
// compact. In the third case 10 wasted bytes are far below the mailbox limit but exceed 10% of 50
// free bytes, which is 5; with 1e9 free the same 10 bytes do not matter.
TEST_F(MailboxOpsTest, CompactionThresholdsOnClose) {
  const ThresholdCase cases[] = {
      {100000, 50000, 50, 100, 1e12, false},  // not strictly greater
      {100000, 50001, 50, 100, 1e12, true},
      {100000, 10, 50, 10, 50, true},          // more than 10% of 50 free bytes
      {100000, 10, 50, 10, 1e9, false},
      {100000, 0, 50, 10, -1, true},           // free space unknown: -1
  };
  for (const auto& c : cases) {
    Toc toc;
    toc.totalSpace = c.total;
    toc.wastedSpace = c.wasted;
    SetSettingNumber(kSettingCompactMailbox, c.mailboxPercent);
    SetSettingNumber(kSettingCompactDisk, c.diskPercent);
    EXPECT_EQ(WantsCompactionOnClose(&toc, c.freeBytes), c.compacts) << c.wasted << " " << c.freeBytes;
  }
}

TEST_F(MailboxOpsTest, SortIsStableAndDescendingReversesEqualKeys) {
  std::string text;
  const char* subjects[] = {"Lunch", "re: RE: lunch", "Apples", "Re: Lunch", "LUNCH", "Zebra"};
  for (const char* s : subjects) text += Message("a@x", s);
  MakeMailbox("Work", "WORK.MBX", text);
  Toc* work = FindMailbox(dir_, "Work", false);
  auto order = [&] {
    std::string o;
    for (const Summary* s : work->summaries) o += std::string(s->Subject()) + "|";
    return o;
  };
  // Order 5 sorts by subject, ignoring case and any number of leading "Re:" prefixes. The four
  // Lunch subjects are therefore equal and keep their original order.
  SortSummaries(work, 5);
  EXPECT_EQ(order(), "Apples|Lunch|re: RE: lunch|Re: Lunch|LUNCH|Zebra|");
  SortSummaries(work, 5);
  EXPECT_EQ(order(), "Apples|Lunch|re: RE: lunch|Re: Lunch|LUNCH|Zebra|");
  // Order 10 is the descending form and reverses equal entries as well. Running it again turns the
  // Lunch group round once more, so unlike order 5 it does not settle after one call.
  SortSummaries(work, 10);
  EXPECT_EQ(order(), "Zebra|LUNCH|Re: Lunch|re: RE: lunch|Lunch|Apples|");
  SortSummaries(work, 10);
  EXPECT_EQ(order(), "Zebra|Lunch|re: RE: lunch|Re: Lunch|LUNCH|Apples|");
  EXPECT_EQ(work->sortOrder, 10);
  // Sorting saves the table itself; the order is stored in the byte at offset 42 of the TOC.
  EXPECT_EQ(ReadFile("WORK.toc")[42], 10);
}

struct DeleteCase {
  std::vector<int> statuses;
  bool easy;
  bool asks;
};

// Statuses 0, 5, 6 and 7 call for the question, and a single one in the selection is enough, as
// {1, 0} shows. The easy-delete switch turns the question off, here for status 0, and in a Trash
// mailbox it is not asked at all.
TEST_F(MailboxOpsTest, DeleteAsksForUnreadOrUnsent) {
  const DeleteCase cases[] = {
      {{1, 2, 3, 4, 8, 9}, false, false}, {{1, 0}, false, true}, {{5}, false, true},
      {{6}, false, true},                 {{7}, false, true},    {{0}, true, false},
  };
  for (const auto& c : cases) {
    Toc toc;
    // Sized up front so the pointers stored in the table stay valid.
    std::vector<Summary> summaries(c.statuses.size());
    for (size_t i = 0; i < summaries.size(); ++i) {
      summaries[i].status = static_cast<short>(c.statuses[i]);
      summaries[i].selected = true;
      toc.summaries.push_back(&summaries[i]);
    }
    SetSettingNumber(kSwitchEasyDelete, c.easy);
    EXPECT_EQ(DeleteNeedsQuestion(&toc), c.asks);
    toc.kind = kMailboxTrash;
    EXPECT_FALSE(DeleteNeedsQuestion(&toc));
    // The vector owns these summaries and is destroyed before the table, so the table must let go
    // of them first.
    toc.summaries.clear();
  }
}

struct NewMailCase {
  std::vector<int> statuses;
  int expected;  // index, -1 none
};

// The result is not simply the first entry with status 0: {1, 0, 1} gives index 1, but {0, 1, 2}
// gives none although it starts with a 0.
TEST_F(MailboxOpsTest, FirstNewMessage) {
  const NewMailCase cases[] = {
      {{1, 0, 0, 0}, 1}, {{0, 0}, 0}, {{1, 0, 1}, 1}, {{1, 1, 1}, -1}, {{0, 1, 2}, -1}, {{}, -1},
  };
  for (const auto& c : cases) {
    Toc toc;
    std::vector<Summary> summaries(c.statuses.size());
    for (size_t i = 0; i < summaries.size(); ++i) {
      summaries[i].status = static_cast<short>(c.statuses[i]);
      toc.summaries.push_back(&summaries[i]);
    }
    Summary* found = FirstNewMessage(&toc);
    EXPECT_EQ(found ? found - summaries.data() : -1, c.expected);
    toc.summaries.clear();
  }
}

// A selection can be queued only if it is not empty and each message in it is queued or sendable;
// adding one sent message rules it out.
TEST_F(MailboxOpsTest, QueueCommandsForOutSelections) {
  Toc toc;
  Summary a, b, c;
  a.status = kStatusQueued;
  b.status = kStatusSendable;
  c.status = kStatusSent;
  toc.summaries = {&a, &b, &c};
  EXPECT_FALSE(SelectionIsQueueable(&toc));
  a.selected = b.selected = true;
  EXPECT_TRUE(SelectionIsQueueable(&toc));
  c.selected = true;
  EXPECT_FALSE(SelectionIsQueueable(&toc));
  toc.summaries.clear();
}

// What the store tells its hooks, as an IMAP account's recorder hears it.
class StoreHookCallsTest : public MailboxOpsTest {
 protected:
  // One reported transfer. Subjects are stored as text at the time of the call because moved
  // summaries do not outlive the transfer.
  struct Transfer {
    Toc* source;
    std::string moved, copies;  // subjects
    Toc* target;
    bool move;
  };
  void SetUp() override {
    MailboxOpsTest::SetUp();
    // Each record reads subject, old status and priority, then the new pair, one digit each:
    // "a:03->13" is a going from status 0 to 1 with priority 3 unchanged.
    StoreHooks().marksChanged = [this](Summary* s, int oldStatus, int oldPriority) {
      marks.push_back(std::string(s->Subject()) + ":" + std::to_string(oldStatus) + std::to_string(oldPriority) +
                      "->" + std::to_string(s->status) + std::to_string(s->priority));
    };
    StoreHooks().messagesTransferred = [this](Toc* source, const std::vector<Summary*>& moved, Toc* target,
                                              const std::vector<Summary*>& copies, bool move) {
      // The moved ones are still whole (and in `source` by their toc) when told.
      for (const Summary* s : moved) EXPECT_EQ(s->toc, source);
      // The copies must already be listed in the target when the hook is called.
      for (const Summary* s : copies) EXPECT_GE(SummaryIndex(target, s), 0);
      transfers.push_back({source, Letters(moved), Letters(copies), target, move});
    };
    StoreHooks().messagesRemoved = [this](Toc* toc, const std::vector<Summary*>& gone) {
      for (const Summary* s : gone) EXPECT_GE(SummaryIndex(toc, s), 0);  // about to go: still there
      removed.push_back(toc->name + (":" + Letters(gone)));
    };
  }
  static std::string Letters(const std::vector<Summary*>& summaries) {
    std::string s;
    for (const Summary* summary : summaries) s += summary->Subject();
    return s;
  }
  std::vector<std::string> marks, removed;
  std::vector<Transfer> transfers;
};

TEST_F(StoreHookCallsTest, MarksChangedTellsTheUsersChangesOnly) {
  Toc* work = WorkWith("ab");
  ASSERT_NE(work, nullptr);
  Summary* a = work->summaries[0];
  SetStatus(a, kStatusRead);
  SetStatus(a, kStatusRead);  // unchanged: nothing
  SetPriority(a, kPriorityHighest);
  // The priority is already 1 at this point, and no third record is added.
  SetPriorityFromText(a, "1");
  EXPECT_EQ(marks, (std::vector<std::string>{"a:03->13", "a:13->11"}));
  // What the server gave is no change of the user's.
  marks.clear();
  SetMarksFromServer(work->summaries[1], kStatusReplied, kPriorityHighest);
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(work->summaries[1]->status, kStatusReplied);
  EXPECT_EQ(work->summaries[1]->priority, kPriorityHighest);
  // No hook call, but the table is marked dirty so the server's marks still get saved.
  EXPECT_TRUE(work->dirty);
}

TEST_F(StoreHookCallsTest, TransfersAreToldOnceBothTablesAreWritten) {
  Toc* work = WorkWith("abcd");
  ASSERT_NE(work, nullptr);
  Toc* in = SystemMailbox(kMailboxIn);
  Select(work, "bd");
  ASSERT_EQ(TransferMessages(work, kTransferCopy, nullptr, dir_, "-> &In"), 1);
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "-> &In"), 1);
  // In now holds b, d from the copy and b, d from the move. Its first b goes back to Work, which
  // had a and c left, giving "acb".
  ASSERT_EQ(TransferMessagesTo(in, kTransferMove, in->summaries[0], work), 1);
  ASSERT_EQ(transfers.size(), 3u);
  EXPECT_EQ(transfers[0].source, work);
  EXPECT_EQ(transfers[0].target, in);
  EXPECT_EQ(transfers[0].moved, "bd");
  EXPECT_EQ(transfers[0].copies, "bd");
  EXPECT_FALSE(transfers[0].move);
  EXPECT_EQ(transfers[1].moved, "bd");
  EXPECT_TRUE(transfers[1].move);
  EXPECT_EQ(transfers[2].source, in);
  EXPECT_EQ(transfers[2].target, work);
  EXPECT_EQ(transfers[2].moved, "b");
  EXPECT_EQ(Subjects(work), "acb");
  // A move out of a mailbox is reported as a transfer and not also as a removal.
  EXPECT_TRUE(removed.empty());

  // A transfer that fails (no room for the bytes) is told nothing: it never happened.
  transfers.clear();
  Select(work, "ac");
  EXPECT_EQ(WithFileSizeLimit(static_cast<rlim_t>(ReadFile("IN.MBX").size()) + 10,
                              [&] { return TransferMessages(work, kTransferMove, nullptr, dir_, "-> &In"); }),
            0);
  EXPECT_TRUE(transfers.empty());
  // Nor is a transfer into the mailbox itself.
  EXPECT_EQ(TransferMessagesTo(work, kTransferMove, nullptr, work), 0);
  EXPECT_TRUE(transfers.empty());
}

// Delete goes where trashFor says (an account's own Trash), else to the
// Trash; within that mailbox it deletes for good, telling messagesRemoved
// before the messages go, as emptying the Trash does.
TEST_F(StoreHookCallsTest, DeleteGoesWhereTrashForSays) {
  Toc* work = WorkWith("abc");
  ASSERT_NE(work, nullptr);
  MakeMailbox("Bin", "BIN.MBX", "");
  Toc* bin = FindMailbox(dir_, "Bin", false);
  ASSERT_NE(bin, nullptr);
  Toc* trash = SystemMailbox(kMailboxTrash);
  std::vector<Toc*> asked;
  // Returning bin for bin itself is what makes Bin count as a Trash, so that deleting inside it is
  // final. Null falls back to the data directory's Trash.
  StoreHooks().trashFor = [&](Toc* source) -> Toc* {
    asked.push_back(source);
    return source == work || source == bin ? bin : nullptr;
  };
  ASSERT_EQ(DeleteMessages(work, work->summaries[0]), 1);
  EXPECT_EQ(Subjects(work), "bc");
  EXPECT_EQ(Subjects(bin), "a");
  EXPECT_TRUE(trash->summaries.empty());
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].target, bin);
  EXPECT_TRUE(transfers[0].move);
  EXPECT_TRUE(IsTrashMailbox(bin));
  EXPECT_FALSE(IsTrashMailbox(work));
  EXPECT_TRUE(IsTrashMailbox(trash));

  // Within the account's Trash: for good, without the question.
  SetStatus(bin->summaries[0], kStatusUnread);
  Select(bin, "a");
  EXPECT_FALSE(DeleteNeedsQuestion(bin));
  ASSERT_EQ(DeleteMessages(bin, nullptr), 1);
  EXPECT_TRUE(bin->summaries.empty());
  EXPECT_TRUE(trash->summaries.empty());
  EXPECT_EQ(removed, std::vector<std::string>{"Bin:a"});
  // Still the one transfer from before: a final deletion reaches messagesRemoved only.
  EXPECT_EQ(transfers.size(), 1u);

  // Nothing to say: the Trash of the data directory, and there for good.
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_EQ(TransferMessagesTo(work, kTransferMove, work->summaries[0], in), 1);
  ASSERT_EQ(DeleteMessages(in, in->summaries[0]), 1);
  EXPECT_EQ(Subjects(trash), "b");
  ASSERT_EQ(DeleteMessages(trash, trash->summaries[0]), 1);
  EXPECT_TRUE(trash->summaries.empty());
  ASSERT_EQ(DeleteMessages(work, work->summaries[0]), 1);  // into Bin
  // This moves c from one Trash to another, which is a transfer and not a deletion. So c appears
  // in the removals only once, from emptying the Trash.
  ASSERT_EQ(TransferMessagesTo(bin, kTransferMove, bin->summaries[0], trash), 1);
  ASSERT_EQ(EmptyTrash(), 1);
  EXPECT_EQ(removed, (std::vector<std::string>{"Bin:a", "Trash:b", "Trash:c"}));
  // The hook was asked about In as well, even though it had no mailbox to offer.
  EXPECT_NE(std::find(asked.begin(), asked.end(), in), asked.end());
}

}  // namespace
