#include "store/toc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "app/log.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/mailbox_ops.h"
#include "store/message_parser.h"
#include "tests/store/store_fixture.h"

namespace {

class TocTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
  }
  // Sets a file's modification time (seconds since 1970).
  void Touch(const std::string& name, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, PathOf(name).c_str(), times, 0), 0);
  }
  Toc* Work() { return FindMailbox(dir_, "Work", false); }
  // "Work" holding `first` and `second` (from "a@x" and "b@x", subjects
  // "one" and "two"), its table written with `reserved` as the first
  // record's reserved bytes, loaded afresh.
  Toc* WorkWithReservedBytes(const std::string& first, const std::string& second, const std::string& reserved);
};

// Appends the low 16 bits, low byte first: 0x8001 becomes 01 80, and -1 becomes FF FF.
void Put16(std::string& s, int v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, int32_t v) {
  // The value is shifted as unsigned, so a negative number keeps its two's complement bytes: -5 is
  // stored as FB FF FF FF.
  for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
void PutText(std::string& s, const std::string& text, size_t size) {
  s += text;
  // The text must not be longer than size, because the padding is an unsigned difference. A text
  // that fills the field exactly leaves no zero at its end.
  s.append(size - text.size(), '\0');
}

// Bytes 70-81 of a TOC header recording the mailbox size.
std::string SizeRecord(uint64_t size) {
  std::string s;
  // Low byte first: a size of 300 gives 2C 01 and six zeros. With the four-byte tag the record
  // takes 12 bytes; zeros in the same place mean that no size was recorded.
  for (int i = 0; i < 8; ++i) s += static_cast<char>((size >> (8 * i)) & 0xFF);
  return s + "SIZ1";
}

// The bytes of a TOC as the format lays them out, assembled field by field.
std::string HeaderBytes(const std::string& name, int kind, int sort, int compact, int count,
                        const std::string& version = "1.0a15") {
  std::string s;
  // The field sizes give the offsets used in the tests: version at 0, name at 8, kind at 40, sort
  // at 42, compact at 44, window at 46, column widths at 54, a reserved block at 70 and the count
  // at 102, which makes 104 bytes.
  PutText(s, version, 8);
  PutText(s, name, 32);
  Put16(s, kind);
  Put16(s, sort);
  Put16(s, compact);
  for (int v : {10, 20, 299, 199}) Put16(s, v);
  for (int v : {3, -1, 16, 0, -1, -1, -1, -1}) Put16(s, v);
  // The size record would take the first 12 of these bytes. A header built here therefore records
  // no size, and a load has just the file times to judge by.
  s.append(32, '\0');
  Put16(s, count);
  return s;
}

// Builds one record of 218 bytes: the numbers take 0 to 17, the date text starts at 18, the sender
// at 50, the subject at 114, the window at 178 and the reserved bytes at 186.
std::string RecordBytes(int32_t offset, int32_t length, int32_t date, int status, int options, int priority,
                        const std::string& dateText, const std::string& sender, const std::string& subject,
                        const std::string& reserved = std::string(32, '\0')) {
  std::string s;
  Put32(s, offset);
  Put32(s, length);
  Put32(s, date);
  Put16(s, status);
  Put16(s, options);
  Put16(s, priority);
  PutText(s, dateText, 32);
  PutText(s, sender, 64);
  PutText(s, subject, 64);
  for (int v : {-1, 5, 100, 80}) Put16(s, v);
  s += reserved;
  return s;
}

Toc* TocTest::WorkWithReservedBytes(const std::string& first, const std::string& second,
                                    const std::string& reserved) {
  DestroyAllTocs();
  MakeMailbox("Work", "WORK.MBX", first + second);
  auto l1 = static_cast<int32_t>(first.size()), l2 = static_cast<int32_t>(second.size());
  WriteFile("WORK.toc", HeaderBytes("Work", 3, 0, 0, 2) +
                            RecordBytes(0, l1, 0, kStatusRead, 0, 3, "", "a@x", "one", reserved) +
                            RecordBytes(l1, l2, 0, kStatusRead, 0, 3, "", "b@x", "two"));
  Touch("WORK.MBX", 1000);
  Touch("WORK.toc", 2000);
  return Work();
}

TEST_F(TocTest, VectorFileReadsAndWritesBackByteForByte) {
  std::string first = Message("Alice <a@x>", "one");
  std::string second = Message("b@x", "two");
  MakeMailbox("Work", "WORK.MBX", first + second);
  std::string toc = HeaderBytes("Work", 3, 5, 0, 2) +
                    RecordBytes(0, static_cast<int32_t>(first.size()), 763725600, 2, 0x8001, 1, "10:00 AM 3/15/1994",
                                "Alice", "one") +
                    RecordBytes(static_cast<int32_t>(first.size()), static_cast<int32_t>(second.size()), -5, 8, 0x0002,
                                5, "", "b@x", "two");
  ASSERT_EQ(toc.size(), 104u + 2 * 218u);
  WriteFile("WORK.toc", toc);
  Touch("WORK.MBX", 1000);
  Touch("WORK.toc", 2000);

  Toc* loaded = Work();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(ui().alerts.empty());
  ASSERT_EQ(loaded->summaries.size(), 2u);
  EXPECT_EQ(loaded->sortOrder, 5);
  EXPECT_EQ(loaded->windowRight, 299);
  EXPECT_EQ(loaded->columnWidths[0], 3);
  EXPECT_EQ(loaded->columnWidths[1], -1);
  const Summary* s = loaded->summaries[0];
  EXPECT_EQ(s->status, 2);
  EXPECT_EQ(s->options, 0x8001);
  EXPECT_EQ(s->priority, 1);
  EXPECT_STREQ(s->Sender(), "Alice");
  EXPECT_EQ(s->windowTop, 5);
  EXPECT_EQ(loaded->summaries[1]->date, -5);
  EXPECT_EQ(loaded->wastedSpace, 0);

  ASSERT_EQ(WriteToc(loaded, false), 1);
  // The same bytes, and the mailbox size recorded where they had zeros.
  EXPECT_EQ(ReadFile("WORK.toc"), toc.replace(70, 12, SizeRecord(first.size() + second.size())));
}

// A TOC too large to be held whole before it is written (over a megabyte of
// records) is written while the mailbox is walked, its header last: it
// reads back whole, in order, without a question.
TEST_F(TocTest, LargeBuiltTocReadsBackWhole) {
  constexpr int kMessages = 6000;
  std::string mailbox;
  std::vector<int32_t> offsets;
  for (int i = 0; i < kMessages; ++i) {
    offsets.push_back(static_cast<int32_t>(mailbox.size()));
    mailbox += Message("a@x", "m" + std::to_string(i), "Hello\r\n", 1 + i % 28);
  }
  MakeMailbox("Work", "WORK.MBX", mailbox);
  ASSERT_NE(Work(), nullptr);
  std::string written = ReadFile("WORK.toc");
  ASSERT_EQ(written.size(), 104u + kMessages * 218u);
  EXPECT_EQ(written.substr(0, 6), "1.0a15");
  EXPECT_EQ(static_cast<unsigned char>(written[102]) | static_cast<unsigned char>(written[103]) << 8, kMessages);
  EXPECT_EQ(written.substr(70, 12), SizeRecord(mailbox.size()));

  DestroyAllTocs();
  Toc* loaded = Work();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(ui().alerts.empty());
  ASSERT_EQ(loaded->summaries.size(), static_cast<size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    const Summary* summary = loaded->summaries[static_cast<size_t>(i)];
    ASSERT_EQ(summary->offset, offsets[static_cast<size_t>(i)]) << i;
    ASSERT_STREQ(summary->Subject(), ("m" + std::to_string(i)).c_str()) << i;
    ASSERT_EQ(summary->date, Utc(1994, 3, 1 + i % 28, 10, 0, 0)) << i;
  }
  // No temporary file is left beside it.
  struct stat info;
  EXPECT_NE(stat(PathOf("WORK.toc" + std::string(LoadText(kTextNewFileSuffix))).c_str(), &info), 0);
}

// Texts as long as their fields allow, longer, empty, and not ASCII read
// and write back as they were: a field kept whole comes back byte for byte;
// one with no NUL left is cut to its field less one byte, one with a
// carriage return ends there. Sorting and titles go by the texts read.
TEST_F(TocTest, TextsAtAndPastTheirFieldSizesWriteBackByteForByte) {
  const std::string date31 = "10:00 AM 3/15/1994 +0100 abcdef", sender63(63, 's'), subject63(63, 'j');
  const std::string umlauts = "J\xC3\xBCrgen M\xC3\xBCller", cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string latin1 = "Gr\xFC\xDF" "e";  // bytes as older versions stored them
  // A UTF-8 character across the last kept byte is cut as the bytes were.
  const std::string subjectSplit = std::string(62, 'u') + "\xC3\xBC";
  struct Case {
    std::string dateText, sender, subject;                 // as stored
    std::string readDate, readSender, readSubject;         // as read (and written back)
  };
  const Case cases[] = {
      {"", "", "", "", "", ""},
      {date31, sender63, subject63, date31, sender63, subject63},
      {date31 + "X", sender63 + "S", subject63 + "J", date31, sender63, subject63},
      {"10:00 AM 3/15/1994", umlauts, cyrillic, "10:00 AM 3/15/1994", umlauts, cyrillic},
      {"", latin1, latin1 + " " + cyrillic, "", latin1, latin1 + " " + cyrillic},
      {"", "", subjectSplit + "x", "", "", subjectSplit.substr(0, 63)},
      {"10:00 AM 3/15/94", "cr\rgone", "tab\tkept\x01", "10:00 AM 3/15/1994", "cr", "tab\tkept\x01"},
      {"10:00 AM 3/15/1994 a/b", "a", "b", "10:00 AM 3/15/1994 a/b", "a", "b"},
  };
  std::string mailbox, stored, expected;
  int n = 0;
  for (const Case& c : cases) {
    std::string message = Message("a@x", "m" + std::to_string(n++));
    auto offset = static_cast<int32_t>(mailbox.size()), length = static_cast<int32_t>(message.size());
    mailbox += message;
    auto field = [](const std::string& text, size_t size) { return text.substr(0, size); };
    stored += RecordBytes(offset, length, 763725600, 1, 0, 3, field(c.dateText, 32), field(c.sender, 64),
                          field(c.subject, 64));
    expected += RecordBytes(offset, length, 763725600, 1, 0, 3, c.readDate, c.readSender, c.readSubject);
  }
  MakeMailbox("Work", "WORK.MBX", mailbox);
  const int count = static_cast<int>(std::size(cases));
  WriteFile("WORK.toc", HeaderBytes("Work", 3, 0, 0, count) + stored);
  Touch("WORK.MBX", 1000);
  Touch("WORK.toc", 2000);

  Toc* loaded = Work();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(ui().alerts.empty());
  ASSERT_EQ(loaded->summaries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Summary* s = loaded->summaries[i];
    EXPECT_EQ(s->DateText(), cases[i].readDate) << i;
    EXPECT_EQ(s->Sender(), cases[i].readSender) << i;
    EXPECT_EQ(s->Subject(), cases[i].readSubject) << i;
  }
  EXPECT_EQ(SummaryTitle(loaded->summaries[0]), "No Sender, No Subject");
  EXPECT_EQ(SummaryTitle(loaded->summaries[3]), umlauts + ", 10:00 AM 3/15/1994, " + cyrillic);
  EXPECT_EQ(SummaryTitle(loaded->summaries[1]), sender63.substr(0, 19) + ", 10:00 AM 3/15/1994, " + subject63.substr(0, 30));
  ASSERT_EQ(WriteToc(loaded, false), 1);
  std::string header = HeaderBytes("Work", 3, 0, 0, count).replace(70, 12, SizeRecord(mailbox.size()));
  EXPECT_EQ(ReadFile("WORK.toc"), header + expected);

  // Sorted by sender the bytes decide, as they did with the fixed fields.
  std::vector<std::string> senders;
  for (const Case& c : cases) senders.push_back(c.readSender);
  SortSummaries(loaded, 3);
  std::vector<std::string> sorted;
  for (const Summary* s : loaded->summaries) sorted.push_back(s->Sender());
  auto folded = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 'a' - 'A');
    return text;
  };
  std::vector<std::string> want = senders;
  std::stable_sort(want.begin(), want.end(),
                   [&](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
  EXPECT_EQ(sorted, want);
}

// A table written when years had two digits shows them written out.
TEST_F(TocTest, TwoDigitYearsOfAnOlderTableAreWrittenOut) {
  std::string first = Message("Alice <a@x>", "one");
  MakeMailbox("Work", "WORK.MBX", first);
  WriteFile("WORK.toc", HeaderBytes("Work", 3, 0, 0, 1) +
                            RecordBytes(0, static_cast<int32_t>(first.size()), 763725600, 1, 0, 3,
                                        "10:00 AM 3/15/94 -0800", "Alice", "one"));
  Touch("WORK.MBX", 1000);
  Touch("WORK.toc", 2000);
  Toc* loaded = Work();
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->summaries.size(), 1u);
  EXPECT_STREQ(loaded->summaries[0]->DateText(), "10:00 AM 3/15/1994 -0800");
}

