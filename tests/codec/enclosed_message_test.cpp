// Enclosed messages (message/rfc822, a forward as attachment): their header
// is stored as a header is shown, their body decoded by its own header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/codec_test_support.h"

namespace {

const char kHead[] = "From: Sender <s@example.com>\nSubject: Fwd\nMime-Version: 1.0\n";
const char kOuter[] = "Content-Type: multipart/mixed; boundary=b\n\n";

class EnclosedMessageTest : public DecoderTest {
 protected:
  std::string Converted(const std::string& name) { return "Attachment Converted: " + attachDir_ + name + "\r\n"; }
  // A message forwarding `enclosed` (its header, empty line and body).
  static std::string Forward(const std::string& enclosed) {
    return std::string(kHead) + kOuter + "--b\nContent-Type: text/plain\n\nSee below.\n--b\n"
           "Content-Type: message/rfc822\nContent-Disposition: inline\n\n" + enclosed + "--b--\n";
  }
  // What the stored forward holds before the enclosed message.
  static std::string Before() { return Crlf(std::string(kHead) + kOuter + "See below.\n"); }
};

TEST_F(EnclosedMessageTest, HeaderIsStoredAsShown) {
  struct Case {
    const char* what;
    std::string enclosed;  // header, empty line, body
    std::string stored;    // what follows "See below." (CR LF line ends)
  } cases[] = {
      {"encoded subject and sender, MIME lines gone",
       "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.de>\nTo: a@b\n"
       "Subject: =?UTF-8?B?S8O2bG4=?= calling\nDate: Mon, 4 Jan 2027 10:00:00 +0100\nMIME-Version: 1.0\n"
       "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\nContent-ID: <x@y>\n\nHello.\n",
       "From: J\xc3\xbcrgen M\xc3\xbcller <jm@example.de>\r\nTo: a@b\r\nSubject: K\xc3\xb6ln calling\r\n"
       "Date: Mon, 4 Jan 2027 10:00:00 +0100\r\n\r\nHello.\r\n"},
      {"a folded encoded line is joined, other folds stay",
       "Received: from a\n\tby b\nSubject: =?utf-8?q?caf=C3=A9?=\n =?utf-8?q?_cr=C3=A8me?=\nContent-Type:\n text/plain\n\nx\n",
       "Received: from a\r\n\tby b\r\nSubject: caf\xc3\xa9 cr\xc3\xa8me\r\n\r\nx\r\n"},
      {"beside a decoded line, 8-bit bytes are read as Windows-1252",
       "Subject: =?utf-8?q?=E2=82=AC?=\nX-Note: caf\xe9 \x80\n\nbody\n",
       "Subject: \xe2\x82\xac\r\nX-Note: caf\xc3\xa9 \xe2\x82\xac\r\n\r\nbody\r\n"},
      {"nothing to decode: the bytes as they came, less the MIME lines",
       "From: a@b\nX-Raw: caf\xe9\nContent-Type: text/plain\n\nbody\n",
       "From: a@b\r\nX-Raw: caf\xe9\r\n\r\nbody\r\n"},
      {"a malformed header keeps its bytes",
       "no colon here\nSubject: =?utf-8?q?unclosed\n: empty name\nFrom: \"open quote\n\nbody\n",
       "no colon here\r\nSubject: =?utf-8?q?unclosed\r\n: empty name\r\nFrom: \"open quote\r\n\r\nbody\r\n"},
      {"only MIME lines: no header is left",
       "Content-Type: text/plain\nMime-Version: 1.0\n\nbody\n", "body\r\n"},
      {"the body is decoded by its own transfer encoding",
       "Subject: b64\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
       "SW5uZXIgdGV4dAo=\n",
       "Subject: b64\r\n\r\nInner text\n"},
  };
  for (const Case& c : cases) {
    Stored s = Store(Forward(c.enclosed));
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.errors, 0) << c.what;
    EXPECT_EQ(s.text, Before() + c.stored) << c.what;
  }
}

TEST_F(EnclosedMessageTest, ItsPartsAreDecodedLikeAnyOthers) {
  // A forwarded letter with a plain and an HTML version and a file: its
  // preamble and part headers go, the plain version stays, the file is saved.
  std::string enclosed =
      "From: =?utf-8?q?Ren=C3=A9?= <r@example.fr>\nSubject: =?utf-8?q?R=C3=A9union?=\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary*=''inner\n\nThis is a multi-part message.\n"
      "--inner\nContent-Type: multipart/alternative; boundary=alt\n\n"
      "--alt\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
      "=C3=80 demain.\n--alt\nContent-Type: text/html\n\n<p>A demain.</p>\n--alt--\n"
      "--inner\nContent-Type: application/pdf; name=\"x.tmp\"\nContent-Disposition: attachment; filename=\"plan.pdf\"\n"
      "Content-Transfer-Encoding: base64\n\nAAEC\n--inner--\nepilogue\n";
  Stored s = Store(Forward(enclosed));
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.text, Before() + "From: Ren\xc3\xa9 <r@example.fr>\r\nSubject: R\xc3\xa9union\r\n\r\n\xc3\x80 demain.\r\n" +
                        Converted("plan.pdf"));
  EXPECT_EQ(Attachment("plan.pdf"), std::string("\0\1\2", 3));
}

