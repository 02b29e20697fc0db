/*
 * Checks how format=flowed text is recognised and joined into paragraphs. FlowedFormOfHeader turns
 * a header into a FlowedForm, whose two flags steer the joining. JoinFlowedLines works on a bare
 * body, while JoinedFlowedMessage takes a whole message, leaves its header alone and also maps
 * offsets in the stored text to offsets in the joined text. The cases sit in tables, and each
 * case's name is printed when it fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "message/flowed_text.h"

namespace {

// Only text/plain with format=flowed sets flowed, and delsp=yes counts only together with it.
// Types, parameter names and values match without case, folded lines are read as one, and a
// parameter name must match whole, so xformat does not count.
TEST(FlowedTextTest, HeaderDeclaresTheForm) {
  struct Case {
    const char* name;
    const char* header;
    bool flowed, deleteSpace;
  } cases[] = {
      {"flowed", "From: a@b\r\nContent-Type: text/plain; charset=utf-8; format=flowed\r\n\r\nbody\r\n", true, false},
      {"with delsp, quoted, any case",
       "Content-Type: Text/Plain; FORMAT=\"Flowed\"; DelSp=YES\r\n\r\n", true, true},
      {"folded over two lines", "Content-Type: text/plain;\r\n\tformat=flowed; delsp=yes\r\n\r\n", true, true},
      {"delsp without flowed means nothing", "Content-Type: text/plain; delsp=yes\r\n\r\n", false, false},
      {"fixed", "Content-Type: text/plain; format=fixed\r\n\r\n", false, false},
      {"not plain text", "Content-Type: text/html; format=flowed\r\n\r\n", false, false},
      {"multipart", "Content-Type: multipart/alternative; boundary=\"x\"; format=flowed\r\n\r\n", false, false},
      {"no Content-Type line", "From: a@b\r\n\r\n", false, false},
      {"a ; inside quotes is no parameter's end",
       "Content-Type: text/plain; name=\"a;format=flowed\"\r\n\r\n", false, false},
      {"only the header counts", "From: a@b\r\n\r\nContent-Type: text/plain; format=flowed\r\n", false, false},
      {"a parameter name that only ends like it", "Content-Type: text/plain; xformat=flowed\r\n\r\n", false,
       false},
  };
  for (const auto& c : cases) {
    FlowedForm form = FlowedFormOfHeader(c.header);
    EXPECT_EQ(form.flowed, c.flowed) << c.name;
    EXPECT_EQ(form.deleteSpace, c.deleteSpace) << c.name;
  }
}

// A blank before the line end marks a line as flowed: "one two \r\nthree" loses only the CR LF and
// becomes "one two three", and with delsp the blank goes too. Joining needs the same quote depth
// on both lines. A joined quoted paragraph carries its marks once, followed by one blank, so ">one
// \r\n>two" gives "> one two". The separator "-- " ends in a blank as well but neither flows nor
// is joined to.
TEST(FlowedTextTest, LinesJoinIntoParagraphs) {
  struct Case {
    const char* name;
    const char* body;
    bool deleteSpace;
    const char* expected;
  } cases[] = {
      {"a flowed line goes on in the next", "one two \r\nthree\r\nfour\r\n", false, "one two three\r\nfour\r\n"},
      {"several lines make one paragraph", "a \r\nb \r\nc\r\n\r\nd\r\n", false, "a b c\r\n\r\nd\r\n"},
      {"delsp drops the marking space", "Zusammen\xC2\xAD \r\ngeschrieben\r\n", true,
       "Zusammen\xC2\xADgeschrieben\r\n"},
      {"without delsp the space stays", "word \r\nword\r\n", false, "word word\r\n"},
      {"quoted lines join at their depth", "> one \r\n> two\r\n>> deep \r\n>> er\r\n", false,
       "> one two\r\n>> deep er\r\n"},
      {"a depth change ends a paragraph", "> one \r\n>> two\r\nthree\r\n", false, "> one \r\n>> two\r\nthree\r\n"},
      {"quote marks without a stuffed space", ">one \r\n>two\r\n", false, "> one two\r\n"},
      {"an empty quoted line keeps no blank", ">\r\n> a\r\n", false, ">\r\n> a\r\n"},
      {"space-stuffing goes", " From here\r\n  two spaces\r\n", false, "From here\r\n two spaces\r\n"},
      {"the signature separator is not flowed", "text\r\n-- \r\nAnn \r\nSmith\r\n", false,
       "text\r\n-- \r\nAnn Smith\r\n"},
      {"a flowed line before the separator ends there", "bye \r\n-- \r\nAnn\r\n", false, "bye \r\n-- \r\nAnn\r\n"},
      {"a flowed last line ends its paragraph", "end \r\n", false, "end \r\n"},
      // The program's own line naming a file: joined, it could not be opened.
      {"a flowed line before an attachment line ends there", "bye \r\nAttachment Converted: /a/b.pdf\r\nnext\r\n",
       false, "bye \r\nAttachment Converted: /a/b.pdf\r\nnext\r\n"},
      {"an attachment line is never flowed", "Attachment Converted: /a/b c \r\nnext\r\n", false,
       "Attachment Converted: /a/b c \r\nnext\r\n"},
      {"an empty line after a flowed one is its paragraph's end", "Hi, \r\n\r\nText\r\n", false,
       "Hi, \r\nText\r\n"},
      {"LF alone ends lines too", "a \nb\n", false, "a b\r\n"},
      {"a last line without its end stays so", "a \r\nb", false, "a b"},
      {"fixed text passes unchanged", "line one\r\nline two\r\n\r\n", false, "line one\r\nline two\r\n\r\n"},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinFlowedLines(c.body, c.deleteSpace).text, c.expected) << c.name;
}

TEST(FlowedTextTest, MessageKeepsItsHeaderAndOffsetsFollowTheJoin) {
  const std::string text = "Subject: x \r\n\r\none \r\n two\r\n> q\r\n";
  JoinedText plain = JoinedFlowedMessage(text, FlowedForm{});
  // A default FlowedForm is not flowed, so the text comes back as it was and each offset maps to
  // itself.
  EXPECT_EQ(plain.text, text);
  EXPECT_EQ(plain.JoinedOffset(20), 20u);

  JoinedText joined = JoinedFlowedMessage(text, FlowedForm{true, false});
  ASSERT_EQ(joined.text, "Subject: x \r\n\r\none two\r\n> q\r\n");
  // 13 bytes of Subject line with its CR LF, then 2 for the blank line. The blank after "x" does
  // not make the Subject line flow.
  const size_t body = 15;  // after the header
  struct Case {
    const char* name;
    // Both count from the start of the message. The join drops the CR LF after "one " and the
    // stuffed blank before "two", 3 bytes, so the "w" at body + 8 is shown at body + 5.
    size_t stored, shown;
  } cases[] = {
      {"header", 3, 3},
      {"first line", body + 1, body + 1},
      {"the stuffed space counts as the line's start", body + 6, body + 4},
      {"within the next line", body + 8, body + 5},
      {"the quote marks count as the line's start", body + 12, body + 11},
      {"a line end goes to the end of its line's text", body + 15, body + 12},
  };
  for (const auto& c : cases) EXPECT_EQ(joined.JoinedOffset(c.stored), c.shown) << c.name;
  EXPECT_EQ(joined.text.substr(joined.JoinedOffset(body + 7), 3), "two");
}

}  // namespace
