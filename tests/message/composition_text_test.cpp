/*
 * Checks how a composition is turned into stored text and back, and how its status and options
 * word are worked out. Most tests fill a CompositionText, run it through FormatComposition and
 * compare the text, or hand that text to ParseComposition and compare the parts. The two must stay
 * inverse apart from leading blanks and line breaks in fields, which are tidied on writing. The
 * last test needs the data directory fixture because it changes settings.
 */
#include <gtest/gtest.h>

#include "app/settings.h"
#include "mailtext/message_options.h"
#include "message/composition_text.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

TEST(CompositionTextTest, LabelsFromTheStringTable) {
  EXPECT_EQ(FieldFileLabel(kFieldTo), "To:");
  // The attachments field has two labels: this one in stored text, the plain one below where text
  // is written for reading, as SaveAsText does.
  EXPECT_EQ(FieldFileLabel(kFieldAttachments), "X-Attachments:");
  EXPECT_EQ(FieldLabel(kFieldAttachments), "Attachments:");
  EXPECT_EQ(FieldLabel(kFieldBcc), "Bcc:");
}

TEST(CompositionTextTest, FormatWritesEveryFieldOnOneLine) {
  CompositionText c;
  // Each line break, CRLF or a lone LF, must become one blank, giving "a@x, b@y, c@z". A break
  // left in would begin a new header line in the stored text.
  c.fields[kFieldTo] = "  a@x,\r\nb@y,\nc@z";  // three lines typed
  c.fields[kFieldFrom] = "me@home (Me)";
  c.fields[kFieldSubject] = "\tHello";
  c.fields[kFieldAttachments] = "/tmp/a.txt;/tmp/b.bin;";
  c.body = "Line one\r\nFrom me to you\r\nlast line without end";
  // Empty fields still get a line with label and blank, and a body without a final line end is
  // given one.
  EXPECT_EQ(FormatComposition(c),
            "To: a@x, b@y, c@z\r\n"
            "From: me@home (Me)\r\n"
            "Subject: Hello\r\n"
            "Cc: \r\n"
            "Bcc: \r\n"
            "X-Attachments: /tmp/a.txt;/tmp/b.bin;\r\n"
            "\r\n"
            "Line one\r\nFrom me to you\r\nlast line without end\r\n");
  c.body = "ends\r\n";
  // The last 8 bytes are the blank line's CRLF (2), "ends" (4) and its own CRLF (2), so no second
  // line end was added.
  EXPECT_EQ(FormatComposition(c).substr(FormatComposition(c).size() - 8), "\r\nends\r\n");
  c.body.clear();
  std::string empty = FormatComposition(c);
  // An empty body adds nothing after the CRLF of the last header line and the blank line.
  EXPECT_EQ(empty.substr(empty.size() - 4), "\r\n\r\n");
}

TEST(CompositionTextTest, ParseRoundTrip) {
  CompositionText c;
  c.fields[kFieldTo] = "a@x";
  c.fields[kFieldSubject] = " two leading blanks";
  c.fields[kFieldBcc] = "hidden@x";
  // The "To:" line stands after the first blank line, where header reading has to stop; otherwise
  // it would replace a@x.
  c.body = "Body\r\n\r\nwith a blank line\r\nTo: not a header\r\n";
  CompositionText back = ParseComposition(FormatComposition(c));
  EXPECT_EQ(back.fields[kFieldTo], "a@x");
  EXPECT_EQ(back.fields[kFieldSubject], "two leading blanks");  // leading blanks are not stored
  EXPECT_EQ(back.fields[kFieldCc], "");
  EXPECT_EQ(back.fields[kFieldBcc], "hidden@x");
  EXPECT_EQ(back.body, c.body);
  // Other header lines are ignored; a label needs its exact spelling.
  CompositionText odd = ParseComposition("X-Other: x\r\nSubject:no blank\r\nto: lower\r\n\r\nb");
  EXPECT_EQ(odd.fields[kFieldSubject], "no blank");
  EXPECT_EQ(odd.fields[kFieldTo], "");
  EXPECT_EQ(odd.body, "b");
}