TEST_F(EnclosedMessageTest, DecodedTransferEncodingLineAndOtherOddities) {
  // The reader leaves a decoded encoding's line out as it reads; what is
  // stored decoded is the rest.
  Stored s = Store(Forward("Subject: =?utf-8?q?=C3=BC?=\nContent-Transfer-Encoding: quoted-printable\n"
                           "X-After: kept\n\n=C3=BC\n"));
  EXPECT_EQ(s.text, Before() + "Subject: \xc3\xbc\r\nX-After: kept\r\n\r\n\xc3\xbc\r\n");
  // Stored as received (the refetch after conversion errors): nothing is
  // decoded, not even the enclosed header.
  std::string raw = Forward("Subject: =?utf-8?q?=C3=BC?=\nContent-Type: text/plain\n\nbody\n");
  s = Store(raw, true);
  EXPECT_NE(s.text.find("Subject: =?utf-8?q?=C3=BC?=\r\nContent-Type: text/plain\r\n\r\nbody\r\n"), std::string::npos);
  // A message that ends inside the enclosed header keeps what came.
  s = Store(std::string(kHead) + kOuter + "--b\nContent-Type: message/rfc822\n\nSubject: =?utf-8?q?=C3=BC?=\nX-Cut: ab");
  EXPECT_EQ(s.result, 1);
  EXPECT_NE(s.text.find("Subject: =?utf-8?q?=C3=BC?=\r\nX-Cut: ab\r\n"), std::string::npos) << s.text;
}

TEST_F(EnclosedMessageTest, AHeaderOfHostileSizeIsStoredAsItCame) {
  std::string lines;
  for (int i = 0; i < 12000; ++i) lines += "X-Filler-" + std::to_string(i) + ": " + std::string(20, 'f') + "\n";
  std::string enclosed = "Subject: =?utf-8?q?=C3=BC?=\nContent-Type: text/plain\n" + lines + "\nbody\n";
  Stored s = Store(Forward(enclosed));
  EXPECT_EQ(s.result, 1);
  // (Compared whole, not printed: the texts are long.)
  EXPECT_TRUE(s.text == Before() + Crlf(enclosed));
  // Below the limit it is decoded.
  std::string fewer = lines.substr(0, lines.find("X-Filler-6000:"));
  s = Store(Forward("Subject: =?utf-8?q?=C3=BC?=\nContent-Type: text/plain\n" + fewer + "\nbody\n"));
  EXPECT_TRUE(s.text == Before() + "Subject: \xc3\xbc\r\n" + Crlf(fewer) + "\r\nbody\r\n");
}

TEST_F(EnclosedMessageTest, MatchesPythonsReading) {
  if (!ToolExists("python3")) GTEST_SKIP() << "python3 is not installed";
  const char* make = R"PY(
import email.message, email.policy, sys
inner = email.message.EmailMessage()
inner['From'] = 'Jürgen Müller <jm@example.de>'
inner['Subject'] = 'Grüße aus Köln – Termine für März, ein Betreff, der länger ist als eine Zeile'
inner.set_content('Schöne Grüße\n', charset='iso-8859-1', cte='quoted-printable')
outer = email.message.EmailMessage()
outer['From'] = 'p@example.com'; outer['Subject'] = 'Fwd'
outer.set_content('See below.\n')
outer.add_attachment(inner)
sys.stdout.buffer.write(outer.as_bytes(policy=email.policy.SMTP))
)PY";
  std::string message;
  ASSERT_EQ(RunTool("python3 -c \"$(cat)\"", make, &message), 0);
  WriteFile("message.eml", message);
  const char* read = R"PY(
import email, email.policy, sys
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
inner = [p for p in m.walk() if p.get_content_type() == 'message/rfc822'][0].get_payload(0)
out = 'From: %s\nSubject: %s\n\n%s' % (inner['From'], inner['Subject'], inner.get_content())
sys.stdout.buffer.write(out.encode('utf-8'))
)PY";
  WriteFile("read.py", read);
  std::string python;
  ASSERT_EQ(RunTool("python3 " + PathOf("read.py") + " " + PathOf("message.eml"), "", &python), 0) << python;
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.errors, 0);
  size_t from = s.text.rfind("From: J");
  ASSERT_NE(from, std::string::npos) << s.text;
  std::string enclosed = s.text.substr(from);
  // The body's charset is for the store's text conversion to act on; the
  // header reads as Python reads it.
  EXPECT_EQ(enclosed.substr(0, enclosed.find("\r\n\r\n") + 4), Crlf(python.substr(0, python.find("\n\n") + 2)));
}

}  // namespace
