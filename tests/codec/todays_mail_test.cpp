// The shapes of today's mail stored through the decoder: one version of a
// multipart/alternative, HTML read as text with its original saved, text
// parts that are files, and the part headers today's clients write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/attachment_file.h"
#include "tests/codec/codec_test_support.h"

namespace {

// The subject supplies the file name for parts that bring none: "Your receipt.html" for HTML and
// "Your receipt.txt" for plain text.
const char kHead[] = "From: Shop <news@example.com>\nSubject: Your receipt\nMime-Version: 1.0\n";

// Its tests compare three results of Store: the stored text, the files left in the attachment
// directory, and what Store reports about them. The directory is shared by the cases of a test, so
// loops that check files clear it before each message.
class TodaysMailTest : public DecoderTest {
 protected:
  std::string Converted(const std::string& name) { return "Attachment Converted: " + attachDir_ + name + "\r\n"; }
};

// Stored text that shows markup fails every check below that reads "<p>" or
// "</": the reader is to see the letter, not its HTML.
bool ShowsMarkup(const std::string& text) {
  // A bare "<" is no sign of markup, because a link converted to text shows its address in angle
  // brackets.
  return text.find("<p>") != std::string::npos || text.find("</") != std::string::npos ||
         text.find("<html") != std::string::npos;
}

struct AlternativeCase {
  const char* what;
  std::string body;      // the parts, after the multipart header
  std::string text;      // what the reader sees after the header (LF line ends)
  std::vector<std::string> files;  // the files saved, in the order the text names them
};

// The last plain version wins wherever it stands, and HTML is read as text only when there is no
// plain one. Parts that are not versions of the letter, such as pictures or an invitation, are
// saved either way. An HTML version that is passed over must leave neither text nor a file behind.
TEST_F(TodaysMailTest, OneVersionOfAnAlternative) {
  // The list item tells the versions apart: converted HTML gives "* Tea", while the plain part
  // says "- Tea".
  const std::string html = "<html><body><p>Thank you for your order.</p><ul><li>Tea</li></ul></body></html>";
  const AlternativeCase cases[] = {
      {"plain, then HTML: the plain version",
       "--a\nContent-Type: text/plain; charset=utf-8\n\nThank you for your order.\n- Tea\n"
       "--a\nContent-Type: text/html; charset=utf-8\n\n" + html + "\n--a--\n",
       "Thank you for your order.\n- Tea\n", {}},
      {"HTML, then plain: still the plain version, and no HTML file left",
       "--a\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n" + html +
           "\n--a\nContent-Type: text/plain; charset=utf-8\n\nPlain order text.\n--a--\n",
       "Plain order text.\n", {}},
      {"two plain versions: the last",
       "--a\nContent-Type: text/plain\n\nfirst\n--a\nContent-Type: text/plain\n\nsecond\n--a--\n", "second\n", {}},
      {"HTML only: read as text, the original kept",
       "--a\nContent-Type: text/html; charset=utf-8\n\n" + html + "\n--a--\n",
       "Thank you for your order.\n\n* Tea\n", {"Your receipt.html"}},
      {"plain, then HTML with pictures: the plain version, the pictures still saved",
       "--a\nContent-Type: text/plain\n\nSee the logo.\n"
       "--a\nContent-Type: multipart/related; boundary=r\n\n"
       "--r\nContent-Type: text/html\n\n<p><img src=\"cid:logo\">See the logo.</p>\n"
       "--r\nContent-Type: image/png; name=\"logo.png\"\nContent-Transfer-Encoding: base64\n"
       "Content-ID: <logo>\nContent-Disposition: inline; filename=\"logo.png\"\n\niVBORw0KGgo=\n--r--\n"
       "--a--\n",
       "See the logo.\n", {"logo.png"}},
      {"no version the program shows: each part saved, as before",
       "--a\nContent-Type: image/png; name=\"a.png\"\nContent-Transfer-Encoding: base64\n\nAAEC\n"
       "--a\nContent-Type: application/pdf; name=\"a.pdf\"\nContent-Transfer-Encoding: base64\n\nAwQF\n--a--\n",
       "", {"a.png", "a.pdf"}},
      {"an invitation beside its versions stays a file",
       "--a\nContent-Type: text/plain\n\nMeeting at noon.\n"
       "--a\nContent-Type: text/html\n\n<p>Meeting at noon.</p>\n"
       "--a\nContent-Type: text/calendar; method=REQUEST; name=\"invite.ics\"\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n--a--\n",
       "Meeting at noon.\n", {"invite.ics"}},
  };
  for (const AlternativeCase& c : cases) {
    for (const std::string& name : AttachmentNames()) remove((attachDir_ + name).c_str());
    std::string header = std::string(kHead) + "Content-Type: multipart/alternative; boundary=a\n\n";
    // The preamble before the first boundary is not part of the letter. As the expected text must
    // start directly after the header, a stored "preamble" would fail the comparison.
    Stored s = Store(header + "preamble\n" + c.body);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.errors, 0) << c.what;
    // Stops the test if the header differs, since the next line cuts the body off by the header's
    // length.
    ASSERT_EQ(s.text.substr(0, Crlf(header).size()), Crlf(header)) << c.what;
    std::string body = s.text.substr(Crlf(header).size());
    std::string expected = Crlf(c.text);
    EXPECT_FALSE(ShowsMarkup(body)) << c.what << body;
    EXPECT_EQ(body.substr(0, expected.size()), expected) << c.what;
    std::string lines;
    for (const std::string& file : c.files) lines += Converted(file);
    // After the letter only the attachment lines may follow, in the order of the files. The min
    // keeps substr from throwing when the body is shorter than expected, so the case fails with a
    // message instead.
    EXPECT_EQ(body.substr(std::min(expected.size(), body.size())), lines) << c.what;
    // The text names files in message order, but the directory listing is compared in sorted
    // order: "a.png", "a.pdf" becomes "a.pdf", "a.png".
    std::vector<std::string> sorted = c.files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(AttachmentNames(), sorted) << c.what;
    // The flag has to agree with the directory: when HTML comes first and a plain version replaces
    // it, no file remains and the flag must be zero.
    EXPECT_EQ(s.attachmentSaved != 0, !c.files.empty()) << c.what;
  }
}