TEST_F(TocTest, RunTimeOptionBitsAreNotStored) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "one"));
  Toc* toc = Work();
  ASSERT_NE(toc, nullptr);
  // All 16 bits are set in memory, and the file gets 0x83FF: the low byte whole, and bits 8, 9 and
  // 15 of the high byte. Bits 10 to 14 (0x7C00) live in memory alone.
  toc->summaries[0]->options = 0xFFFF;
  ASSERT_EQ(WriteToc(toc, false), 1);
  std::string bytes = ReadFile("WORK.toc");
  EXPECT_EQ(static_cast<unsigned char>(bytes[104 + 14]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[104 + 15]), 0x83);
}

// Whether a message's text is flowed lies in the record's reserved bytes:
// tables written before (zeros there) and bytes that only look alike read
// as not flowed; the mark survives a write and a rebuild that keeps the
// message, and is lost only when the table is built from the mailbox alone.
TEST_F(TocTest, FlowedFormOfTheTextIsKeptInTheReservedBytes) {
  std::string first = Message("a@x", "one");
  std::string second = Message("b@x", "two");
  auto l1 = static_cast<int32_t>(first.size()), l2 = static_cast<int32_t>(second.size());
  auto reserved = [](const std::string& head) { return head + std::string(32 - head.size(), '\0'); };
  const FlowedForm no{}, yes{true, false}, delSp{true, true};
  const struct {
    const char* what;
    std::string reserved;
    FlowedForm form;
  } cases[] = {
      {"zeros, as every table before", reserved(""), no},
      {"flowed", reserved("FLW\x01"), yes},
      {"flowed with delsp=yes", reserved("FLW\x02"), delSp},
      {"the mark with an unknown form", reserved("FLW\x03"), no},
      {"the form without the mark", reserved("\0\0\0\x01"), no},
      {"other bytes", std::string(32, '\xFF'), no},
  };
  for (const auto& c : cases) {
    Toc* toc = WorkWithReservedBytes(first, second, c.reserved);
    ASSERT_NE(toc, nullptr) << c.what;
    ASSERT_EQ(toc->summaries.size(), 2u) << c.what;
    EXPECT_EQ(toc->summaries[0]->flowedText, c.form) << c.what;
    EXPECT_EQ(toc->summaries[1]->flowedText, no) << c.what;
    // Written back: the mark where it was read, zeros otherwise.
    ASSERT_EQ(WriteToc(toc, false), 1) << c.what;
    std::string bytes = ReadFile("WORK.toc");
    EXPECT_EQ(bytes.substr(104 + 186, 32), c.form.flowed ? c.reserved : reserved("")) << c.what;
    EXPECT_EQ(bytes.substr(104 + 218 + 186, 32), reserved("")) << c.what;
    RemoveEntry(dir_, "Work");
  }

  // A rebuild keeps it for a message whose place did not change; a table
  // built from the mailbox alone cannot know it.
  DestroyAllTocs();
  ui().alerts.clear();
  MakeMailbox("Work", "WORK.MBX", first + second);
  WriteFile("WORK.toc", HeaderBytes("Work", 3, 0, 0, 3) +
                            RecordBytes(0, l1, 0, kStatusRead, 0, 3, "", "a@x", "one", reserved("FLW\x02")) +
                            RecordBytes(l1, l2, 0, kStatusRead, 0, 3, "", "b@x", "two", reserved("FLW\x01")));
  Touch("WORK.MBX", 1000);
  Touch("WORK.toc", 2000);
  ui().answers = {2, 1};
  Toc* rebuilt = Work();
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(rebuilt->summaries.size(), 2u);
  EXPECT_EQ(rebuilt->summaries[0]->flowedText, delSp);
  EXPECT_EQ(rebuilt->summaries[1]->flowedText, yes);
  DestroyAllTocs();
  ASSERT_EQ(unlink(PathOf("WORK.toc").c_str()), 0);
  Toc* built = Work();
  ASSERT_NE(built, nullptr);
  ASSERT_EQ(built->summaries.size(), 2u);
  EXPECT_EQ(built->summaries[0]->flowedText, no);
}

