// The TOC built over pieces of the mailbox file on several threads against
// the one built by a single walk from the start, byte for byte, on mailboxes
// whose separators fall everywhere a piece could begin or end.
#include "store/toc_build.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings.h"
#include "resources/string_ids.h"

#include "store/mailbox_ops.h"
#include "store/summary.h"
#include "store/toc.h"
#include "tests/store/store_fixture.h"

namespace {

class TocBuildTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
  }
  // The TOC file's bytes after a build of the mailbox following `plan`.
  static std::string Built(Toc* toc, const TocBuildPlan& plan) {
    if (!toc) return "(no mailbox)";
    if (BuildToc(toc, plan) != 1) return "(build failed)";
    std::ifstream file(toc->tocPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
};

// A separator line, a header and a body; `end` is the line end used throughout.
std::string Mail(const std::string& separatorDate, const std::string& header, const std::string& body,
                 const std::string& end = "\r\n") {
  std::string text = "From ???@??? " + separatorDate + end;
  auto lines = [&](const std::string& block) {
    std::string out;
    size_t start = 0;
    while (start < block.size()) {
      size_t feed = block.find('\n', start);
      if (feed == std::string::npos) feed = block.size();
      out += block.substr(start, feed - start) + end;
      start = feed + 1;
    }
    return out;
  };
  return text + lines(header) + end + lines(body);
}

struct Case {
  const char* name;
  std::string mailbox;
};

std::vector<Case> TrickyMailboxes() {
  const std::string date = "Tue Mar 15 10:05:02 1994";
  std::vector<Case> cases;
  cases.push_back({"empty file", ""});
  cases.push_back({"one message", Mail(date, "From: Ann <ann@x>\nSubject: hello", "Hi.")});
  cases.push_back({"no line end at the end", Mail(date, "From: a@x\nSubject: one", "First.") +
                                                 "From ???@??? Wed Mar 16 11:00:00 1994\r\nSubject: cut\r\n\r\nno end"});
  cases.push_back({"bare LF line ends", Mail(date, "From: a@x\nSubject: lf", "one\ntwo", "\n") +
                                            Mail("Thu Apr  7 08:00:00 1994", "From: b@y\nSubject: lf 2", "three", "\n")});
  {
    std::string many;
    for (int i = 0; i < 40; ++i) {
      std::string body(static_cast<size_t>(i * 7 % 53), 'x');
      many += Mail("Mon Jan " + std::to_string(1 + i % 28) + " 0" + std::to_string(i % 10) + ":00:00 1996",
                   "Date: Mon, " + std::to_string(1 + i % 28) + " Jan 1996 09:30:00 " +
                       (i % 3 == 0 ? "EST" : i % 3 == 1 ? "-0800" : "GMT") +
                       "\nFrom: Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@x>\nSubject: note " +
                       std::to_string(i) + (i % 5 == 0 ? "\nStatus: RO" : "") + (i % 4 == 0 ? "\nX-Priority: 1" : ""),
                   i % 2 ? body : "", i % 6 == 5 ? "\n" : "\r\n");
    }
    cases.push_back({"many short messages, separators at every distance", many});
  }
  cases.push_back({"escaped and false separators in bodies",
                   Mail(date, "From: a@x\nSubject: quoting",
                        ">From ???@??? Tue Mar 15 10:05:02 1994\nFrom the desk of the editor\nFrom \nFrom ???@??? "
                        "Tue Foo 15 10:05:02 1994\nFrom ???@??? Tue Mar 15 10:05\n xFrom ???@??? Tue Mar 15 10:05:02 "
                        "1994\nFFFFrom") +
                       Mail(date, "From: b@x\nSubject: after", "F\nFr\nFro\nFrom")});
  cases.push_back({"a separator inside a header",
                   "From ???@??? " + date + "\r\nFrom: a@x\r\nFrom ???@??? Wed Mar 16 11:00:00 1994\r\nSubject: "
                   "second\r\n\r\nbody\r\n"});
  cases.push_back({"bytes before the first separator", "stray text\r\nmore\r\n" + Mail(date, "Subject: s", "b")});
  cases.push_back({"a file that is only a separator", "From ???@??? " + date});
  cases.push_back({"folded and encoded header values",
                   Mail(date, "From: =?ISO-8859-1?Q?J=F6rg?=\n =?ISO-8859-1?Q?_M=FCller?= <j@x>\nSubject: a long\n\tsubject",
                        "b") +
                       Mail(date, "Reply-To: r@x\nFrom: f@x\nSubject: =?UTF-8?B?w6Rw?=", "b")});
  cases.push_back({"NUL bytes and bare CR", Mail(date, std::string("Subject: n\0ul", 12) + "\nFrom: a\rb@x", "x\ry") +
                                                Mail(date, "Subject: after", std::string("\0\0From", 6))});
  {
    std::string huge = "Subject: huge\nX-Long: " + std::string(300000, 'h');
    std::string body;
    for (int i = 0; i < 3000; ++i) body += "line " + std::to_string(i) + " of a long body, From here to there\n";
    body += std::string(400000, 'b');  // one line longer than any read window
    cases.push_back({"huge single message with lines longer than the window",
                     Mail(date, huge, body) + Mail(date, "Subject: small after", "x")});
  }
  return cases;
}

// Plans of two and three threads whose pieces begin at every byte (pieces
// of 1 to `everyUpTo` bytes, for a small file), else at a few hundred places
// at most, with read windows of every kind.
std::vector<TocBuildPlan> PlansFor(size_t size, int64_t everyUpTo) {
  std::vector<TocBuildPlan> plans;
  for (int64_t piece = 1; piece <= everyUpTo && piece < static_cast<int64_t>(size); ++piece)
    plans.push_back({piece % 2 ? 2 : 3, piece, piece % 3 == 0 ? 16 : 1 << 18});
  const int64_t smallest = static_cast<int64_t>(size / 300) + 1;
  for (int64_t piece : {int64_t{97}, int64_t{1000}, smallest, smallest + 1, static_cast<int64_t>(size / 7) + 3,
                        static_cast<int64_t>(size / 2) + 1})
    for (int window : {16, 100, 1 << 18})
      if (piece >= smallest && piece < static_cast<int64_t>(size)) plans.push_back({2, piece, window});
  return plans;
}

TEST_F(TocBuildTest, EveryPlanBuildsTheTocOfOneWalk) {
  int made = 0;
  for (const Case& tricky : TrickyMailboxes()) {
    SCOPED_TRACE(tricky.name);
    const std::string name = "Work" + std::to_string(++made);
    MakeMailbox(name, "WORK" + std::to_string(made) + ".MBX", tricky.mailbox);
    Toc* work = FindMailbox(dir_, name, false);
    const std::string reference = Built(work, TocBuildPlan{});
    ASSERT_GE(reference.size(), 104u);
    const bool small = tricky.mailbox.size() < 20000;
    for (const TocBuildPlan& plan : PlansFor(tricky.mailbox.size(), small ? 300 : 0)) {
      ASSERT_EQ(Built(work, plan), reference)
          << plan.threads << " threads, pieces of " << plan.pieceBytes << ", window " << plan.windowBytes;
    }
    // The single walk does not depend on its read window either.
    ASSERT_EQ(Built(work, TocBuildPlan{1, 0, 16}), reference);
    EXPECT_TRUE(ui().alerts.empty());
  }
}

// Out's summaries name the first recipient: the kind reaches every thread.
TEST_F(TocBuildTest, OutMailboxIsBuiltAlikeOnEveryThread) {
  std::string out;
  for (int i = 0; i < 30; ++i)
    out += Mail("Tue Mar 15 10:05:02 1994", "To: Someone " + std::to_string(i) + " <r@x>\nSubject: draft " +
                                                 std::to_string(i), std::string(static_cast<size_t>(i * 11), 'o'));
  WriteFile(LoadText(kTextOutFileName), out);
  Toc* toc = SystemMailbox(kMailboxOut);
  ASSERT_NE(toc, nullptr);
  const std::string reference = Built(toc, TocBuildPlan{});
  ASSERT_EQ(reference.size(), 104u + 30 * 218u);
  ASSERT_EQ(toc->summaries.size(), 30u);
  EXPECT_STREQ(toc->summaries[29]->Sender(), "Someone 29");
  for (int64_t piece : {1, 5, 64, 333, 1000})
    ASSERT_EQ(Built(toc, TocBuildPlan{2, piece, 16}), reference) << piece;
}

TEST_F(TocBuildTest, LargeFilesAreWalkedByMoreThanOneThreadWhereThereAreProcessors) {
  EXPECT_EQ(TocBuildPlanFor(0).threads, 1);
  EXPECT_EQ(TocBuildPlanFor(1 << 20).threads, 1);
  TocBuildPlan large = TocBuildPlanFor(int64_t{1} << 30);
  EXPECT_GE(large.threads, 1);
  EXPECT_LE(large.threads, 4);
  if (large.threads > 1) EXPECT_LT(large.pieceBytes, int64_t{1} << 30);
}

}  // namespace