TEST_F(TodaysMailTest, HtmlLetterIsReadAsTextWithItsOriginalSaved) {
  const std::string html =
      "<html><head><style>p{margin:0}</style></head><body>\r\n"
      "<p>Hello &amp; welcome,</p>\r\n<p>read <a href=\"https://example.com/news\">the news</a>.</p>\r\n"
      "</body></html>";
  std::string message = std::string(kHead) +
                        "Content-Type: text/html; charset=\"utf-8\"\n"
                        "Content-Transfer-Encoding: base64\n\n" +
                        Base64Lines(html + "\r\n");
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.errors, 0);
  // The stored header has lost its Content-Transfer-Encoding line, because the body below it is no
  // longer base64.
  std::string header = Crlf(std::string(kHead) + "Content-Type: text/html; charset=\"utf-8\"\n\n");
  // The style rules are gone, "&amp;" is resolved, and the link keeps its address behind its
  // words. The line naming the saved original follows the text directly.
  EXPECT_EQ(s.text, header + "Hello & welcome,\r\nread the news <https://example.com/news>.\r\n" +
                        Converted("Your receipt.html"));
  // The original as the part held it, to its last line end.
  EXPECT_EQ(Attachment("Your receipt.html"), html + "\r\n");
}

TEST_F(TodaysMailTest, HtmlThatCannotBeConvertedStaysAsItCame) {
  // Deeper than any letter and too slow to convert within the limits, or
  // converted: either way the original is saved and nothing hangs.
  std::string html;
  // Gives 200,000 nested elements in a single line of 1,000,000 bytes; with "deep" it is
  // 1,000,004, and the saved file has 1,000,006 with its CR LF.
  for (int i = 0; i < 200000; ++i) html += "<div>";
  html += "deep";
  std::string message = std::string(kHead) + "Content-Type: text/html\n\n" + html + "\n";
  Stored s = Store(message, false, static_cast<int32_t>(message.size()));
  EXPECT_EQ(s.result, 1);
  // Compared by size first: a failure is not to print a megabyte.
  std::string original = Attachment("Your receipt.html");
  // The message ends with the part: its last line end is the file's.
  EXPECT_EQ(original.size(), html.size() + 2);
  EXPECT_TRUE(original == html + "\r\n");
  // The body starts after the first empty line, 4 bytes on from where its CR LF CR LF begins.
  std::string body = s.text.substr(s.text.find("\r\n\r\n") + 4);
  std::string converted = "deep\r\n" + Converted("Your receipt.html");
  std::string raw = html + "\r\n" + Converted("Your receipt.html");
  // Which of the two results appears may depend on the speed of the machine, so both are accepted.
  // Either one must name the saved original. Only the first 200 bytes are printed on failure.
  EXPECT_TRUE(body == converted || body == raw) << body.substr(0, 200);
}