// The server UID of a mirrored message lies in the reserved bytes after
// the flowed form: tables written before, bytes without the mark and a mark
// with zeros read as no UID. It survives a write, a rebuild that keeps the
// message in its place and a compaction, and never goes with a transfer
// (the copy is another message, not the server's).
TEST_F(TocTest, ServerUidIsKeptInTheReservedBytes) {
  std::string first = Message("a@x", "one");
  std::string second = Message("b@x", "two");
  auto reserved = [](const std::string& head) { return head + std::string(32 - head.size(), '\0'); };
  const struct {
    const char* what;
    std::string reserved;
    uint32_t uid;
    bool flowed;
  } cases[] = {
      {"zeros, as every table before", reserved(""), 0, false},
      {"a UID", reserved("\0\0\0\0UID\x07\x01\0\0"s), 263, false},
      {"the largest UID", reserved("\0\0\0\0UID\xFF\xFF\xFF\xFF"s), 0xFFFFFFFFu, false},
      {"flowed and a UID", reserved("FLW\x02UID\x2A\0\0\0"s), 42, true},
      {"the UID without the mark", reserved("\0\0\0\0\0\0\0\x07"s), 0, false},
      {"the mark one byte off", reserved("\0\0\0UID\x07\0\0\0"s), 0, false},
      {"other bytes", std::string(32, '\xFF'), 0, false},
  };
  for (const auto& c : cases) {
    Toc* toc = WorkWithReservedBytes(first, second, c.reserved);
    ASSERT_NE(toc, nullptr) << c.what;
    ASSERT_EQ(toc->summaries.size(), 2u) << c.what;
    EXPECT_EQ(toc->summaries[0]->serverUid, c.uid) << c.what;
    EXPECT_EQ(toc->summaries[0]->flowedText.flowed, c.flowed) << c.what;
    EXPECT_EQ(toc->summaries[1]->serverUid, 0u) << c.what;
    // Written back: what was read, zeros for what was not.
    ASSERT_EQ(WriteToc(toc, false), 1) << c.what;
    std::string bytes = ReadFile("WORK.toc");
    EXPECT_EQ(bytes.substr(104 + 186, 32), c.uid != 0 || c.flowed ? c.reserved : reserved("")) << c.what;
    EXPECT_EQ(bytes.substr(104 + 218 + 186, 32), reserved("")) << c.what;
    RemoveEntry(dir_, "Work");
  }

  // Set in memory, written, read in a fresh load.
  DestroyAllTocs();
  MakeMailbox("Work", "WORK.MBX", first + second);
  Toc* toc = Work();
  ASSERT_NE(toc, nullptr);
  ASSERT_EQ(toc->summaries.size(), 2u);
  toc->summaries[0]->serverUid = 5;
  toc->summaries[1]->serverUid = 0x80000001u;
  ASSERT_EQ(WriteToc(toc, false), 1);
  DestroyAllTocs();
  toc = Work();
  ASSERT_NE(toc, nullptr);
  ASSERT_EQ(toc->summaries.size(), 2u);
  EXPECT_EQ(toc->summaries[0]->serverUid, 5u);
  EXPECT_EQ(toc->summaries[1]->serverUid, 0x80000001u);

  // A rebuild (the table is damaged: it counts a record it lacks) keeps it
  // for the messages still in their places.
  DestroyAllTocs();
  ui().alerts.clear();
  std::string bytes = ReadFile("WORK.toc");
  bytes[102] = 3;
  WriteFile("WORK.toc", bytes);
  Touch("WORK.MBX", 1000);
  Touch("WORK.toc", 2000);
  ui().answers = {2, 1};
  Toc* rebuilt = Work();
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(rebuilt->summaries.size(), 2u);
  EXPECT_EQ(rebuilt->summaries[0]->serverUid, 5u);
  EXPECT_EQ(rebuilt->summaries[1]->serverUid, 0x80000001u);

  // A compaction moves the bytes, not the link to the server.
  ASSERT_EQ(TransferMessages(rebuilt, kTransferMove, rebuilt->summaries[0], dir_, "-> &In"), 1);
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_FALSE(in->summaries.empty());
  EXPECT_EQ(in->summaries.back()->serverUid, 0u);
  ASSERT_EQ(CompactMailbox(rebuilt), kCompactDone);
  DestroyAllTocs();
  Toc* compacted = Work();
  ASSERT_NE(compacted, nullptr);
  ASSERT_EQ(compacted->summaries.size(), 1u);
  EXPECT_EQ(compacted->summaries[0]->offset, 0);
  EXPECT_EQ(compacted->summaries[0]->serverUid, 0x80000001u);
}

