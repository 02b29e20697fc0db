// The text of stored messages as every reader of them sees it: old mail in
// its charset's bytes and new mail in UTF-8 under the same header, lines of
// both kinds in one message, charsets unknown here, bytes no charset
// defines; the header decoded and flowed text joined on top.
#include <gtest/gtest.h>

#include <string>

#include "message/shown_text.h"

namespace {

// The flowed setting keeps its default, so a test that wants lines joined turns it on itself.
ShownForm Charset(const char* charset) {
  ShownForm form;
  form.charset = charset;
  return form;
}

// The expected texts are written as UTF-8 bytes, so they don't depend on the encoding of the
// source.
QString Utf8(const char* text) { return QString::fromUtf8(text); }

// The charset is settled line by line. Under iso-8859-15 the line C3 A9 t C3 A9 is valid UTF-8 and
// is read as such, while 5 A4 E9 t E9 is not and goes through the charset, where A4 is the euro
// sign. ISO-2022-JP is the exception to watch: its lines are plain ASCII with escapes, so they
// pass as UTF-8 and still have to be decoded.
TEST(ShownTextTest, EachLineIsReadByTheRuleOfTheStoredHeader) {
  struct Case {
    const char* name;
    // Some literals are split before an "e", because a hex escape takes in every hex digit that
    // follows: "\xDFe" would be read as one number.
    std::string stored;
    ShownForm form;
    // Line ends come out as a single LF, whatever was stored. A byte that can't be decoded must
    // stay visible: in Shift_JIS 93 FA is one character, and the 93 left alone after it shows as
    // U+FFFD.
    QString shown;
  } const cases[] = {
      {"old Latin-1 body under its header", "Subject: a\r\n\r\nSch\xF6ne Gr\xFC\xDF" "e\r\n", Charset("iso-8859-1"),
       Utf8("Subject: a\n\nSch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\n")},
      {"new UTF-8 body under a header still naming Latin-1", "Subject: a\r\n\r\nSch\xC3\xB6ne\r\n",
       Charset("ISO-8859-1"), Utf8("Subject: a\n\nSch\xC3\xB6ne\n")},
      {"UTF-8 and ISO-8859-15 lines in one message", "Subject: a\r\n\r\n\xC3\xA9t\xC3\xA9\r\n5 \xA4 \xE9t\xE9\r\n",
       Charset("iso-8859-15"), Utf8("Subject: a\n\n\xC3\xA9t\xC3\xA9\n5 \xE2\x82\xAC \xC3\xA9t\xC3\xA9\n")},
      {"KOI8-R", "Subject: a\r\n\r\n\xF0\xD2\xC9\xD7\xC5\xD4\r\n", Charset("koi8-r"),
       Utf8("Subject: a\n\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n")},
      {"Shift_JIS", "Subject: a\r\n\r\n\x93\xFA\x96{\x8C\xEA\r\n", Charset("Shift_JIS"),
       Utf8("Subject: a\n\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n")},
      {"old ISO-2022-JP stored as ASCII with escapes", "Subject: a\r\n\r\n\x1B$BF|K\\8l\x1B(B ok\r\nplain\r\n",
       Charset("ISO-2022-JP"), Utf8("Subject: a\n\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ok\nplain\n")},
      {"GB2312 and Big5", "Subject: a\r\n\r\n\xD6\xD0\xCE\xC4\r\n", Charset("gb2312"),
       Utf8("Subject: a\n\n\xE4\xB8\xAD\xE6\x96\x87\n")},
      {"an unknown charset reads as Windows-1252", "Subject: a\r\n\r\n\x93q\x94 \x80\r\n", Charset("x-none"),
       Utf8("Subject: a\n\n\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC\n")},
      {"no charset at all: Windows-1252", "Subject: caf\xE9\r\n\r\nna\xEFve\r\n", ShownForm{},
       Utf8("Subject: caf\xC3\xA9\n\nna\xC3\xAFve\n")},
      {"a line invalid under a UTF-8 header reads as Windows-1252", "Subject: a\r\n\r\ncaf\xE9\r\n", Charset("utf-8"),
       Utf8("Subject: a\n\ncaf\xC3\xA9\n")},
      {"bytes the charset does not define show as U+FFFD", "Subject: a\r\n\r\n\x93\xFA\x93\r\n", Charset("shift_jis"),
       Utf8("Subject: a\n\n\xE6\x97\xA5\xEF\xBF\xBD\n")},
      {"the five unassigned Windows-1252 bytes keep their codes", "S: a\r\n\r\n\x81\x8D\x8F\x90\x9D\r\n", ShownForm{},
       QString::fromUtf16(u"S: a\n\n\u0081\u008D\u008F\u0090\u009D\n")},
      {"encoded words decoded, the body in its charset",
       "Subject: =?utf-8?q?K=C3=B6ln?=\r\n =?utf-8?q?_M=C3=BCller?=\r\n\r\n\xF0\xD2\xC9\r\n", Charset("koi8-r"),
       Utf8("Subject: K\xC3\xB6ln M\xC3\xBCller\n\n\xD0\x9F\xD1\x80\xD0\xB8\n")},
      {"a raw header line reads through the header charset too", "Subject: \xF0\xD2\xC9\r\n\r\nx\r\n",
       Charset("koi8-r"), Utf8("Subject: \xD0\x9F\xD1\x80\xD0\xB8\n\nx\n")},
      {"encoded words in the body stay", "Subject: a\r\n\r\n=?utf-8?q?x?=\r\n", ShownForm{},
       Utf8("Subject: a\n\n=?utf-8?q?x?=\n")},
      {"lone CR and LF end lines as CR LF does", "Subject: a\n\nx\ry\r\n", ShownForm{}, Utf8("Subject: a\n\nx\ny\n")},
  };
  // A failing case is reported by its name and doesn't keep the rest of the table from being
  // checked.
  for (const auto& c : cases) EXPECT_EQ(ShowStoredText(c.stored, c.form).text, c.shown) << c.name;
}

// Decoding has to come before joining: the joined paragraph would mix Latin-1 and UTF-8 bytes, and
// no single charset would fit it.
TEST(ShownTextTest, FlowedLinesJoinAfterEachIsRead) {
  ShownForm form = Charset("iso-8859-1");
  form.flowed.flowed = true;
  // One paragraph of a Latin-1 line and a UTF-8 line (a line stored since).
  const std::string stored = "Subject: a\r\n\r\nSch\xF6ne \r\nGr\xC3\xBC\xC3\x9F" "e\r\n-- \r\nAnn\r\n";
  // The trailing space marks a line that flows on, so the first two become one. The signature line
  // "-- " also ends in a space but is exempt, and the name below it stays on its own line.
  EXPECT_EQ(ShowStoredText(stored, form).text,
            Utf8("Subject: a\n\nSch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\n-- \nAnn\n"));
  // With joining off, the same bytes keep their breaks and the trailing space.
  form.flowed.flowed = false;
  EXPECT_EQ(ShowStoredText(stored, form).text,
            Utf8("Subject: a\n\nSch\xC3\xB6ne \nGr\xC3\xBC\xC3\x9F" "e\n-- \nAnn\n"));
}

TEST(ShownTextTest, KnowsWhereTheBodyStartsAndHowManyHeaderLinesWereFolded) {
  // The Subject covers three stored lines, two of them continuations, which gives the count of 2.
  // The break between two encoded words vanishes and the space before the x comes from the
  // underscore, whereas the tab before plain "more" is kept.
  const std::string stored = "Subject: =?utf-8?q?K=C3=B6ln?=\r\n =?utf-8?q?_x?=\r\n\tmore\r\nTo: b\r\n\r\nK\xF6ln\r\n";
  ShownText shown = ShowStoredText(stored, Charset("iso-8859-1"));
  // bodyStart counts in the decoded text and not in the stored bytes, which are longer here
  // because of the encoded words.
  EXPECT_EQ(shown.text.mid(shown.bodyStart), Utf8("K\xC3\xB6ln\n"));
  EXPECT_EQ(shown.foldedHeaderLines, 2);
  // Readers of stored text get it in UTF-8 with CR LF.
  EXPECT_EQ(shown.Utf8(), "Subject: K\xC3\xB6ln x\tmore\r\nTo: b\r\n\r\nK\xC3\xB6ln\r\n");
}

// The charset is taken as the header spells it, without its quotes, so KOI8-R stays in capitals.
// Text behind the blank line is not header: the "charset=utf-8" in the last case's body must be
// ignored.
TEST(ShownTextTest, TheFormComesFromTheWholeStoredHeader) {
  struct Case {
    const char* name;
    std::string whole;
    // The reader's switch: without it a message that declares format=flowed is still shown line by
    // line.
    bool join;
    std::string charset;
    bool flowed;
  } const cases[] = {
      {"charset quoted, flowed", "Content-Type: text/plain; charset=\"KOI8-R\"; format=flowed\r\n\r\nx\r\n", true,
       "KOI8-R", true},
      {"flowed only with the switch", "Content-Type: text/plain; charset=koi8-r; format=flowed\r\n\r\nx\r\n", false,
       "koi8-r", false},
      {"a multipart header names no charset", "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\nx\r\n", true, "",
       false},
      {"no Content-Type", "Subject: a\r\n\r\ncharset=utf-8\r\n", true, "", false},
  };
  for (const auto& c : cases) {
    // An empty FlowedForm stands for a summary with no note, so the result rests on the header and
    // the switch alone.
    ShownForm form = ShownFormOf(c.whole, FlowedForm{}, c.join);
    EXPECT_EQ(form.charset, c.charset) << c.name;
    EXPECT_EQ(form.flowed.flowed, c.flowed) << c.name;
  }
  // The summary's note of flowed parts counts where the header says nothing.
  EXPECT_TRUE(ShownFormOf("Subject: a\r\n\r\n", FlowedForm{true, false}, true).flowed.flowed);
}

}  // namespace