// Without decoding, the HTML is neither converted nor saved: the markup stays in the text and the
// attachment directory stays empty.
TEST_F(TodaysMailTest, HtmlStoredAsReceivedWithoutDecoding) {
  std::string message = std::string(kHead) + "Content-Type: text/html\n\n<p>as it came</p>\n";
  Stored s = Store(message, true);
  EXPECT_EQ(s.text, Crlf(message));
  EXPECT_TRUE(AttachmentNames().empty());
}

struct PartCase {
  const char* what;
  std::string part;  // header and body of the one part after the text part
  std::string text;  // what the reader sees of it (LF line ends; "" for a file)
  std::string file;  // the file it became, "" for none
  std::string bytes;  // the file's bytes
};

// A text part becomes a file when its disposition is attachment or when it has a file name;
// otherwise its text joins the letter. The part header is dropped if it holds only known lines,
// while one "X-Other" line keeps all of it. The line end before a boundary belongs to the
// boundary, so "notes.txt" ends in "line two" without CR LF.
TEST_F(TodaysMailTest, PartHeadersAndTextParts) {
  const PartCase cases[] = {
      {"Gmail attachment part: its header leaves the text",
       "Content-Type: application/pdf; name=\"r.pdf\"\nContent-Disposition: attachment; filename=\"r.pdf\"\n"
       "Content-Transfer-Encoding: base64\nContent-ID: <f_abc>\nX-Attachment-Id: f_abc\n\nJVBERi0=\n",
       "", "r.pdf", "%PDF-"},
      {"Python's attachment part: MIME-Version among its lines",
       "Content-Type: image/png\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; "
       "filename=\"pic.png\"\nContent-ID: <pic@example.com>\nMIME-Version: 1.0\n\nAAEC\n",
       "", "pic.png", std::string("\0\1\2", 3)},
      {"inline text with a description and an id stays, without its header",
       "Content-Type: text/plain\nContent-Description: note\nContent-ID: <n1>\nContent-Language: en\n"
       "Content-Location: note.txt\nContent-Base: http://example.com/\n\ninline note\n",
       "inline note\n", "", ""},
      {"a header line of another kind keeps the header in the text, as before",
       "Content-Type: text/plain\nX-Other: kept\n\nshown\n",
       "Content-Type: text/plain\nX-Other: kept\n\nshown\n", "", ""},
      {"text attachment by disposition", "Content-Type: text/plain\nContent-Disposition: attachment\n\nsaved\n", "",
       "Your receipt.txt", "saved"},
      {"text attachment by file name", "Content-Type: text/plain; name=\"notes.txt\"\n\nline one\nline two\n", "",
       "notes.txt", "line one\r\nline two"},
      {"text attachment by disposition file name",
       "Content-Type: text/csv\nContent-Disposition: inline; filename*=UTF-8''data.csv\n\na,b\n", "", "data.csv",
       "a,b"},
      {"calendar invitation", "Content-Type: text/calendar; method=REQUEST; name=\"invite.ics\"\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n",
       "", "invite.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR"},
      {"vCard", "Content-Type: text/x-vcard; name=\"ann.vcf\"\n\nBEGIN:VCARD\nEND:VCARD\n", "", "ann.vcf",
       "BEGIN:VCARD\r\nEND:VCARD"},
      {"inline disposition of text stays inline", "Content-Type: text/plain\nContent-Disposition: inline\n\nshown\n",
       "shown\n", "", ""},
  };
  for (const PartCase& c : cases) {
    for (const std::string& name : AttachmentNames()) remove((attachDir_ + name).c_str());
    std::string header = std::string(kHead) + "Content-Type: multipart/mixed; boundary=m\n\n";
    std::string message = header + "--m\nContent-Type: text/plain\n\nThe letter.\n--m\n" + c.part + "--m--\n";
    Stored s = Store(message);
    EXPECT_EQ(s.result, 1) << c.what;
    // The whole text is compared: the header, the first part without its own header, and the part
    // under test. Boundary lines must not appear.
    std::string expected = Crlf(header + "The letter.\n" + c.text);
    if (!c.file.empty()) expected += Converted(c.file);
    EXPECT_EQ(s.text, expected) << c.what;
    // When no file is expected the directory must be empty, so inline text that was also saved
    // would be noticed.
    if (!c.file.empty()) EXPECT_EQ(Attachment(c.file), c.bytes) << c.what;
    else EXPECT_TRUE(AttachmentNames().empty()) << c.what;
  }
}