TEST(CompositionTextTest, TheFixedHeaderIsKeptAfterTheFieldsAndFolded) {
  CompositionText c;
  c.fields[kFieldTo] = "a@x";
  c.fixed.inReplyTo = "<p@x.org>";
  // Each id is 31 characters and a blank, so the value is 6 * 32 + 9 = 201 long and cannot fit on
  // one line.
  for (int i = 0; i < 6; ++i) c.fixed.references += "<chain" + std::to_string(i) + ".0123456789@example.org> ";
  c.fixed.references += "<p@x.org>";
  c.fixed.messageId = "<sent@here.org>";
  c.fixed.date = "Mon, 4 Jan 2027 12:00:00 +0100";
  c.body = "Body\r\n";
  std::string stored = FormatComposition(c);
  EXPECT_EQ(stored.substr(0, stored.find("In-Reply-To:")), "To: a@x\r\nFrom: \r\nSubject: \r\nCc: \r\nBcc: \r\nX-Attachments: \r\n");
  EXPECT_NE(stored.find("In-Reply-To: <p@x.org>\r\nReferences: <chain0.0123456789@example.org>"), std::string::npos);
  EXPECT_NE(stored.find("\r\nMessage-ID: <sent@here.org>\r\nDate: Mon, 4 Jan 2027 12:00:00 +0100\r\n\r\nBody\r\n"),
            std::string::npos);
  // Walks the stored text from CRLF to CRLF; end - start is the line's length without its line
  // end.
  for (size_t start = 0, end; (end = stored.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LT(end - start, 78u) << stored.substr(start, end - start);
  EXPECT_NE(stored.find("\r\n <chain"), std::string::npos);  // folded

  CompositionText back = ParseComposition(stored);
  EXPECT_EQ(back.fixed.inReplyTo, c.fixed.inReplyTo);
  EXPECT_EQ(back.fixed.references, c.fixed.references);
  EXPECT_EQ(back.fixed.messageId, c.fixed.messageId);
  EXPECT_EQ(back.fixed.date, c.fixed.date);
  EXPECT_EQ(back.fields[kFieldTo], "a@x");
  EXPECT_EQ(back.body, "Body\r\n");
  // A second save of the parsed text gives the same bytes, so repeated saving does not alter the
  // header.
  EXPECT_EQ(FormatComposition(back), stored);

  // A composition stored before has none; broken ids read soundly.
  CompositionText old = ParseComposition("To: a@x\r\nFrom: \r\nSubject: s\r\n\r\nb\r\n");
  EXPECT_EQ(old.fixed.references, "");
  EXPECT_EQ(old.fixed.messageId, "");
  // Unlike the field labels, "references:" is found in lower case. The tab line continues it,
  // "junk" is dropped, the blank inside "<b @y>" is taken out, and "<>" counts as no id.
  CompositionText broken = ParseComposition("To: a@x\r\nreferences: <a@x> junk\r\n\t<b @y>\r\nIn-Reply-To: <>\r\n\r\nb");
  EXPECT_EQ(broken.fixed.references, "<a@x> <b@y>");
  EXPECT_EQ(broken.fixed.inReplyTo, "");
  EXPECT_EQ(broken.fields[kFieldTo], "a@x");
  EXPECT_EQ(FormatComposition(broken).find("In-Reply-To"), std::string::npos);  // an empty value writes no line
}

// A redirect keeps the original's header lines through saving, and they
// never turn into the fields the user edits.
TEST(CompositionTextTest, RedirectedLinesAreStoredApartFromTheFields) {
  CompositionText c;
  c.fields[kFieldTo] = "carl@x";
  c.fields[kFieldFrom] = "Ann <ann@x> (by way of me@x)";
  // The last entry holds a CRLF, which must not let its second half become a header line of its
  // own.
  c.redirected = {"From: =?UTF-8?Q?J=C3=BCrgen?= <j@x>", "To: bob@x", "Date: Mon, 4 Jan 2027 10:00:00 +0100",
                  "Message-ID: <1@x>", "Cc: broken\r\nX-Injected: yes"};
  c.body = "Body\r\n";
  std::string stored = FormatComposition(c);
  EXPECT_NE(stored.find("X-Attachments: \r\nX-Redirected-From: =?UTF-8?Q?J=C3=BCrgen?= <j@x>\r\n"
                        "X-Redirected-To: bob@x\r\n"),
            std::string::npos)
      << stored;
  EXPECT_EQ(stored.find("\nX-Injected"), std::string::npos) << stored;
  CompositionText back = ParseComposition(stored);
  EXPECT_EQ(back.fields[kFieldTo], "carl@x");
  EXPECT_EQ(back.fields[kFieldFrom], "Ann <ann@x> (by way of me@x)");
  EXPECT_EQ(back.fields[kFieldCc], "");
  // The prefix is gone again and the order kept; the broken entry comes back joined, with its CRLF
  // removed.
  EXPECT_EQ(back.redirected, (std::vector<std::string>{"From: =?UTF-8?Q?J=C3=BCrgen?= <j@x>", "To: bob@x",
                                                       "Date: Mon, 4 Jan 2027 10:00:00 +0100", "Message-ID: <1@x>",
                                                       "Cc: brokenX-Injected: yes"}));
  EXPECT_EQ(back.body, "Body\r\n");
  EXPECT_TRUE(ParseComposition(FormatComposition(CompositionText{})).redirected.empty());
}

TEST(CompositionTextTest, SavedStatus) {
  // To or Bcc makes status 5 into 6, a Cc alone does not, and 6 falls back to 5 when both are
  // empty. Status 7 stays 7 with or without a recipient.
  struct Case {
    const char* to;
    const char* cc;
    const char* bcc;
    int status;
    bool queueing;
    int expected;
  } cases[] = {
      {"", "c@x", "", 5, false, 5},   // only a Cc: not sendable
      {"a@x", "", "", 5, false, 6},
      {"", "", "b@x", 5, false, 6},
      {" ", "", "", 5, false, 6},     // any character counts
      {"", "", "", 6, false, 5},      // recipient removed
      {"a@x", "", "", 7, false, 7},   // queued stays queued
      {"", "", "", 7, false, 7},
      {"", "", "", 5, true, 5},       // the queueing side decides
  };
  for (const auto& c : cases) {
    CompositionText text;
    text.fields[kFieldTo] = c.to;
    text.fields[kFieldCc] = c.cc;
    text.fields[kFieldBcc] = c.bcc;
    EXPECT_EQ(SavedCompositionStatus(c.status, c.queueing, text), c.expected)
        << "to=" << c.to << " cc=" << c.cc << " bcc=" << c.bcc << " status=" << c.status;
  }
}

TEST(CompositionTextTest, RebuildOptions) {
  // Run-time bits stay, the rest comes from the tool bar.
  EXPECT_EQ(RebuildMessageOptions(0x7C00 | 0x00FF, 2, kOptionMime, kOptionWordWrap | kOptionKeepCopy, true),
            0x7C00 | 2 | kOptionMime | kOptionWordWrap | kOptionKeepCopy | kOptionHasAttachments);
  // Neither 0x8000 nor 0x0100 is among the bits carried over, so nothing is left.
  EXPECT_EQ(RebuildMessageOptions(0x8000 | 0x0100, 0, 0, 0, false), 0);
}

using MessageOptionsTest = DataDirTest;

TEST_F(MessageOptionsTest, NewMessageOptionsFromSwitches) {
  // Defaults of the switch table.
  unsigned short options = NewMessageOptions();
  EXPECT_EQ(options & kOptionHasAttachments, 0);
  SetSettingNumber(kSwitchUseSignature, 1);  // UseSignature
  SetSettingNumber(kSwitchSendMIME, 0);  // SendMIME
  SetSettingNumber(kSwitchSendUuencode, 1);  // SendUuencode
  options = NewMessageOptions();
  // Comparing under the whole mask also proves that no alternate signature bit is set beside the
  // plain one.
  EXPECT_EQ(options & kOptionSignatureMask, kOptionSignature);
  EXPECT_EQ(options & kOptionMime, 0);
  EXPECT_EQ(options & kOptionUuencode, kOptionUuencode);
}

}  // namespace