TEST_F(TocTest, EmptyMailboxGivesBareHeader) {
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  std::string bytes = ReadFile("IN.toc");
  ASSERT_EQ(bytes.size(), 104u);
  // The length is given so that the zero after the version is compared too; without it the string
  // would end before that zero.
  EXPECT_EQ(bytes.substr(0, 7), std::string("1.0a15\0", 7));
  EXPECT_EQ(bytes.substr(8, 3), "In\0"s.substr(0, 3));
  EXPECT_EQ(bytes[102], 0);
  EXPECT_EQ(in->kind, kMailboxIn);
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(TocTest, MissingTocIsBuiltSilently) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "one") + Message("b@x", "two"));
  Toc* toc = Work();
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(toc->summaries.size(), 2u);
  EXPECT_TRUE(ui().alerts.empty());
  // The build writes its table to disk at once, with one record for each of the two messages, and
  // does not wait for a later save.
  EXPECT_EQ(ReadFile("WORK.toc").size(), 104u + 2 * 218u);
}

// Indexing asks for the time zone once per build: a zone changed between
// two builds still decides the second one's dates and their texts.
TEST_F(TocTest, EachBuildReadsDatesInTheZoneOfItsTime) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "one"));  // separator 10:00:00, no Date: line
  struct Case {
    const char* zone;
    int32_t date;
  };
  const Case cases[] = {{"UTC", Utc(1994, 3, 1, 10, 0, 0)},
                        {"EST5EDT", Utc(1994, 3, 1, 15, 0, 0)},
                        {"UTC", Utc(1994, 3, 1, 10, 0, 0)}};
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    DestroyAllTocs();
    unlink(PathOf("WORK.toc").c_str());
    Toc* toc = Work();
    ASSERT_NE(toc, nullptr);
    ASSERT_EQ(toc->summaries.size(), 1u);
    EXPECT_EQ(toc->summaries[0]->date, c.date) << c.zone;
    EXPECT_STREQ(toc->summaries[0]->DateText(), "10:00 AM 3/1/1994") << c.zone;
  }
}

