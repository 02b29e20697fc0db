// The texts the Nicknames window and Make Nickname build.
#include <gtest/gtest.h>

#include "nickname/nickname_edits.h"

namespace {

// Outer blanks of the field go first. A field that then ends in a comma gets just a space before
// the new names, others get ", ", and empty names are skipped.
TEST(NicknameEditsTest, AppendNames) {
  struct Case {
    const char* field;
    std::vector<std::string> names;
    const char* expected;
  } cases[] = {
      {"", {"a"}, "a"},
      {"  \t", {"a", "b"}, "a, b"},
      {"x@y,", {"a", "b", "c"}, "x@y, a, b, c"},
      {" x@y ,, ", {"a"}, "x@y ,, a"},
      {"x@y", {"", "a"}, "x@y, a"},
      {"x@y", {}, "x@y"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppendNames(c.field, c.names), c.expected) << c.field;
}

// Only commas outside quotes and parentheses end a line. A trailing comma leaves an empty last
// line, hence the final CR LF.
TEST(NicknameEditsTest, AddressLines) {
  struct Case {
    const char* list;
    const char* lines;
  } cases[] = {
      {"a@x", "a@x"},
      {"a@x, b@x,c@x", "a@x\r\nb@x\r\nc@x"},
      {"a@x,\r\n  b@x", "a@x\r\nb@x"},
      {"a@x (Doe, John), b@x", "a@x (Doe, John)\r\nb@x"},
      {"\"Doe, John\" <j@x>, b@x", "\"Doe, John\" <j@x>\r\nb@x"},
      {"a@x,", "a@x\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressLines(c.list), c.lines) << c.list;
}

}  // namespace
