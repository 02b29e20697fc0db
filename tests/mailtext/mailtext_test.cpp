/*
 * Checks letter-case-blind ordering and blank trimming, including byte strings that hold NULs or
 * bytes above 127.
 */
#include <gtest/gtest.h>

#include <string>

#include "mailtext/letter_case.h"
#include "mailtext/trim.h"

namespace {

// Reduces a comparison to -1, 0 or 1, since only its direction is checked: 32 gives 1 - 0 = 1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(LetterCaseTest, CompareNoCaseFoldsOnlyAsciiLetters) {
  struct Case {
    std::string a, b;
    int order;
  } const cases[] = {
      {"bob", "BOB", 0},
      {"Adam", "bob", -1},
      {"bob", "BOBBY", -1},  // a prefix sorts first
      {"zoe", "Zoe", 0},
      {"a[", "A{", -1},  // "[" and "{" are not a letter pair
      {"caf\xc3\xa9", "CAF\xc3\x89", 1},  // bytes above 127 are compared as they are
      {std::string("a\0b", 3), std::string("A\0B", 3), 0},
      {std::string("a\0b", 3), "a", 1},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.order) << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign; an equal pair stays 0.
    EXPECT_EQ(Sign(CompareNoCase(c.b, c.a)), -c.order) << c.b << " / " << c.a;
  }
}

TEST(TrimTest, LeadingBlanksAndCopies) {
  EXPECT_EQ(SkipLeadingBlanks(nullptr), "");
  EXPECT_EQ(SkipLeadingBlanks(" \t\r\n\v\fme@x.org (Me) "), "me@x.org (Me) ");
  EXPECT_EQ(SkipLeadingBlanks("\t\t"), "");
  EXPECT_EQ(TrimmedCopy("\r\n  Subject text \t"), "Subject text");
  // The length 5 keeps what follows the NUL; dropping a blank at each end leaves 3 bytes.
  EXPECT_EQ(TrimmedCopy(std::string_view(" a\0b ", 5)), std::string("a\0b", 3));  // NUL is no blank
}

}  // namespace
