#include "store/object_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "store/summary.h"

namespace {

// Summaries made while blocks live share blocks with their neighbours; each
// must keep its own values whatever is deleted around it, and summaries made
// on the heap before or after mix freely with them. Under AddressSanitizer a
// slot that overlaps another or is used after delete fails the run.
TEST(ObjectBlocksTest, SummariesKeepTheirValuesAcrossBlocks) {
  Summary* before = new Summary;  // from the heap, deleted among block summaries
  before->offset = -1;
  std::vector<Summary*> made;
  {
    ObjectBlocks blocks(sizeof(Summary), 100);  // 1000 summaries: ten blocks
    for (int i = 0; i < 1000; ++i) {
      auto* summary = new Summary;
      summary->offset = i;
      SetSubject(summary, ("title " + std::to_string(i) + std::string(40, 'x')).c_str());  // heap memory of its own
      made.push_back(summary);
    }
    {
      ObjectBlocks inner(sizeof(Summary), 3);
      made.push_back(new Summary);
      made.back()->offset = 1000;
    }
    made.push_back(new Summary);  // the outer blocks again
    made.back()->offset = 1001;
    delete before;
  }
  for (size_t i = 0; i < made.size(); i += 2) {
    delete made[i];
    made[i] = nullptr;
  }
  for (size_t i = 1; i < made.size(); i += 2) {
    ASSERT_EQ(made[i]->offset, static_cast<int32_t>(i));
    if (i < 1000) {
      EXPECT_EQ(made[i]->Subject(), "title " + std::to_string(i) + std::string(40, 'x'));
    }
    delete made[i];
  }
  Summary* after = new Summary;  // no blocks live: the heap
  after->offset = 7;
  EXPECT_EQ(after->offset, 7);
  delete after;
}

// With room for texts, a summary's texts lie beside it in its block; texts
// set again, of a summary made elsewhere (the heap, the stack) or of a block
// no longer current, go to the heap. Every summary keeps its own texts
// whatever is deleted or set around it.
TEST(ObjectBlocksTest, TextsLiveBesideTheirSummaries) {
  auto texts = [](int i) {
    return std::tuple{std::string(static_cast<size_t>(i % 32), 'd'), "sender " + std::to_string(i),
                      std::string(static_cast<size_t>(i % 64), static_cast<char>('a' + i % 26))};
  };
  Summary* before = new Summary;
  std::vector<Summary*> made;
  {
    ObjectBlocks blocks(sizeof(Summary), 10, kSummaryTextsRoom);  // 25 summaries: three blocks
    for (int i = 0; i < 25; ++i) {
      auto* summary = new Summary;
      auto [date, sender, subject] = texts(i);
      summary->AssignTexts(date, sender, subject);
      made.push_back(summary);
    }
    // The last summary made, as one being parsed: its texts set again and
    // again take the same room.
    const char* room = made[24]->DateText();
    SetSubject(made[24], std::string(63, 'z').c_str());
    SetSender(made[24], "s");
    SetSubject(made[24], "subject 24");
    EXPECT_EQ(made[24]->DateText(), room);
    EXPECT_EQ(made[24]->DateText(), std::get<0>(texts(24)));
    EXPECT_STREQ(made[24]->Sender(), "s");
    EXPECT_STREQ(made[24]->Subject(), "subject 24");
    EXPECT_EQ(ObjectBlocks::AllocateBytes(made[24], 8) != nullptr, true);  // the current block
    EXPECT_EQ(ObjectBlocks::AllocateBytes(made[0], 8), nullptr);            // a block filled before
    EXPECT_EQ(ObjectBlocks::AllocateBytes(before, 8), nullptr);             // the heap
    Summary onStack;
    EXPECT_EQ(ObjectBlocks::AllocateBytes(&onStack, 8), nullptr);
    SetSubject(&onStack, "on the stack");
    SetSubject(made[3], "set again");  // in its block still
    EXPECT_STREQ(onStack.Subject(), "on the stack");
  }
  SetSubject(made[5], std::string(70, 'x').c_str());  // no block current: the heap, cut to 63
  Summary copy = *made[7];
  SetSender(made[7], "changed");
  delete before;
  for (size_t i = 0; i < made.size(); i += 2) {
    delete made[i];
    made[i] = nullptr;
  }
  for (size_t i = 1; i < made.size(); i += 2) {
    auto [date, sender, subject] = texts(static_cast<int>(i));
    if (i == 3) subject = "set again";
    if (i == 5) subject = std::string(63, 'x');
    if (i == 7) sender = "changed";
    EXPECT_EQ(made[i]->DateText(), date) << i;
    EXPECT_EQ(made[i]->Sender(), sender) << i;
    EXPECT_EQ(made[i]->Subject(), subject) << i;
    delete made[i];
  }
  EXPECT_EQ(copy.Sender(), std::get<1>(texts(7)));
}

// The setters cut as the TOC fields did (63, 63 and 31 bytes, never inside
// a UTF-8 character) and take a summary's own texts as their value.
TEST(ObjectBlocksTest, SummaryTextSettersCutAndTakeTheirOwnTexts) {
  Summary summary;
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "\xC3\xBC";  // 80 bytes of two-byte characters
  SetSender(&summary, umlauts.c_str());
  SetSubject(&summary, (std::string(62, 'j') + "\xC3\xBC").c_str());
  SetDateText(&summary, "10:00 AM 3/15/1994 +0100 abcdefgh");
  EXPECT_EQ(summary.Sender(), umlauts.substr(0, 62));
  EXPECT_EQ(summary.Subject(), std::string(62, 'j'));
  EXPECT_EQ(summary.DateText(), std::string("10:00 AM 3/15/1994 +0100 abcdef"));
  SetSubject(&summary, summary.Sender());
  SetSender(&summary, summary.DateText());
  EXPECT_EQ(summary.Subject(), umlauts.substr(0, 62));
  EXPECT_STREQ(summary.Sender(), "10:00 AM 3/15/1994 +0100 abcdef");
  SetDateText(&summary, nullptr);
  SetSender(&summary, "");
  SetSubject(&summary, nullptr);
  EXPECT_STREQ(summary.DateText(), "");
  EXPECT_STREQ(summary.Sender(), "");
  EXPECT_STREQ(summary.Subject(), "");
}

}  // namespace