namespace {

// A rebuild of a mailbox too large for one walk, after messages were moved
// out: the summaries left out are dropped while the other threads still
// make theirs, and none of the moved messages comes back.
TEST_F(TocBuildTest, LargeRebuildLeavesOutWhatWasMovedOut) {
  const std::string body = std::string(9000, 'b') + "\r\n";
  std::string mailbox;
  constexpr int kMessages = 1000;  // about 9 MB: more than one walk takes
  for (int i = 0; i < kMessages; ++i) mailbox += Message("a@x", "m" + std::to_string(i), body, 1 + i % 28);
  ASSERT_GT(TocBuildPlanFor(static_cast<int64_t>(mailbox.size())).pieceBytes, 0);
  MakeMailbox("Big", "BIG.MBX", mailbox);
  Toc* big = FindMailbox(dir_, "Big", false);
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(big->summaries.size(), static_cast<size_t>(kMessages));
  std::vector<std::string> staying;
  for (int i = 0; i < kMessages; ++i) {
    big->summaries[static_cast<size_t>(i)]->selected = i % 3 == 1;
    if (i % 3 != 1) staying.push_back("m" + std::to_string(i));
  }
  ASSERT_EQ(TransferMessages(big, kTransferMove, nullptr, dir_, "-> &Trash"), 1);
  ASSERT_EQ(big->summaries.size(), staying.size());
  DestroyAllTocs();
  WriteFile("BIG.MBX", ReadFile("BIG.MBX") + Message("a@x", "added"));
  staying.push_back("added");

  ui().answers = {3, 1};  // Create New, then the report
  big = FindMailbox(dir_, "Big", false);
  ASSERT_NE(big, nullptr);
  std::vector<std::string> subjects;
  for (const Summary* s : big->summaries) subjects.push_back(s->Subject());
  EXPECT_EQ(subjects, staying);
  EXPECT_EQ(big->needsCompaction, 1);
}

}  // namespace
