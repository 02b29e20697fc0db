#include "store/object_blocks.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
