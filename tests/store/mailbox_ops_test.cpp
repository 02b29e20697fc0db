#include "store/mailbox_ops.h"

#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "tests/store/store_fixture.h"

namespace {

// Runs `operation` with writes limited to `bytes` per file, standing in for a full disk.
template <typename Operation>
int WithFileSizeLimit(rlim_t bytes, Operation operation) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, limit;
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
  int result = operation();
  setrlimit(RLIMIT_FSIZE, &saved);
  return result;
}

class MailboxOpsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
  }
  void TearDown() override {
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
    for (const Summary* summary : toc->summaries) s += summary->subject;
    return s;
  }
  static void Select(Toc* toc, const std::string& subjects) {
    for (Summary* s : toc->summaries) s->selected = subjects.find(s->subject) != std::string::npos;
  }
  static std::string Selected(const Toc* toc) {
    std::string s;
    for (const Summary* summary : toc->summaries)
      if (summary->selected) s += summary->subject;
    return s;
  }
};

TEST_F(MailboxOpsTest, MoveAppendsBytesAndSelectsTheNextMessage) {
  Toc* work = WorkWith("abcdef");
  ASSERT_NE(work, nullptr);
  std::string before = ReadFile("WORK.MBX");
  Select(work, "bc");
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "-> &In"), 1);
  Toc* in = SystemMailbox(kMailboxIn);
  EXPECT_EQ(Subjects(work), "adef");
  EXPECT_EQ(Subjects(in), "bc");
  EXPECT_EQ(Selected(work), "d");
  EXPECT_EQ(ReadFile("WORK.MBX"), before);  // bytes stay until compaction
  EXPECT_EQ(work->needsCompaction, 1);
  EXPECT_FALSE(work->dirty);
  EXPECT_FALSE(in->dirty);
  for (const Summary* s : in->summaries) EXPECT_EQ(ReadMessageBytes(s).substr(0, 5), "From ");
  EXPECT_EQ(ReadFile("IN.MBX").size(), static_cast<size_t>(in->usedSpace));
}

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
  EXPECT_EQ(work->needsCompaction, 0);
}

TEST_F(MailboxOpsTest, TrashToTrashDeletesAndSameMailboxDoesNothing) {
  Toc* work = WorkWith("ab");
  Select(work, "ab");
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "-> &Trash"), 1);
  Toc* trash = SystemMailbox(kMailboxTrash);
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
  EXPECT_EQ(in->summaries[0]->status, kStatusUnsent);
  EXPECT_EQ(in->summaries[1]->status, kStatusSent);
  EXPECT_EQ(queuedChanges, 1);
}

TEST_F(MailboxOpsTest, IntoOutAsksOnceAndCancelStopsThere) {
  Toc* work = WorkWith("abc");
  Select(work, "abc");
  ui().answers = {1};
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "Out"), 1);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Some headers may be removed when transferring to the Out mailbox.  Transfer anyway?");
  EXPECT_EQ(Subjects(work), "abc");
  EXPECT_EQ(Selected(work), "a");

  ui().answers = {2};
  int made = 0;
  StoreHooks().transferIntoOut = [&](Summary* s, Toc* out) {
    ++made;
    return AppendMessage(out, std::string("To: z@y\r\nSubject: ") + s->subject + "\r\n\r\n", 5);
  };
  Select(work, "ab");
  ASSERT_EQ(TransferMessages(work, kTransferMove, nullptr, dir_, "Out"), 1);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(ui().alerts.size(), 2u);
  EXPECT_EQ(Subjects(SystemMailbox(kMailboxOut)), "ab");
  EXPECT_EQ(Subjects(work), "c");
}

TEST_F(MailboxOpsTest, SingleMessageWithEasyOpenOpensTheNextUnread) {
  Toc* work = WorkWith("abc");
  Summary* opened = nullptr;
  StoreHooks().openMessage = [&](int, Summary* s) { opened = s; };
  SetSettingNumber(kSwitchEasyOpen, 1);
  ASSERT_EQ(TransferMessages(work, kTransferMove, work->summaries[0], dir_, "-> &In"), 1);
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->subject, "b");
  EXPECT_EQ(Selected(work), "b");
}