// Damaged TOCs ask kTextMailboxHasADamagedTable, rebuild, keep the statuses of unchanged messages and report kTextOfTheSummariesInThe.
TEST_F(TocTest, DamagedTocsAreRebuilt) {
  std::string first = Message("a@x", "one");
  std::string second = Message("b@x", "two");
  auto l1 = static_cast<int32_t>(first.size()), l2 = static_cast<int32_t>(second.size());
  std::string good1 = RecordBytes(0, l1, 0, kStatusReplied, 0, 3, "", "a@x", "one");
  std::string good2 = RecordBytes(l1, l2, 0, kStatusRead, 0, 3, "", "b@x", "two");
  std::string badLf = RecordBytes(l1, l2, 0, kStatusRead, 0, 3, "", "b\n@x", "two");
  // The number kept is how many statuses come through. A bad record costs just itself, so a length
  // 5000 past the end leaves 1 of 2, while a wrong version or count leaves both. A file that ends
  // inside the header or inside a counted record gives 0, even if its first record is whole. Two
  // lengths of 0x60000000 add up to 3221225472, more than the 2147483647 of a signed 32-bit
  // number, and neither fits its message, so they give 0 as well.
  struct Case {
    const char* what;
    std::string toc;
    int kept;
  } cases[] = {
      {"short header", HeaderBytes("Work", 3, 0, 0, 2).substr(0, 50), 0},
      {"truncated record", HeaderBytes("Work", 3, 0, 0, 2) + good1 + good2.substr(0, 100), 0},
      {"wrong version", HeaderBytes("Work", 3, 0, 0, 2, "1.0a14") + good1 + good2, 2},
      {"count larger than the records", HeaderBytes("Work", 3, 0, 0, 3) + good1 + good2, 2},
      {"an extra record", HeaderBytes("Work", 3, 0, 0, 1) + good1 + good2, 2},
      {"record past the file's end",
       HeaderBytes("Work", 3, 0, 0, 2) + good1 + RecordBytes(l1, l2 + 5000, 0, kStatusRead, 0, 3, "", "b", "t"), 1},
      {"negative offset", HeaderBytes("Work", 3, 0, 0, 2) + good1 + RecordBytes(-1, 5, 0, 1, 0, 3, "", "", ""), 1},
      {"line feed in a string", HeaderBytes("Work", 3, 0, 0, 2) + good1 + badLf, 1},
      // Lengths whose sum passes what the space counts can hold.
      {"lengths past 2 GB together",
       HeaderBytes("Work", 3, 0, 0, 2) + RecordBytes(0, 0x60000000, 0, kStatusReplied, 0, 3, "", "a@x", "one") +
           RecordBytes(l1, 0x60000000, 0, kStatusRead, 0, 3, "", "b@x", "two"),
       0},
  };
  for (const auto& c : cases) {
    DestroyAllTocs();
    ui().alerts.clear();
    MakeMailbox("Work", "WORK.MBX", first + second);
    WriteFile("WORK.toc", c.toc);
    Touch("WORK.MBX", 1000);
    Touch("WORK.toc", 2000);
    ui().answers = {2, 1};
    Toc* toc = Work();
    ASSERT_NE(toc, nullptr) << c.what;
    ASSERT_EQ(ui().alerts.size(), 2u) << c.what;
    EXPECT_EQ(ui().alerts[0].text, "Mailbox Work has a damaged table of contents.  Shall I build a new one for you?")
        << c.what;
    ASSERT_EQ(toc->summaries.size(), 2u) << c.what;
    // The two records carry different statuses, and a summary made from the mailbox alone starts
    // with neither of them here. Each match therefore proves that the old record was used for that
    // very message.
    int kept = (toc->summaries[0]->status == kStatusReplied) + (toc->summaries[1]->status == kStatusRead);
    EXPECT_EQ(kept, c.kept) << c.what;
    // Whatever the damage was, the file on disk ends as a header and two full records, not just
    // the table in memory.
    EXPECT_EQ(ReadFile("WORK.toc").size(), 104u + 2 * 218u) << c.what;
    RemoveEntry(dir_, "Work");
  }
}

TEST_F(TocTest, DeclinedRebuildLeavesTheMailboxUnusable) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "one"));
  WriteFile("WORK.toc", "junk");
  // Four bytes cannot hold a header, so the load asks. After a refusal the bad file has to stay as
  // it was, and no half-loaded TOC may remain open for a later find to return.
  ui().answers = {1};
  EXPECT_EQ(Work(), nullptr);
  EXPECT_EQ(ReadFile("WORK.toc"), "junk");
  EXPECT_TRUE(OpenTocs.size() == 0u || FindLoadedToc(PathOf("WORK.toc")) == nullptr);
}

TEST_F(TocTest, MailboxNewerThanTocAsks) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "one"));
  ASSERT_NE(Work(), nullptr);
  SetStatus(OpenTocs.back()->summaries[0], kStatusReplied);
  ASSERT_EQ(WriteToc(OpenTocs.back(), false), 1);
  DestroyAllTocs();
  WriteFile("WORK.MBX", Message("a@x", "one") + Message("b@x", "appended"));
  Touch("WORK.toc", 1000);
  Touch("WORK.MBX", 2000);

  ui().answers = {2};  // Use Old
  Toc* toc = Work();
  ASSERT_NE(toc, nullptr);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("has been changed since"), std::string::npos);
  EXPECT_EQ(toc->summaries.size(), 1u);
  EXPECT_GT(toc->wastedSpace, 0);
  DestroyAllTocs();
  ui().alerts.clear();
  EXPECT_NE(Work(), nullptr);  // the TOC is the newer file now: no question
  EXPECT_TRUE(ui().alerts.empty());
  DestroyAllTocs();

  // A TOC that records no mailbox size: the file times decide.
  std::string oldToc = ReadFile("WORK.toc");
  WriteFile("WORK.toc", oldToc.replace(70, 12, 12, '\0'));
  Touch("WORK.toc", 1000);
  Touch("WORK.MBX", 2000);
  ui().answers = {3, 1};  // Create New, then the kTextOfTheSummariesInThe report
  toc = Work();
  ASSERT_NE(toc, nullptr);
  ASSERT_EQ(ui().alerts.size(), 2u);
  EXPECT_EQ(ui().alerts[1].text, "1 of the 1 summaries in the old table of contents used; 1 new summaries were created.");
  ASSERT_EQ(toc->summaries.size(), 2u);
  EXPECT_EQ(toc->summaries[0]->status, kStatusReplied);
  EXPECT_STREQ(toc->summaries[1]->Subject(), "appended");
}

