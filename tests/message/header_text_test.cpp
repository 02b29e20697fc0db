/*
 * Pins down how header text is cut, searched and decoded, using literal strings alone, with no
 * mailbox or window behind them. FilterHeader drops lines by a list of names, HeaderValue picks
 * out one field, BodyStart gives the offset where the body begins, and ShownHeader turns encoded
 * words into UTF-8. The larger tests walk a table and print the row's name on failure, so one bad
 * row does not hide the others.
 */
#include <gtest/gtest.h>

#include <string>

#include "message/header_text.h"

namespace {

// No blanks after the commas: a blank would become part of the next name, which then matches no
// line.
const char kTaboo[] =
    "Received,Status,Message-Id,In-Reply-To,X-Priority,Mime-Version,Content-Type,Content-Transfer-Encoding,X-Mailer";

TEST(HeaderTextTest, FilterHeader) {
  struct Case {
    const char* name;
    const char* text;
    // Comma-separated prefixes, compared without case, so "Received" also removes "received-by:".
    // An empty entry has to match nothing, though it is a prefix of every line.
    const char* taboo;
    const char* expected;
  } cases[] = {
      {"taboo lines go, others stay",
       "Received: from a\r\nX-Mailer: x\r\nSubject: Hi\r\n\r\nbody\r\nReceived: in body\r\n", kTaboo,
       "Subject: Hi\r\n\r\nbody\r\nReceived: in body\r\n"},
      {"a folded Received vanishes whole",
       "Received: from a\r\n\tby b\r\n  with c\r\nFrom: x@y\r\n\r\nbody\r\n", kTaboo, "From: x@y\r\n\r\nbody\r\n"},
      {"folded kept lines stay whole", "Subject: one\r\n two\r\nStatus: RO\r\n\r\n", kTaboo,
       "Subject: one\r\n two\r\n\r\n"},
      {"a line without a colon ends the header",
       "Received: a\r\nbroken line\r\nX-Mailer: shown\r\n\r\nbody", kTaboo,
       "broken line\r\nX-Mailer: shown\r\n\r\nbody"},
      {"names match as prefixes without case", "received-by: x\r\nRECEIVED: y\r\nTo: z\r\n\r\n", "Received",
       "To: z\r\n\r\n"},
      {"blanks belong to the names", "To: a\r\nCc: b\r\n\r\n", "To, Cc", "Cc: b\r\n\r\n"},
      {"empty names match nothing", "To: a\r\nCc: b\r\n\r\n", "Cc,,", "To: a\r\n\r\n"},
      {"a header without a blank line", "Received: a\r\nTo: b\r\n", kTaboo, "To: b\r\n"},
      {"a last line without line feed stays", "To: b\r\nReceived: a", kTaboo, "To: b\r\nReceived: a"},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterHeader(c.text, c.taboo), c.expected) << c.name;
}

TEST(HeaderTextTest, HeaderValue) {
  const char text[] =
      "Subject: A long\r\n\tfolded  subject\r\n"
      "X-Priority: 3\r\n"
      "Cc:\r\n"
      "To:\t  a@b\r\n"
      "\r\n"
      "Reply-To: in the body\r\n";
  // Unfolding removes the line break and the tab without putting a blank in their place, hence
  // "longfolded"; the two blanks inside the line stay.
  EXPECT_EQ(HeaderValue("Subject:", text).value_or("<null>"), "A longfolded  subject");
  EXPECT_EQ(HeaderValue("x-priority:", text).value_or("<null>"), "3");
  // A field that is present but empty gives an empty string, not nullopt; the "<null>" fallback
  // keeps the two apart.
  EXPECT_EQ(HeaderValue("Cc:", text).value_or("<null>"), "");
  EXPECT_EQ(HeaderValue("To:", text).value_or("<null>"), "a@b");
  // The search ends at the blank line, so a look-alike in the body is not found.
  EXPECT_FALSE(HeaderValue("Reply-To:", text).has_value());
  EXPECT_FALSE(HeaderValue("From:", "").has_value());
}

TEST(HeaderTextTest, BodyStart) {
  std::string text = "To: a\r\nSubject: b\r\n\r\nbody\r\n";
  EXPECT_EQ(text.substr(BodyStart(text)), "body\r\n");
  // An empty header: the leading CR LF is itself the blank line, two bytes long.
  EXPECT_EQ(BodyStart("\r\nonly body"), 2u);
  EXPECT_EQ(BodyStart("\nbare"), 1u);
  // Without a blank line the offset is the text's size, so taking substr from it yields an empty
  // body.
  EXPECT_EQ(BodyStart("To: a\r\nno blank line"), std::string("To: a\r\nno blank line").size());
}

}  // namespace

namespace {

TEST(HeaderTextTest, ShownHeaderDecodesEncodedWords) {
  struct Case {
    const char* name;
    std::string header;
    // One decoded word changes the whole header: byte E9 stays as it is in the first row, but
    // becomes C3 A9 beside an encoded word. A decoded CR LF turns into two blanks. Literals are
    // split before "e" because it would otherwise extend the hex escape.
    std::string shown;
  } const cases[] = {
      {"lines without encoded words stay byte for byte", "Subject: caf\xe9\r\nX-A: b\r\n\tc\r\n\r\n",
       "Subject: caf\xe9\r\nX-A: b\r\n\tc\r\n\r\n"},
      {"encoded words decoded, folds joined",
       "From: =?UTF-8?Q?J=C3=B6rg?= <j@x>\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n =?UTF-8?Q?_aus_K=C3=B6ln?=\r\nTo: a@x\r\n\r\n",
       "From: J\xc3\xb6rg <j@x>\r\nSubject: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\r\nTo: a@x\r\n\r\n"},
      {"other lines become UTF-8 with them", "Subject: =?iso-8859-1?q?caf=E9?=\r\nOrganization: Caf\xe9\r\n\r\n",
       "Subject: caf\xc3\xa9\r\nOrganization: Caf\xc3\xa9\r\n\r\n"},
      {"a word that does not decode leaves its line alone", "Subject: =?x-none?q?a?=\r\n b\r\n\r\n",
       "Subject: =?x-none?q?a?=\r\n b\r\n\r\n"},
      {"a decoded line break starts no header line", "Subject: =?utf-8?q?a=0D=0ATo:_b?=\r\n\r\n",
       "Subject: a  To: b\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownHeader(c.header), c.shown) << c.name;
}

}  // namespace
