/*
 * Checks how text is rewrapped for saving and how a save-as file is written piece by piece. The
 * table test calls UnwrapParagraphs on plain strings; the fixture tests go through SaveAsCreate,
 * SaveAsWrite and SaveAsClose, in that order, and read the file back. These calls take no handle,
 * so they share one open file, and SaveAsActive tells whether there is one. The
 * kSwitchGuessParagraphs setting decides whether SaveAsWrite rewraps.
 */
#include <gtest/gtest.h>

#include "app/settings.h"
#include "message/save_as.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

// Sixty characters is well over the 40 that make a line long, so a break after these is joined
// unless another rule keeps it.
const std::string kLong60a(60, 'a');
const std::string kLong60b(60, 'b');

TEST(UnwrapParagraphsTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"two long lines join", kLong60a + "\r\n" + kLong60b + "\r\n", kLong60a + " " + kLong60b + " "},
      {"trailing blanks give way to one blank", kLong60a + "  \t\r\n" + kLong60b, kLong60a + " " + kLong60b},
      {"a sentence end keeps the break", kLong60a + ".\r\n" + kLong60b, kLong60a + ".\r\n" + kLong60b},
      {"question and exclamation too", kLong60a + "? \r\n" + kLong60b + "!\r\n",
       kLong60a + "? \r\n" + kLong60b + "!\r\n"},
      {"short lines keep their breaks", "short line\r\n" + kLong60b, "short line\r\n" + kLong60b},
      {"39 characters and a CR is short", std::string(38, 'x') + "\r\n" + kLong60b,
       std::string(38, 'x') + "\r\n" + kLong60b},
      {"40 characters with the CR is long", std::string(39, 'x') + "\r\n" + kLong60b,
       std::string(39, 'x') + " " + kLong60b},
      {"before a quoted line", kLong60a + "\r\n>quoted", kLong60a + "\r\n>quoted"},
      {"before a blank line", kLong60a + "\r\n\r\nnext", kLong60a + "\r\n\r\nnext"},
      {"before a tab", kLong60a + "\r\n\tindented", kLong60a + "\r\n\tindented"},
      {"before two blanks", kLong60a + "\r\n  indented", kLong60a + "\r\n  indented"},
      {"one blank does not keep it", kLong60a + "\r\n one", kLong60a + "  one"},
      {"bare line feeds", kLong60a + "\n" + kLong60b + "\n", kLong60a + " " + kLong60b + " "},
      {"no line feed at all", "just text", "just text"},
      {"empty", "", ""},
  };
  for (auto& c : cases) {
    std::string text = c.text;
    UnwrapParagraphs(text);
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

using SaveAsTest = DataDirTest;

TEST_F(SaveAsTest, WritesPiecesAndGuessesParagraphsPerPiece) {
  SetSettingNumber(kSwitchGuessParagraphs, 1);
  ASSERT_EQ(SaveAsCreate(PathOf("out.txt")), 1);
  std::string first = kLong60a + "\r\n";
  // The first piece ends at its line break, which still turns into a blank, so this piece joins it
  // in the file. "end." keeps its break.
  std::string second = kLong60b + "\r\nend.\r\n";
  EXPECT_EQ(SaveAsWrite(first), 1);
  EXPECT_EQ(first, kLong60a + " ");  // the caller's text is changed
  EXPECT_EQ(SaveAsWrite(second), 1);
  EXPECT_EQ(SaveAsClose(), 0);
  EXPECT_FALSE(SaveAsActive());
  EXPECT_EQ(ReadFile("out.txt"), kLong60a + " " + kLong60b + " end.\r\n");

  SetSettingNumber(kSwitchGuessParagraphs, 0);
  ASSERT_EQ(SaveAsCreate(PathOf("out.txt")), 1);  // truncates
  std::string plain = kLong60a + "\r\n" + kLong60b;
  EXPECT_EQ(SaveAsWrite(plain), 1);
  EXPECT_EQ(SaveAsClose(), 0);
  EXPECT_EQ(ReadFile("out.txt"), kLong60a + "\r\n" + kLong60b);
}

TEST_F(SaveAsTest, UnwritableFileIsReported) {
  // The parent directory does not exist, so nothing is opened, and the later write returns -1 as
  // well.
  EXPECT_EQ(SaveAsCreate(PathOf("missing-dir/out.txt")), -1);
  EXPECT_EQ(ui().alerts.size(), 1u);
  EXPECT_FALSE(SaveAsActive());
  std::string text = "x";
  EXPECT_EQ(SaveAsWrite(text), -1);
}

}  // namespace