TEST_F(MailboxOpsTest, DiskFullKeepsEverythingAsItWas) {
  Toc* work = WorkWith("abc");
  Toc* in = SystemMailbox(kMailboxIn);
  AppendMessage(in, "Subject: old\r\n\r\n", 100);
  ASSERT_EQ(WriteToc(in, false), 1);
  std::string workBefore = ReadFile("WORK.MBX"), workToc = ReadFile("WORK.toc");
  std::string inBefore = ReadFile("IN.MBX"), inToc = ReadFile("IN.toc");
  Select(work, "abc");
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

TEST_F(MailboxOpsTest, CompactKeepsOnlyIndexedBytes) {
  Toc* work = WorkWith("abcd");
  std::string keep = ReadMessageBytes(work->summaries[1]) + ReadMessageBytes(work->summaries[3]);
  DestroySummary(work, work->summaries[0]);
  DestroySummary(work, work->summaries[1]);  // "c"
  work->needsCompaction = 1;
  EXPECT_TRUE(NeedsCompaction(work));
  EXPECT_EQ(CompactMailbox(work), kCompactDone);
  EXPECT_EQ(ReadFile("WORK.MBX"), keep);
  EXPECT_EQ(Subjects(work), "bd");
  EXPECT_EQ(work->wastedSpace, 0);
  EXPECT_EQ(work->summaries[1]->offset, work->summaries[0]->length);
  DestroyAllTocs();
  Toc* reloaded = FindMailbox(dir_, "Work", false);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(Subjects(reloaded), "bd");
  EXPECT_EQ(CompactMailbox(reloaded), kCompactDone);  // nothing to do
}

TEST_F(MailboxOpsTest, CompactionThatCannotWriteLeavesTheMailbox) {
  Toc* work = WorkWith(std::string(40, 'a'));
  DestroySummary(work, work->summaries[0]);
  std::string before = ReadFile("WORK.MBX"), tocBefore = ReadFile("WORK.toc");
  int result = WithFileSizeLimit(1000, [&] { return CompactMailbox(work); });
  EXPECT_EQ(result, kCompactFailed);
  EXPECT_EQ(ReadFile("WORK.MBX"), before);
  EXPECT_EQ(ReadFile("WORK.toc"), tocBefore);
  EXPECT_EQ(work->summaries[0]->offset, static_cast<int32_t>(before.size() / 40));
  EXPECT_FALSE(ExistsNoCase(dir_, "WORK.MBX.new"));
}

TEST_F(MailboxOpsTest, CompactAllWalksTheTree) {
  WorkWith("ab");
  Toc* work = FindMailbox(dir_, "Work", false);
  DestroySummary(work, work->summaries[0]);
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
  EXPECT_EQ(ReadFile("TRASH.toc").size(), 104u);
  EXPECT_TRUE(SystemMailbox(kMailboxTrash)->summaries.empty());
}

struct ThresholdCase {
  int32_t total, wasted;
  int mailboxPercent, diskPercent;
  double freeBytes;
  bool compacts;
};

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
    for (const Summary* s : work->summaries) o += std::string(s->subject) + "|";
    return o;
  };
  SortSummaries(work, 5);
  EXPECT_EQ(order(), "Apples|Lunch|re: RE: lunch|Re: Lunch|LUNCH|Zebra|");
  SortSummaries(work, 5);
  EXPECT_EQ(order(), "Apples|Lunch|re: RE: lunch|Re: Lunch|LUNCH|Zebra|");
  SortSummaries(work, 10);
  EXPECT_EQ(order(), "Zebra|LUNCH|Re: Lunch|re: RE: lunch|Lunch|Apples|");
  SortSummaries(work, 10);
  EXPECT_EQ(order(), "Zebra|Lunch|re: RE: lunch|Re: Lunch|LUNCH|Apples|");
  EXPECT_EQ(work->sortOrder, 10);
  EXPECT_EQ(ReadFile("WORK.toc")[42], 10);
}

struct DeleteCase {
  std::vector<int> statuses;
  bool easy;
  bool asks;
};

TEST_F(MailboxOpsTest, DeleteAsksForUnreadOrUnsent) {
  const DeleteCase cases[] = {
      {{1, 2, 3, 4, 8, 9}, false, false}, {{1, 0}, false, true}, {{5}, false, true},
      {{6}, false, true},                 {{7}, false, true},    {{0}, true, false},
  };
  for (const auto& c : cases) {
    Toc toc;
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
    toc.summaries.clear();
  }
}

struct NewMailCase {
  std::vector<int> statuses;
  int expected;  // index, -1 none
};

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

}  // namespace