TEST_F(TocTest, AppendIndexAndRecordInPlace) {
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  Summary* s = AppendMessage(in, "From: a@x\nSubject: hi\n\nFrom x Tue Mar 15 10:05:02 1994\nlast", Utc(1994, 3, 15, 9, 0, 0));
  ASSERT_NE(s, nullptr);
  std::string expected = "From ???@??? Tue Mar 15 09:00:00 1994\r\nFrom: a@x\r\nSubject: hi\r\n\r\n"
                         ">From x Tue Mar 15 10:05:02 1994\r\nlast\r\n";
  EXPECT_EQ(ReadFile("IN.MBX"), expected);
  EXPECT_EQ(s->length, static_cast<int32_t>(expected.size()));
  EXPECT_STREQ(s->Subject(), "hi");
  EXPECT_TRUE(in->dirty);
  bool ok = false;
  EXPECT_EQ(ReadMessageBytes(s, &ok), expected);
  EXPECT_TRUE(ok);
  ASSERT_EQ(WriteSummaryRecords(in, 0), 1);
  std::string toc = ReadFile("IN.toc");
  ASSERT_EQ(toc.size(), 104u + 218u);
  EXPECT_EQ(toc[102], 1);
  EXPECT_EQ(toc.substr(104 + 114, 3), "hi\0"s.substr(0, 3));

  // A writer that appends by itself and asks for the index.
  std::string more = Message("c@x", "third");
  int32_t offset = static_cast<int32_t>(expected.size());
  WriteFile("IN.MBX", expected + more);
  Summary* t = IndexMessageAt(in, offset);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->offset, offset);
  EXPECT_EQ(t->length, static_cast<int32_t>(more.size()));
  EXPECT_EQ(in->summaries.size(), 2u);
}

TEST_F(TocTest, ReplaceMessageTextWastesTheOldBytes) {
  Toc* out = SystemMailbox(kMailboxOut);
  ASSERT_NE(out, nullptr);
  Summary* s = AppendMessage(out, "To: a@x\r\nSubject: v1\r\n\r\nbody\r\n", 1000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->status, kStatusSendable);
  int32_t oldLength = s->length;
  ASSERT_EQ(ReplaceMessageText(out, s, "To: a@x\r\nSubject: v2\r\n\r\nlonger body\r\n", 2000), 1);
  // The first text began at 0, so the new one, written behind it, begins at the old length. The
  // summary is moved to the new text, and the old bytes stay in the file as waste until
  // compaction.
  EXPECT_EQ(s->offset, oldLength);
  EXPECT_EQ(out->wastedSpace, oldLength);
  EXPECT_EQ(out->needsCompaction, 1);
  EXPECT_NE(ReadMessageBytes(s).find("longer body"), std::string::npos);
}

TEST_F(TocTest, SpaceCountersFollowAddAndRemove) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "one") + Message("b@x", "two"));
  Toc* toc = Work();
  ASSERT_NE(toc, nullptr);
  int32_t total = toc->totalSpace;
  int32_t length = toc->summaries[0]->length;
  DestroySummary(toc, toc->summaries[0]);
  // Destroying a summary does not shorten the mailbox. Its length passes from used to wasted
  // space, and the sum of the two remains the total.
  EXPECT_EQ(toc->totalSpace, total);
  EXPECT_EQ(toc->usedSpace, total - length);
  EXPECT_EQ(toc->wastedSpace, length);
  EXPECT_EQ(toc->count, 1);
  Summary stranger;
  RemoveSummary(toc, &stranger);  // not in the list: nothing changes
  EXPECT_EQ(toc->count, 1);
}

TEST_F(TocTest, SetterMarksDirtyOnlyOnChange) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "one"));
  Toc* toc = Work();
  ASSERT_NE(toc, nullptr);
  EXPECT_FALSE(toc->dirty);
  SetSubject(toc->summaries[0], "one");
  EXPECT_FALSE(toc->dirty);
  SetSubject(toc->summaries[0], std::string(100, 'z').c_str());
  EXPECT_TRUE(toc->dirty);
  EXPECT_EQ(strlen(toc->summaries[0]->Subject()), 63u);
  SetPriorityFromText(toc->summaries[0], "7");
  EXPECT_EQ(toc->summaries[0]->priority, 3);
}

// The priority's value is read as strtol reads it, the single digit of
// nearly every message without it: a table through both.
TEST(PriorityFromTextTest, ReadsWhatStrtolReads) {
  const char* const texts[] = {"1", " 2", "  5 (Lowest)", "3", "0", "6", "9", "12", "05", " 1x", "\t2", " \t4", "+2",
                               "-1", "", " ", "x1", "4\r", "2 ", " 10", "1\n", "00000000000000000000001",
                               "99999999999999999999"};
  for (const char* text : texts) {
    long read = strtol(text, nullptr, 10);
    int expected = read >= kPriorityHighest && read <= kPriorityLowest ? static_cast<int>(read) : kPriorityNormal;
    Summary summary;
    summary.priority = 0;
    SetPriorityFromText(&summary, text);
    EXPECT_EQ(summary.priority, expected) << '"' << text << '"';
  }
}

TEST_F(TocTest, FindMailboxFailures) {
  // Two failures with their own messages: a name without an entry, and an entry whose file is
  // missing. The alerts are not cleared in between, so the second message is at index 1.
  EXPECT_EQ(FindMailbox(dir_, "Nowhere", false), nullptr);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Could not get mapping for mailbox Nowhere.");
  AddEntry(dir_, "Ghost", kEntryMailbox, true, "GHOST.MBX");
  EXPECT_EQ(FindMailbox(dir_, "Ghost", false), nullptr);
  EXPECT_EQ(ui().alerts[1].text, "The mailbox file '" + PathOf("GHOST.MBX") + "' does not exist.");
}

TEST_F(TocTest, FilesMatchedWithoutLetterCase) {
  WriteFile("work.mbx", Message("a@x", "one"));
  AddEntry(dir_, "Work", kEntryMailbox, true, "WORK.MBX");
  Toc* toc = Work();
  ASSERT_NE(toc, nullptr);
  // The path has the spelling found on disk, not the one in the entry, so on a system that tells
  // letter case apart later reads and writes still reach the same file.
  EXPECT_EQ(toc->mailboxPath, PathOf("work.mbx"));
  EXPECT_EQ(FindMailbox(dir_, "Work", true), toc);
}