// Flowed plain text inside a multipart loses the part header that declared
// it. The decoder tells whether the body stored is flowed text as a whole,
// so that a reader can still join it; the stored text stays as received.
TEST_F(TodaysMailTest, FlowedTextOfTheBodyAsAWhole) {
  // Ends with the empty line, so a body can follow at once. The html and pdf strings below are
  // complete parts, header and body together.
  const std::string flowed = "Content-Type: text/plain; charset=utf-8; format=flowed\n\n";
  // The space before the first line feed marks the line as continued by the next.
  const std::string paragraph = "A paragraph that \ngoes on.\n";
  const std::string html = "Content-Type: text/html\n\n<p>A paragraph that goes on.</p>\n";
  const std::string pdf = "Content-Type: application/pdf; name=\"a.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERg==\n";
  // The first member says that the text is flowed, the second that delsp=yes applies, where the
  // space at a line end is removed on joining.
  const FlowedForm no{}, yes{true, false}, delSp{true, true};
  // The body counts as flowed only if all the text stored in it is flowed with the same delsp.
  // Saved files do not matter, nor does an alternative that was passed over, even a fixed one that
  // was replaced. Fixed text, converted HTML, a kept part header or an enclosed message turns the
  // answer to no, since joining lines would then damage text that is not flowed.
  const struct {
    const char* what;
    std::string type;  // the message's Content-Type value
    std::string body;
    // With decoding off the part headers stay in the stored text, so the same alternative that
    // gives yes above gives no.
    bool noDecode;
    FlowedForm form;
  } cases[] = {
      {"a single flowed part", "text/plain; format=flowed", paragraph, false, yes},
      {"flowed plain beside HTML", "multipart/alternative; boundary=a",
       "--a\n" + flowed + paragraph + "--a\n" + html + "--a--\n", false, yes},
      {"HTML first, then flowed plain", "multipart/alternative; boundary=a",
       "--a\n" + html + "--a\n" + flowed + paragraph + "--a--\n", false, yes},
      {"a fixed version replaced by a later flowed one", "multipart/alternative; boundary=a",
       "--a\nContent-Type: text/plain\n\nfixed \ntext\n--a\n" + flowed + paragraph + "--a--\n", false, yes},
      {"flowed text with a PDF", "multipart/mixed; boundary=m", "--m\n" + flowed + paragraph + "--m\n" + pdf + "--m--\n",
       false, yes},
      {"the PDF first", "multipart/mixed; boundary=m", "--m\n" + pdf + "--m\n" + flowed + paragraph + "--m--\n", false,
       yes},
      {"flowed alternative inside mixed, with a PDF", "multipart/mixed; boundary=m",
       "--m\nContent-Type: multipart/alternative; boundary=a\n\n--a\n" + flowed + paragraph + "--a\n" + html +
           "--a--\n--m\n" + pdf + "--m--\n",
       false, yes},
      {"delsp=yes, quoted-printable, parameters in any case", "multipart/alternative; boundary=a",
       "--a\nContent-Type: Text/Plain; FORMAT=\"Flowed\"; DelSp=YES\nContent-Transfer-Encoding: quoted-printable\n\n"
       "A paragraph th=\nat \ngoes on.\n--a\n" + html + "--a--\n",
       false, delSp},
      {"two flowed parts alike", "multipart/mixed; boundary=m",
       "--m\n" + flowed + paragraph + "--m\n" + flowed + "more \ntext\n--m--\n", false, yes},
      {"flowed and fixed text", "multipart/mixed; boundary=m",
       "--m\n" + flowed + paragraph + "--m\nContent-Type: text/plain\n\nfixed text\n--m--\n", false, no},
      {"flowed parts with different delsp", "multipart/mixed; boundary=m",
       "--m\n" + flowed + paragraph + "--m\nContent-Type: text/plain; format=flowed; delsp=yes\n\nmore\n--m--\n",
       false, no},
      {"HTML read as text", "multipart/alternative; boundary=a", "--a\n" + html + "--a--\n", false, no},
      {"flowed text beside HTML read as text", "multipart/mixed; boundary=m",
       "--m\n" + flowed + paragraph + "--m\n" + html + "--m--\n", false, no},
      {"a part header kept in the text", "multipart/mixed; boundary=m",
       "--m\nContent-Type: text/plain; format=flowed\nX-Other: kept \n\n" + paragraph + "--m--\n", false, no},
      {"an enclosed message keeps its header", "multipart/mixed; boundary=m",
       "--m\n" + flowed + paragraph + "--m\nContent-Type: message/rfc822\n\nFrom: a@b\nSubject: inner\n" +
           "Content-Type: text/plain; format=flowed\n\ninner \ntext\n--m--\n",
       false, no},
      {"fixed text only", "multipart/mixed; boundary=m", "--m\nContent-Type: text/plain\n\nfixed \ntext\n--m--\n",
       false, no},
      {"a PDF only", "multipart/mixed; boundary=m", "--m\n" + pdf + "--m--\n", false, no},
      {"stored as received", "multipart/alternative; boundary=a",
       "--a\n" + flowed + paragraph + "--a\n" + html + "--a--\n", true, no},
  };
  for (const auto& c : cases) {
    for (const std::string& name : AttachmentNames()) remove((attachDir_ + name).c_str());
    Stored s = Store(std::string(kHead) + "Content-Type: " + c.type + "\n\n" + c.body, c.noDecode);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.errors, 0) << c.what;
    // Compares both members, so a wrong delsp fails even where flowed is right.
    EXPECT_EQ(s.flowed, c.form) << c.what;
    // The lines keep the spaces that mark them flowed.
    if (c.form.flowed) {
      // Holds for the quoted-printable case too: "th=" and "at " on the next line join to "that ",
      // and the space at the end must survive decoding.
      EXPECT_NE(s.text.find("that \r\n"), std::string::npos) << c.what << s.text;
    }
  }
}

}  // namespace