TEST_F(TocTest, HeaderOnlyThenFullLoad) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "one") + Message("b@x", "two"));
  ASSERT_NE(Work(), nullptr);
  DestroyAllTocs();
  Toc* header = FindMailbox(dir_, "Work", true);
  ASSERT_NE(header, nullptr);
  // After a header load count comes from the file while the list is empty, so count and
  // summaries.size() agree only once the full load is done.
  EXPECT_EQ(header->count, 2);
  EXPECT_TRUE(header->summaries.empty());
  // The full load fills the TOC that is already open, so a pointer taken at the header stage
  // remains good.
  EXPECT_EQ(FindMailbox(dir_, "Work", false), header);
  EXPECT_EQ(header->summaries.size(), 2u);
}

TEST_F(TocTest, SubfolderMailboxNamedInIsAUserMailbox) {
  ASSERT_EQ(mkdir(PathOf("SUB.FOL").c_str(), 0755), 0);
  AddEntry(dir_, "Sub", kEntryFolder, true, "SUB.FOL");
  std::string sub = PathOf("SUB.FOL/");
  WriteWholeFile(sub + "IN.MBX", Separator(1994, 3, 1) + "To: x@y\r\nFrom: a@b\r\n\r\n");
  RebuildDescription(sub);
  Toc* toc = FindMailbox(sub, "In", false);
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(toc->kind, kMailboxUser);
  EXPECT_STREQ(toc->summaries[0]->Sender(), "a@b");
}

// A mailbox whose TOC this program wrote (recording the file's size), then
// the file as a crash, a transfer or another program left it.
TEST_F(TocTest, ChangesAreJudgedByTheRecordedSize) {
  const std::string one = Message("a@x", "one"), two = Message("b@x", "two");
  const std::string base = one + two;
  const std::string cut = Separator(1994, 3, 2) + "From: c@x\r\nSubject: cut\r\n\r\nhalf a li";
  struct Case {
    const char* what;
    std::string mailbox;
    bool sizeRecorded;
    bool mailboxNewer;
    bool asked;  // answered Use Old unless the case says otherwise
    std::vector<std::string> subjects;
    std::string mailboxAfter;
    std::vector<int> answers = {2};
  } cases[] = {
      {"same size, newer file (an undone write)", base, true, true, false, {"one", "two"}, base},
      {"no size recorded, newer file", base, false, true, true, {"one", "two"}, base},
      {"no size recorded, older file", base, false, false, false, {"one", "two"}, base},
      {"grew by whole messages", base + Message("c@x", "three") + Message("d@x", "four"), true, false, true,
       {"one", "two"}, base + Message("c@x", "three") + Message("d@x", "four")},
      // Into its last message: a damaged TOC, rebuilt (what is left of the
      // separator line is text of the first message).
      {"shrank", one + two.substr(0, 20), true, false, true, {"one"}, one + two.substr(0, 20), {2, 1}},
      {"grew by a cut text", base + cut, true, false, false, {"one", "two", "(cut short) cut"}, base + cut + "\r\n"},
      // Whole as far as anyone can tell: the user decides.
      {"grew by a message ending with its line", base + Message("c@x", "three"), true, false, true, {"one", "two"},
       base + Message("c@x", "three")},
      {"grew by a piece of a separator line", base + "From ???@??? Mon Ma", true, true, false, {"one", "two"}, base},
  };
  for (const Case& c : cases) {
    DestroyAllTocs();
    ui().alerts.clear();
    unlink(PathOf("WORK.toc").c_str());
    MakeMailbox("Work", "WORK.MBX", base);
    ASSERT_NE(Work(), nullptr) << c.what;
    DestroyAllTocs();
    std::string toc = ReadFile("WORK.toc");
    ASSERT_EQ(toc.substr(70, 12), SizeRecord(base.size())) << c.what;
    if (!c.sizeRecorded) WriteFile("WORK.toc", toc.replace(70, 12, 12, '\0'));
    WriteFile("WORK.MBX", c.mailbox);
    Touch("WORK.MBX", c.mailboxNewer ? 2000 : 1000);
    Touch("WORK.toc", c.mailboxNewer ? 1000 : 2000);
    ui().answers = c.answers;
    Toc* loaded = Work();
    ASSERT_NE(loaded, nullptr) << c.what;
    EXPECT_EQ(ui().alerts.size(), c.asked ? c.answers.size() : 0u) << c.what;
    std::vector<std::string> subjects;
    for (const Summary* s : loaded->summaries) subjects.push_back(s->Subject());
    EXPECT_EQ(subjects, c.subjects) << c.what;
    bool cutShort = loaded->summaries.size() > 2 && (loaded->summaries.back()->options & kOptionCutShort);
    EXPECT_EQ(cutShort, c.subjects.back().rfind("(cut short)", 0) == 0) << c.what;
    EXPECT_EQ(ReadFile("WORK.MBX"), c.mailboxAfter) << c.what;
    EXPECT_EQ(loaded->totalSpace, static_cast<int32_t>(c.mailboxAfter.size())) << c.what;
    // Loaded once, the TOC describes the file: no question the next time.
    DestroyAllTocs();
    ui().alerts.clear();
    Touch("WORK.MBX", 3000);
    EXPECT_NE(Work(), nullptr) << c.what;
    EXPECT_EQ(ui().alerts.size(), c.sizeRecorded || c.asked ? 0u : 1u) << c.what;
    RemoveEntry(dir_, "Work");
  }
}

// With a message moved out from the end, the size alone would not see its
// bytes overwritten: what follows the last known message must be a separator.
TEST_F(TocTest, OtherBytesWhereAMessageWasMovedOutAreAChange) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "a") + Message("a@x", "b"));
  Toc* work = Work();
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(TransferMessages(work, kTransferMove, work->summaries[1], dir_, "-> &Trash"), 1);
  // The first message starts at 0, so its length is also the place where the moved message began.
  // Those bytes are still in the file and begin with a separator line.
  int32_t gap = work->summaries[0]->length;
  DestroyAllTocs();
  std::string mailbox = ReadFile("WORK.MBX");
  Touch("WORK.MBX", 3000);
  Touch("WORK.toc", 1000);
  ASSERT_NE(Work(), nullptr);  // newer, same size, same bytes: unchanged
  EXPECT_TRUE(ui().alerts.empty());
  DestroyAllTocs();

  // Five bytes replace five, so the size still agrees with the record. Just the look at what
  // follows the last known message can find this change.
  WriteFile("WORK.MBX", mailbox.replace(static_cast<size_t>(gap), 5, "Xrom "));
  ui().answers = {2};
  ASSERT_NE(Work(), nullptr);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("has been changed since"), std::string::npos);
}

// A fetch killed after writing a record but before the header that counts it.
TEST_F(TocTest, RecordsPastTheCountAreNotDamage) {
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(AppendMessage(in, "Subject: kept\r\n\r\n1\r\n", 1000), nullptr);
  ASSERT_EQ(WriteSummaryRecords(in, 0), 1);
  std::string header = ReadFile("IN.toc").substr(0, 104);
  Summary* uncounted = AppendMessage(in, "Subject: uncounted\r\n\r\n2\r\n", 2000);
  ASSERT_NE(uncounted, nullptr);
  ASSERT_EQ(WriteSummaryRecords(in, 1), 1);
  std::string written = ReadFile("IN.toc");
  DestroyAllTocs();
  WriteFile("IN.toc", header + written.substr(104, 218 + 100));  // the second record cut short too

  // Not damaged: the uncounted message is new text past the recorded size,
  // whole as far as anyone can tell, so the user decides (Use Old).
  ui().answers = {2};
  in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("has been changed since"), std::string::npos);
  ASSERT_EQ(in->summaries.size(), 1u);
  EXPECT_STREQ(in->summaries[0]->Subject(), "kept");
}

// Messages moved out leave their bytes until compaction; a rebuild of a
// readable TOC knows them for deleted.
TEST_F(TocTest, ARebuildDoesNotReviveMessagesMovedOut) {
  MakeMailbox("Work", "WORK.MBX", Message("a@x", "a") + Message("a@x", "b") + Message("a@x", "c"));
  Toc* work = Work();
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(TransferMessages(work, kTransferMove, work->summaries[1], dir_, "-> &Trash"), 1);
  int32_t moved = work->wastedSpace;
  ASSERT_GT(moved, 0);
  DestroyAllTocs();
  std::string cut = Separator(1994, 3, 9) + "Subject: e\r\n\r\ncut in the mid";
  WriteFile("WORK.MBX", ReadFile("WORK.MBX") + Message("a@x", "d") + cut);

  ui().answers = {3, 1};  // Create New, then the report
  work = Work();
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(ui().alerts.size(), 2u);
  std::vector<std::string> subjects;
  for (const Summary* s : work->summaries) subjects.push_back(s->Subject());
  EXPECT_EQ(subjects, (std::vector<std::string>{"a", "c", "d", "(cut short) e"}));
  EXPECT_EQ(work->wastedSpace, moved);
  EXPECT_EQ(work->needsCompaction, 1);
  Toc* trash = SystemMailbox(kMailboxTrash);
  ASSERT_EQ(trash->summaries.size(), 1u);
  EXPECT_STREQ(trash->summaries[0]->Subject(), "b");
}

// The start of a fetch: the In mailbox cut back to what its TOC counts.
TEST_F(TocTest, CutBackToKnownEndRemovesWhatAnInterruptedWriteLeft) {
  const std::string base = Message("a@x", "one") + Message("b@x", "two");
  const std::string cutLine = "the line the write stopped in";
  const std::string partial = Separator(1994, 3, 2) + "Subject: cut\r\n\r\nwhole line\r\n" + cutLine;
  struct Case {
    const char* what;
    bool tocFirst;         // the TOC was written before the partial message came
    std::string mailbox;
    std::string mailboxAfter;
    std::vector<std::string> subjects;
    int64_t cutBytes;
  } cases[] = {
      {"nothing past the known end", true, base, base, {"one", "two"}, 0},
      // Loading showed it cut short, its cut line closed.
      {"a message cut short", true, base + partial, base, {"one", "two"}, static_cast<int64_t>(partial.size()) + 2},
      // Loading cut it already: it was no message.
      {"a piece of a separator line", true, base + "From ???@", base, {"one", "two"}, 0},
      {"no TOC: the cut line goes", false, base + partial,
       base + partial.substr(0, partial.size() - cutLine.size()), {"one", "two", "cut"},
       static_cast<int64_t>(cutLine.size())},
      {"no TOC, the separator line only", false, base + Separator(1994, 3, 3) + "Subj", base, {"one", "two"},
       static_cast<int64_t>(Separator(1994, 3, 3).size()) + 4},
  };
  SetSettingNumber(kSettingLogLevel, kLogToc);
  LogOpen();
  for (const Case& c : cases) {
    DestroyAllTocs();
    unlink(PathOf("IN.toc").c_str());
    WriteFile("IN.MBX", c.tocFirst ? base : c.mailbox);
    ASSERT_NE(SystemMailbox(kMailboxIn), nullptr) << c.what;
    if (c.tocFirst) {
      DestroyAllTocs();
      WriteFile("IN.MBX", c.mailbox);
    }
    Toc* in = SystemMailbox(kMailboxIn);
    ASSERT_NE(in, nullptr) << c.what;
    EXPECT_EQ(CutBackToKnownEnd(in), c.cutBytes) << c.what;
    EXPECT_EQ(ReadFile("IN.MBX"), c.mailboxAfter) << c.what;
    std::vector<std::string> subjects;
    for (const Summary* s : in->summaries) subjects.push_back(s->Subject());
    EXPECT_EQ(subjects, c.subjects) << c.what;
    EXPECT_EQ(in->totalSpace, static_cast<int32_t>(c.mailboxAfter.size())) << c.what;
    EXPECT_EQ(in->wastedSpace, 0) << c.what;
    // What the TOC file says agrees: loading it again asks nothing.
    DestroyAllTocs();
    EXPECT_NE(SystemMailbox(kMailboxIn), nullptr) << c.what;
    EXPECT_TRUE(ui().alerts.empty()) << c.what;
  }
  LogClose();
  std::string log = ReadFile("vantor.log");
  EXPECT_NE(log.find("bytes left by an interrupted write, beginning: From ???@??? Mon Mar 02 10:00:00 1994"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("bytes left by an interrupted write, beginning: " + cutLine), std::string::npos) << log;
}

}  // namespace
