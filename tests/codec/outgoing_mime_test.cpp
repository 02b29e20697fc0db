// The outgoing MIME writer: header lines, text part headers, and attached
// files in every form, checked with Python's email package, sharutils
// uudecode and macutils hexbin.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app/settings.h"
#include "codec/outgoing_mime.h"
#include "codec/rfc2231.h"
#include "mailtext/encoded_words.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "tests/codec/codec_test_support.h"

namespace {

// The standard fixes mt19937's output for a seed, so a seed gives the same bytes in each run and a
// failure can be repeated. The bytes take in NUL, CR, LF and values from 0x80 up, which is what a
// transfer encoding has to carry unharmed.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Leaves eightBitAllowed at its default, which is off; tests that want raw 8-bit text set it on
// the result.
MimeOptions Options(AttachmentEncoding encoding, bool qp = false, bool textAsDocument = false, bool wrap = true) {
  MimeOptions options;
  options.encoding = encoding;
  options.quotedPrintable = qp;
  options.textAsDocument = textAsDocument;
  options.wordWrap = wrap;
  return options;
}

// Message builds a full mail in a StringSink, which keeps the joined text and also the single
// Write calls. The text is for comparing and for Python; the calls are for CheckCalls.
class OutgoingMimeTest : public DataDirTest {
 protected:
  // A whole message as the SMTP client lays it out, attachments included.
  std::string Message(const std::string& body, const std::vector<std::string>& files, const MimeOptions& options,
                      int* result = nullptr) {
    StringSink sink;
    std::string list;
    // MimeHeader gets the paths as one string joined by semicolons. The loop further down hands
    // each path over by itself, so a file name that holds a semicolon still reaches SendAttachment
    // whole.
    for (const std::string& f : files) list += (list.empty() ? "" : ";") + f;
    OutgoingMessage message;
    message.body = body;
    message.attachments = list;
    // The date becomes part of the boundary: 123456789 turns up as "_123456789==_" in the strings
    // that GifAsBase64Part looks for. Changing it here breaks that test.
    message.date = 123456789;
    message.options = options;
    sink.Write("Subject: test\r\n", 15);
    std::string boundary;
    int qp = MimeHeader(message, sink, boundary);
    sink.Write("\r\n", 2);
    int r = 1;
    // MimeHeader leaves the boundary empty when there are no attachments, and the body then
    // follows the header directly as the whole content.
    if (boundary.empty()) {
      sink.Write(body.data(), body.size());
    } else {
      WritePartStart(boundary, sink);
      TextPartHeader(body, "", false, options, sink);
      sink.Write("\r\n", 2);
      // The body is written as given, whatever qp says, so a body passed in must need no encoding.
      // It must also be a single line at most, because it goes out in one call and CheckCalls
      // refuses a line feed before the end of a call.
      sink.Write(body.data(), body.size());
      sink.Write("\r\n", 2);
      // A failed file does not stop the loop. The later files and the closing boundary are still
      // written, and r stays -1.
      for (const std::string& f : files)
        if (SendAttachment(boundary, f, options, sink) < 0) r = -1;
      WriteClosingBoundary(boundary, sink);
    }
    if (result) *result = r;
    EXPECT_GE(qp, 0);
    CheckCalls(sink);
    return sink.text;
  }
  // Every call of the sink is one line (or the unterminated end of a text file).
  void CheckCalls(const StringSink& sink) {
    // Writing the bound as i + 1 < size leaves out the last call and also copes with no calls at
    // all, where size - 1 would wrap round. A call passes with no line feed or with its first one
    // at the very end: "one\r\n" passes, "a\r\nb\r\n" fails because the first line feed is at 2
    // and not at 5.
    for (size_t i = 0; i + 1 < sink.calls.size(); ++i) {
      const std::string& call = sink.calls[i];
      size_t lf = call.find('\n');
      EXPECT_TRUE(lf == std::string::npos || lf == call.size() - 1) << "call " << i << ": " << call;
    }
  }
  // The payloads of the parts as Python decodes them, by file name.
  std::string PythonPayload(const std::string& message, const std::string& name) {
    WriteFile("out.eml", message);
    const char* script =
        "import email,sys\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
        "for p in m.walk():\n"
        "  if p.get_param('name')==sys.argv[2]: sys.stdout.buffer.write(p.get_payload(decode=True))\n";
    WriteFile("payload.py", script);
    std::string out;
    EXPECT_EQ(RunTool("python3 " + PathOf("payload.py") + " " + PathOf("out.eml") + " " + name, "", &out), 0);
    return out;
  }
};

TEST_F(OutgoingMimeTest, PlainAsciiMessage) {
  StringSink sink;
  OutgoingMessage message;
  message.body = "Hello\r\nworld\r\n";
  // Starts out filled to show that MimeHeader empties the boundary itself when there is nothing
  // attached.
  std::string boundary = "x";
  EXPECT_EQ(MimeHeader(message, sink, boundary), 0);
  EXPECT_EQ(sink.text, "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n");
  EXPECT_TRUE(boundary.empty());
}

TEST_F(OutgoingMimeTest, EightBitText) {
  StringSink qp, unannounced, eightBit;
  OutgoingMessage message;
  // A lone 0xE9 is not valid UTF-8, so the text is declared iso-8859-1.
  message.body = "caf\xe9\r\n";
  message.options.quotedPrintable = true;
  std::string boundary;
  // The result 1 tells the caller to send the body quoted-printable; 0 means it goes as it is.
  // That is why the 8bit case below returns 0 although it has a transfer encoding line.
  EXPECT_EQ(MimeHeader(message, qp, boundary), 1);
  EXPECT_EQ(qp.text, "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                     "Content-Transfer-Encoding: quoted-printable\r\n");
  // With quoted-printable off the text still cannot go raw to a server
  // that was not told of 8-bit data; "binary" is never sent.
  message.options.quotedPrintable = false;
  EXPECT_EQ(MimeHeader(message, unannounced, boundary), 1);
  EXPECT_EQ(unannounced.text, qp.text);
  message.options.eightBitAllowed = true;
  EXPECT_EQ(MimeHeader(message, eightBit, boundary), 0);
  EXPECT_EQ(eightBit.text, "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n");
  // Valid UTF-8 is declared as such once the table has the name.
  std::string utf8 = Text(kTextUtf8).empty() ? "iso-8859-1" : Text(kTextUtf8);
  EXPECT_EQ(TextCharset("caf\xc3\xa9", "", true), utf8);
  EXPECT_EQ(TextCharset("caf\xe9", "", true), "iso-8859-1");
  EXPECT_EQ(TextCharset("plain", "", false), "us-ascii");
}

TEST_F(OutgoingMimeTest, WhatNeedsEncoding) {
  MimeOptions wrap = Options(AttachmentEncoding::Mime, false, false, true);
  MimeOptions noWrap = Options(AttachmentEncoding::Mime, false, false, false);
  // With this switch on, the Windows quote bytes 0x91 to 0x94 are replaced by plain quotes on
  // sending, so they alone do not call for an encoding. With it off they count like other 8-bit
  // bytes.
  SetSettingNumber(kSwitchFixCurlyQuotes, 1);
  EXPECT_FALSE(TextNeedsEncoding("\x93quoted\x94 \x91single\x92", "", false, wrap));
  // The second text counts as much as the first: one 8-bit byte in it is enough, even with a plain
  // body.
  EXPECT_TRUE(TextNeedsEncoding("plain", "sig \xe9", false, wrap));
  // The third argument set to true asks for encoding even when both texts are plain.
  EXPECT_TRUE(TextNeedsEncoding("plain", "", true, wrap));
  SetSettingNumber(kSwitchFixCurlyQuotes, 0);
  EXPECT_TRUE(TextNeedsEncoding("\x93quoted\x94", "", false, wrap));
  // With word wrap on, the 1000 bytes are broken into short lines before sending, so only the
  // unwrapped case needs an encoding.
  std::string longLine(1000, 'a');
  EXPECT_FALSE(TextNeedsEncoding(longLine, "", false, wrap));
  EXPECT_TRUE(TextNeedsEncoding(longLine, "", false, noWrap));
  // A line of mail holds at most 998 bytes before its CR LF.
  EXPECT_FALSE(TextNeedsEncoding(std::string(998, 'a') + "\r\n" + std::string(998, 'b'), "", false, noWrap));
  // One byte more than the passing case above, where both lines have exactly 998. The last line
  // has no line end and is measured all the same.
  EXPECT_TRUE(TextNeedsEncoding(std::string(998, 'a') + "\r\n" + std::string(999, 'b'), "", false, noWrap));
  EXPECT_TRUE(TextNeedsEncoding(std::string(998, 'a') + "\n" + std::string(999, 'b'), "", false, noWrap));
  // The length is given because a string made from the bare literal would stop at the NUL and hold
  // nothing but "nul ".
  EXPECT_TRUE(TextNeedsEncoding(std::string("nul \0 inside", 13), "", false, wrap));
  // Sequences of one, two, three and four bytes in turn.
  EXPECT_TRUE(IsValidUtf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  // A lead byte that announces one more byte, with the text ending there.
  EXPECT_FALSE(IsValidUtf8("\xc3"));
  EXPECT_FALSE(IsValidUtf8("\xc0\x80"));       // overlong
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));   // surrogate
  // 0xE9 opens a three-byte sequence in UTF-8, but the "t" after it is no continuation byte.
  // Latin-1 text with accents mostly fails in this way, which is how it is told from UTF-8.
  EXPECT_FALSE(IsValidUtf8("\xe9t\xe9"));
}

// The four settings that decide a text's transfer, in the order of each
// row's expectations: quoted-printable off or on, and whether 8-bit data
// may be sent (the server offered 8BITMIME and the message was announced).
struct TransferSetting {
  bool quotedPrintable, eightBitAllowed;
};
// The tables below index their expectations by this order, so it must not change without them.
// Only setting 1, quoted-printable off and 8-bit allowed, can lead to "8bit"; asking for
// quoted-printable wins in setting 3 although 8-bit data would be allowed.
constexpr TransferSetting kTransferSettings[4] = {{false, false}, {false, true}, {true, false}, {true, true}};
const std::string kQp = "quoted-printable";

TEST_F(OutgoingMimeTest, TypedTextTransferTable) {
  SetSettingNumber(kSwitchFixCurlyQuotes, 1);
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and \x9fe would not fit a char.
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e, \xe2\x82\xac 5\r\n";
  // The rows come in pairs round the limits. 998 bytes pass and 999 do not; the same long line
  // passes once it is wrapped. A NUL forces quoted-printable even where 8-bit data is allowed,
  // since 8bit content may not hold one.
  struct Row {
    const char* name;
    std::string text;
    bool wrap;
    // One charset for all four settings: the way a text travels does not change what it is
    // declared as in these rows.
    std::string charset;
    std::string transfer[4];  // "" for none (7-bit), by kTransferSettings
  } const rows[] = {
      {"ASCII, short lines", "plain\r\nlines\r\n", false, "us-ascii", {"", "", "", ""}},
      {"ASCII, a 998-byte line", std::string(998, 'a') + "\r\n", false, "us-ascii", {"", "", "", ""}},
      {"ASCII, a 999-byte line", std::string(999, 'a') + "\r\n", false, "us-ascii", {kQp, kQp, kQp, kQp}},
      {"ASCII, a 999-byte line wrapped", std::string(999, 'a') + "\r\n", true, "us-ascii", {"", "", "", ""}},
      {"UTF-8, short lines", utf8, false, "utf-8", {kQp, "8bit", kQp, kQp}},
      {"UTF-8, a 998-byte line", utf8 + std::string(998, 'b'), false, "utf-8", {kQp, "8bit", kQp, kQp}},
      {"UTF-8, a 1969-byte line", utf8 + std::string(1969, 'b') + "\r\n", false, "utf-8", {kQp, kQp, kQp, kQp}},
      {"UTF-8, a long line wrapped", utf8 + std::string(1969, 'b') + "\r\n", true, "utf-8", {kQp, "8bit", kQp, kQp}},
      {"UTF-8 with a NUL", utf8 + std::string("\0", 1), false, "utf-8", {kQp, kQp, kQp, kQp}},
      {"Windows-1252", "caf\xe9\r\n", false, "iso-8859-1", {kQp, "8bit", kQp, kQp}},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(std::string(row.name) + ", setting " + std::to_string(i));
      OutgoingMessage message;
      message.body = row.text;
      message.options.wordWrap = row.wrap;
      message.options.quotedPrintable = kTransferSettings[i].quotedPrintable;
      message.options.eightBitAllowed = kTransferSettings[i].eightBitAllowed;
      StringSink single, part;
      std::string boundary;
      int qp = MimeHeader(message, single, boundary);
      std::string expected = "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"" + row.charset + "\"\r\n";
      // Text that is already 7-bit gets no transfer encoding line at all, rather than one that
      // says "7bit".
      if (!row.transfer[i].empty()) expected += "Content-Transfer-Encoding: " + row.transfer[i] + "\r\n";
      EXPECT_EQ(single.text, expected);
      // Only quoted-printable asks the caller to do something, so both "8bit" and no encoding
      // return 0.
      EXPECT_EQ(qp, row.transfer[i] == kQp ? 1 : 0);
      // The same text as the text part of a message with attachments.
      EXPECT_EQ(TextPartHeader(row.text, "", false, message.options, part), qp);
      // Mime-Version belongs to the whole message and not to a part, so the part is compared from
      // Content-Type on. The rest must match byte for byte.
      EXPECT_EQ(part.text, expected.substr(expected.find("Content-Type")));
      // The same decision without any output. If it differed from the header, the body would be
      // sent in another form than the one declared.
      TextTransfer transfer = TextPartTransfer(row.text, "", false, message.options);
      EXPECT_EQ(transfer, row.transfer[i].empty() ? TextTransfer::SevenBit
                          : row.transfer[i] == kQp ? TextTransfer::QuotedPrintable
                                                   : TextTransfer::EightBit);
    }
  }
}

// Curly quotes of Windows text are straightened when the text goes as it
// is, and then need no charset; sent quoted-printable they are kept, and
// the charset says what they are.
TEST_F(OutgoingMimeTest, CurlyQuotesDecideTheCharsetOnlyWhereTheyAreSent) {
  SetSettingNumber(kSwitchFixCurlyQuotes, 1);
  MimeOptions noWrap;
  std::string quoted = "\x93quoted\x94\r\n";
  // The quotes alone would go as us-ascii with straight quotes. The unwrapped line of 1200 bytes
  // forces quoted-printable for the whole text, the quotes then keep their bytes 0x93 and 0x94,
  // and us-ascii would no longer be true of it.
  std::string longQuoted = quoted + std::string(1200, 'x') + "\r\n";
  EXPECT_EQ(TextPartTransfer(quoted, "", false, noWrap), TextTransfer::SevenBit);
  EXPECT_EQ(TextCharset(quoted, "", false), "us-ascii");
  EXPECT_EQ(TextPartTransfer(longQuoted, "", false, noWrap), TextTransfer::QuotedPrintable);
  StringSink sink;
  EXPECT_EQ(TextPartHeader(longQuoted, "", false, noWrap, sink), 1);
  EXPECT_EQ(sink.text, "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n");
}

// Attached text files, inline and as text documents, through Python's
// email package with its strict policy: the decoded text is the file's,
// no line is longer than 998 bytes, and only an 8bit part has 8-bit bytes.
TEST_F(OutgoingMimeTest, TextFileTransferTable) {
  // The first field is the file extension and the last two are the MIME type and subtype, so
  // "out=LOG,,,text,plain" sends .log files as text/plain. Fields in between may be empty.
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=TXT,ttxt,TEXT,text,plain\r\nout=LOG,,,text,plain\r\n");
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e, \xe2\x82\xac 5\n";
  // The ASCII row shows that an inline file keeps its missing last line end: "last" comes back as
  // it was. The long document row differs, for its quoted-printable form comes back with a line
  // end the file did not have.
  struct Row {
    const char* name;
    std::string file;     // its name: .txt goes inline, .log (not all text) as a text document
    std::string content;
    std::string charset;
    std::string decoded;  // as Python reads it, in UTF-8 with LF line ends
    std::string transfer[4];
  } const rows[] = {
      {"ASCII", "a.txt", "one\ntwo\r\n.\nlast", "us-ascii", "one\ntwo\n.\nlast", {"", "", "", ""}},
      {"ASCII, CR line ends", "a.txt", "one\rtwo\r", "us-ascii", "one\ntwo\n", {"", "", "", ""}},
      {"ASCII, a 999-byte line", "a.txt", std::string(999, 'a') + "\n", "us-ascii", std::string(999, 'a') + "\n",
       {kQp, kQp, kQp, kQp}},
      {"UTF-8", "u.txt", utf8 + "end\n", "utf-8", utf8 + "end\n", {kQp, "8bit", kQp, kQp}},
      {"UTF-8, a 1969-byte line", "u.txt", utf8 + std::string(1969, 'b') + "\n", "utf-8",
       utf8 + std::string(1969, 'b') + "\n", {kQp, kQp, kQp, kQp}},
      {"UTF-8 with a NUL", "u.txt", utf8 + std::string("\0\n", 2), "utf-8", utf8 + std::string("\0\n", 2),
       {kQp, kQp, kQp, kQp}},
      {"Latin-1, not UTF-8", "l.txt", "caf\xe9\n", "iso-8859-1", "caf\xc3\xa9\n", {kQp, "8bit", kQp, kQp}},
      {"UTF-8 document", "u.log", utf8 + "bell \x07\n", "utf-8", utf8 + "bell \x07\n", {kQp, "8bit", kQp, kQp}},
      {"UTF-8 document, long line", "u.log", utf8 + std::string(1000, 'c'), "utf-8",
       utf8 + std::string(1000, 'c') + "\n", {kQp, kQp, kQp, kQp}},
  };
  // The strict policy raises an error on a malformed message, which makes the tool fail and stops
  // the test. Part 0 is the typed body, so part 1 is the file. The text is decoded by its declared
  // charset and written as UTF-8, so the Latin-1 byte 0xE9 is expected back as C3 A9.
  const char* script =
      "import email, email.policy, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.strict)\n"
      "p = m.get_payload()[1]\n"
      "head = '%s\\t%s\\t' % (p.get('Content-Transfer-Encoding', ''), p.get_content_charset())\n"
      "text = p.get_content().replace('\\r\\n', '\\n')\n"
      "sys.stdout.buffer.write(head.encode() + text.encode('utf-8'))\n";
  WriteFile("part.py", script);
  for (const Row& row : rows) {
    WriteFile(row.file, row.content);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(std::string(row.name) + ", setting " + std::to_string(i));
      MimeOptions options = Options(AttachmentEncoding::Mime, kTransferSettings[i].quotedPrintable);
      options.eightBitAllowed = kTransferSettings[i].eightBitAllowed;
      TextTransfer expected = row.transfer[i].empty() ? TextTransfer::SevenBit
                              : row.transfer[i] == kQp ? TextTransfer::QuotedPrintable
                                                       : TextTransfer::EightBit;
      // FileTransfer makes its choice from the file alone. It has to agree with the message built
      // next, whose header and bytes are checked separately.
      EXPECT_EQ(FileTransfer(PathOf(row.file), options), expected);
      int result = 0;
      std::string message = Message("Body.\r\n", {PathOf(row.file)}, options, &result);
      EXPECT_EQ(result, 1);
      // Walks the message by CR LF pairs and needs it to end with one; end is set in the body and
      // carries the position to the next round.
      for (size_t at = 0, end; at < message.size(); at = end + 2) {
        end = message.find("\r\n", at);
        // This has to be fatal. With end at npos, end + 2 wraps round to 1 and the loop would
        // start over without end.
        ASSERT_NE(end, std::string::npos) << "a line end that is not CR LF";
        EXPECT_LE(end - at, kLongestMailLine);
        // The explicit length of 3 puts the NUL into the search set, so a bare CR, a bare LF or a
        // NUL inside a line is caught.
        EXPECT_EQ(message.substr(at, end - at).find_first_of(std::string("\r\n\0", 3)), std::string::npos);
      }
      // Raw 8-bit bytes must appear exactly when 8bit was declared. All else in the message is
      // ASCII, so such a byte can only come from the file.
      bool eightBitOnWire = std::any_of(message.begin(), message.end(), [](char c) { return c & 0x80; });
      EXPECT_EQ(eightBitOnWire, expected == TextTransfer::EightBit);
      WriteFile("out.eml", message);
      std::string out;
      ASSERT_EQ(RunTool("python3 " + PathOf("part.py") + " " + PathOf("out.eml"), "", &out), 0) << message;
      EXPECT_EQ(out, row.transfer[i] + "\t" + row.charset + "\t" + row.decoded);
    }
  }
}

TEST_F(OutgoingMimeTest, OptionsWord) {
  // The three low flags are set together with 2 in the bits from 8 up. Those bits hold the
  // encoding: 0 is BinHex, 1 is MIME, 2 is uuencode.
  MimeOptions o = MimeOptionsFromWord(0x0080 | 0x0020 | 0x0004 | (2 << 8));
  EXPECT_TRUE(o.quotedPrintable);
  EXPECT_TRUE(o.textAsDocument);
  EXPECT_TRUE(o.wordWrap);
  EXPECT_EQ(o.encoding, AttachmentEncoding::Uuencode);
  EXPECT_EQ(MimeOptionsFromWord(1 << 8).encoding, AttachmentEncoding::Mime);
  EXPECT_EQ(MimeOptionsFromWord(0).encoding, AttachmentEncoding::BinHex);
  EXPECT_EQ(MimeOptionsFromWord(3 << 8).encoding, AttachmentEncoding::Mime);  // both bits: MIME wins
}

TEST_F(OutgoingMimeTest, GifAsBase64Part) {
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=GIF,,GIFf,image,gif\r\n");
  // 5006 bytes make many lines of base64, so the joins between lines are tested as well as the
  // last, shorter one.
  std::string gif = "GIF89a" + RandomBytes(5000, 1);
  WriteFile("pic.gif", gif);
  std::string message = Message("Here is the picture.\r\n", {PathOf("pic.gif")}, Options(AttachmentEncoding::Mime));
  EXPECT_NE(message.find("Content-Type: multipart/mixed; boundary=\"=====================_123456789==_\"\r\n"),
            std::string::npos);
  // The order of the header lines is part of the check, because the whole block is searched for as
  // one string.
  EXPECT_NE(message.find("\r\n--=====================_123456789==_\r\n"
                         "Content-Type: image/gif; name=\"pic.gif\"\r\n"
                         "Content-Disposition: attachment; filename=\"pic.gif\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(message.find("\r\n--=====================_123456789==_--\r\n"), std::string::npos);
  EXPECT_EQ(PythonPayload(message, "pic.gif"), gif);
}

TEST_F(OutgoingMimeTest, TextFileInline) {
  // The file has bare line feeds, and they must go out as CR LF. The last line has no end and must
  // not be given one.
  WriteFile("notes.txt", "first line\n.\nlast line without end");
  StringSink sink;
  EXPECT_EQ(SendAttachment("\r\n--B", PathOf("notes.txt"), Options(AttachmentEncoding::Mime), sink), 1);
  // An inline text part carries neither a name nor a Content-Disposition, unlike the files sent as
  // attachments.
  EXPECT_EQ(sink.text, "\r\n--B\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n\r\n"
                       "first line\r\n.\r\nlast line without end");
  // The lone "." is a line of its own, so the sink's dot-stuffing sees it.
  EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), ".\r\n"), sink.calls.end());
}

TEST_F(OutgoingMimeTest, BinaryFileAsBinHex) {
  ASSERT_TRUE(ToolExists("hexbin"));
  // BinHex marks repeated bytes with 0x90 and must therefore write a real 0x90 in a special way. A
  // run of twenty of them tests the marker and the repeat count together.
  std::string data = RandomBytes(3000, 2) + std::string(20, '\x90');
  WriteFile("data.bin", data);
  StringSink sink;
  ASSERT_EQ(SendAttachment("\r\n--B", PathOf("data.bin"), Options(AttachmentEncoding::BinHex), sink), 1);
  // No transfer encoding line is expected, since BinHex text is plain ASCII already. The colon
  // opens the encoded data.
  std::string head = "\r\n--B\r\nContent-Type: application/mac-binhex40; name=\"data.bin\"\r\n"
                     "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n\r\n"
                     "(This file must be converted with BinHex 4.0)\r\n:";
  ASSERT_EQ(sink.text.substr(0, head.size()), head);
  // Drops "\r\n--B\r" from the front. The part's header lines stay in, and hexbin has to find the
  // "(This file" line after them.
  WriteFile("in.hqx", sink.text.substr(6));
  std::string out;
  // hexbin writes into the current directory under the name stored in the BinHex data, hence the
  // cd. Finding data.bin.data afterwards shows that the stored name is right too.
  ASSERT_EQ(RunTool("cd " + dir_ + " && hexbin -d in.hqx 2>&1", "", &out), 0) << out;
  EXPECT_EQ(ReadFile("data.bin.data"), data);
}

TEST_F(OutgoingMimeTest, TextFileAsBinHexDropsLineFeeds) {
  WriteFile("three.txt", "one\r\ntwo\r\nthree\r\n");
  StringSink sink;
  // The last argument turns on text-as-document; without it the file would go inline and no BinHex
  // would be made.
  ASSERT_EQ(SendAttachment("\r\n--B", PathOf("three.txt"), Options(AttachmentEncoding::BinHex, false, true), sink), 1);
  WriteFile("in.hqx", sink.text.substr(sink.text.find("(This file")));
  std::string out;
  // The first run unpacks the data and the second lists the stored file information, from which
  // the type and creator are checked below.
  ASSERT_EQ(RunTool("cd " + dir_ + " && hexbin -d in.hqx 2>&1 && hexbin -i in.hqx 2>&1", "", &out), 0) << out;
  // Macintosh text ends its lines with CR alone, so each CR LF of the file must lose its line feed
  // before encoding.
  EXPECT_EQ(ReadFile("three.txt.data"), "one\rtwo\rthree\r");
  EXPECT_NE(out.find("TEXT"), std::string::npos) << out;
  EXPECT_NE(out.find("ttxt"), std::string::npos) << out;
  // A text file with text-as-document off goes inline even with BinHex chosen.
  StringSink inline_;
  SendAttachment("\r\n--B", PathOf("three.txt"), Options(AttachmentEncoding::BinHex), inline_);
  EXPECT_NE(inline_.text.find("text/plain"), std::string::npos);
}

TEST_F(OutgoingMimeTest, BinaryFileAsUuencode) {
  ASSERT_TRUE(ToolExists("uudecode"));
  std::string data = RandomBytes(1000, 3);
  WriteFile("prog.qzx", data);
  StringSink sink;
  ASSERT_EQ(SendAttachment("\r\n--B", PathOf("prog.qzx"), Options(AttachmentEncoding::Uuencode), sink), 1);
  std::string head = "\r\n--B\r\nContent-Type: application/octet-stream; name=\"prog.qzx\"\r\n"
                     "Content-Disposition: attachment; filename=\"prog.qzx\"\r\n"
                     "Content-Transfer-Encoding: x-uuencode\r\n\r\n\r\nbegin 600 prog.qzx\r\n";
  ASSERT_EQ(sink.text.substr(0, head.size()), head);
  std::string firstLine = sink.text.substr(head.size(), sink.text.find("\r\n", head.size()) - head.size());
  // A full uuencode line holds 45 bytes as 60 characters, with one more in front for the length:
  // 45 / 3 * 4 + 1 = 61.
  EXPECT_EQ(firstLine.size(), 61u);
  std::string decoded;
  // The "begin" line with its CR LF is 20 characters long, so 22 back takes in the CR LF of the
  // blank line before it. Another file name would change this number.
  ASSERT_EQ(RunTool("uudecode -o /dev/stdout", sink.text.substr(head.size() - 22), &decoded), 0);
  EXPECT_EQ(decoded, data);
}

TEST_F(OutgoingMimeTest, MappedTextDocumentIsQuotedPrintable) {
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=LOG,,,text,plain\r\n");
  // The accented byte and the equals sign must both be escaped, giving "caf=E9 =3D". The line of
  // 120 letters is longer than the 76 characters quoted-printable allows and needs a soft break.
  std::string content = "caf\xe9 =\r\n" + std::string(120, 'x') + "\r\n";
  WriteFile("app.log", content);
  std::string message = Message("body", {PathOf("app.log")}, Options(AttachmentEncoding::Mime, true));
  // A mapped text file is an attachment with a filename, but its Content-Type carries the charset
  // and no name=. The transfer encoding comes before the disposition here, the other way round
  // from the base64 parts.
  EXPECT_NE(message.find("Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                         "Content-Transfer-Encoding: quoted-printable\r\n"
                         "Content-Disposition: attachment; filename=\"app.log\"\r\n\r\ncaf=E9 =3D\r\n"),
            std::string::npos);
}

TEST_F(OutgoingMimeTest, WholeMessageThroughPython) {
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=PNG,,,image,png\r\n");
  std::string png = RandomBytes(777, 4);
  std::string text = "plain text file\n";
  WriteFile("a.png", png);
  WriteFile("b.txt", text);
  std::string message = Message("Body text.\r\n", {PathOf("a.png"), PathOf("b.txt")}, Options(AttachmentEncoding::Mime));
  const char* script =
      "import email,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "print(m.get_content_type(), len(m.get_payload()))\n"
      "for p in m.get_payload(): print(p.get_content_type(), p.get_content_charset(), p.get_param('name'))\n";
  WriteFile("out.eml", message);
  WriteFile("walk.py", script);
  std::string out;
  ASSERT_EQ(RunTool("python3 " + PathOf("walk.py") + " " + PathOf("out.eml"), "", &out), 0);
  // Three parts: the typed body and the two files. b.txt goes inline, so its line looks just like
  // the body's, without a name.
  EXPECT_EQ(out, "multipart/mixed 3\n"
                 "text/plain us-ascii None\n"
                 "image/png None a.png\n"
                 "text/plain us-ascii None\n");
  EXPECT_EQ(PythonPayload(message, "a.png"), png);
}

TEST_F(OutgoingMimeTest, FailuresAreReported) {
  StringSink sink;
  EXPECT_EQ(SendAttachment("\r\n--B", PathOf("missing.bin"), Options(AttachmentEncoding::Mime), sink), -1);
  // Fatal, because the next line reads the first alert and would be out of range if there were
  // none.
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Could not open the attachment file '" + PathOf("missing.bin") +
                                     "'.  Attachment not included in message.");
  WriteFile("x.bin", RandomBytes(5000, 5));
  StringSink failing;
  // The file is long enough that the sink gives out before the part is finished. SendAttachment
  // must pass that on as -1 and not report a file that was cut short as sent.
  failing.failAfter = 3;
  EXPECT_EQ(SendAttachment("\r\n--B", PathOf("x.bin"), Options(AttachmentEncoding::Mime), failing), -1);
  EXPECT_EQ(BinHexEncodeFile(1, false, MappingContext(), PathOf("missing.bin"), sink), -1);
}

TEST_F(OutgoingMimeTest, FileNameWithLineEndsCannotInjectHeaders) {
  WriteFile("evil\r\nX-Injected: yes.bin", RandomBytes(100, 6));
  StringSink sink;
  ASSERT_EQ(SendAttachment("\r\n--B", PathOf("evil\r\nX-Injected: yes.bin"), Options(AttachmentEncoding::Mime), sink), 1);
  EXPECT_EQ(sink.text.find("\r\nX-Injected"), std::string::npos);
  // The CR and the LF each become an underscore, so the name stays on its own header line and the
  // rest of it remains readable.
  EXPECT_NE(sink.text.find("name=\"evil__X-Injected: yes.bin\""), std::string::npos);
}

// A file name outside ASCII never goes out as raw 8-bit bytes: Python finds
// the name through filename*= (RFC 2231) and through the encoded words of
// name=, whatever the encoding of the file name on disk.
TEST_F(OutgoingMimeTest, FileNamesOutsideAsciiAreEncoded) {
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=PDF,,,application,pdf\r\n");
  // The Windows-1252 case is the one where file and shown differ: 0xEF is not valid UTF-8 there,
  // is taken as a Windows character, and comes back as C3 AF.
  struct Case {
    const char* name;
    std::string file;    // as stored on disk
    std::string shown;   // the UTF-8 name the reader must find
    AttachmentEncoding encoding;
  } const cases[] = {
      {"accented, base64", "\xc3\xa9t\xc3\xa9.pdf", "\xc3\xa9t\xc3\xa9.pdf", AttachmentEncoding::Mime},
      {"CJK with blanks", "\xe6\x8a\xa5\xe5\x91\x8a 2024 (final).pdf", "\xe6\x8a\xa5\xe5\x91\x8a 2024 (final).pdf",
       AttachmentEncoding::Mime},
      {"quote, percent and semicolon", "caf\xc3\xa9 \"50%\"; x.bin", "caf\xc3\xa9 \"50%\"; x.bin",
       AttachmentEncoding::Mime},
      {"Windows-1252 bytes on disk", "na\xefve.bin", "na\xc3\xafve.bin", AttachmentEncoding::Mime},
      {"long name", std::string(40, 'a') + "\xc3\xbc" + std::string(80, 'b') + ".bin",
       std::string(40, 'a') + "\xc3\xbc" + std::string(80, 'b') + ".bin", AttachmentEncoding::Mime},
      {"BinHex part", "\xc3\xa9t\xc3\xa9.bin", "\xc3\xa9t\xc3\xa9.bin", AttachmentEncoding::BinHex},
  };
  // Python reads the name once from the disposition and once from the encoded words in name=. The
  // payload goes to the error stream to keep it apart from the names, except for BinHex, which
  // Python would not decode.
  const char* script =
      "import email,sys\n"
      "from email.header import decode_header, make_header\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "p=m.get_payload()[1]\n"
      "out=[p.get_filename(), str(make_header(decode_header(p.get_param('name'))))]\n"
      "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n"
      "if p.get_content_type()!='application/mac-binhex40': sys.stderr.buffer.write(p.get_payload(decode=True))\n";
  WriteFile("names.py", script);
  std::string content = RandomBytes(300, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file, content);
    std::string message = Message("Body.\r\n", {PathOf(c.file)}, Options(c.encoding));
    // Searching from the body's text on passes over the boundary that opens the text part and
    // stops at the one before the file.
    size_t part = message.find("\r\n--", message.find("Body."));
    ASSERT_NE(part, std::string::npos);
    // Starts two further on, past the CR LF in front of the boundary, and takes everything up to
    // the blank line that ends the header.
    std::string partHeader = message.substr(part, message.find("\r\n\r\n", part + 2) - part);
    // The loop variable is unsigned because a signed char from 0x80 up would be negative and pass
    // the comparison.
    for (unsigned char ch : partHeader) EXPECT_LT(ch, 127) << partHeader;
    for (size_t at = 0, end; at < partHeader.size(); at = end + 2) {
      end = partHeader.find("\r\n", at);
      // The last header line was cut off before its CR LF, so it ends with the string. The step to
      // end + 2 then ends the loop.
      if (end == std::string::npos) end = partHeader.size();
      EXPECT_LE(end - at, 998u) << partHeader;
    }
    WriteFile("out.eml", message);
    std::string out;
    ASSERT_EQ(RunTool("python3 " + PathOf("names.py") + " " + PathOf("out.eml") + " 2>" + PathOf("payload.bin"), "",
                      &out),
              0);
    EXPECT_EQ(out, c.shown + "\n" + c.shown) << partHeader;
    if (c.encoding == AttachmentEncoding::Mime) {
      EXPECT_EQ(ReadFile("payload.bin"), content);
    }
  }
}

// The exact lines for one name: ASCII names keep the single name= form.
TEST_F(OutgoingMimeTest, FileNameLines) {
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=PDF,,,application,pdf\r\n");
  WriteFile("\xc3\xa9t\xc3\xa9.pdf", RandomBytes(50, 8));
  WriteFile("plain.pdf", RandomBytes(50, 8));
  StringSink sink;
  ASSERT_EQ(SendAttachment("\r\n--B", PathOf("\xc3\xa9t\xc3\xa9.pdf"), Options(AttachmentEncoding::Mime), sink), 1);
  // The name= part is built with EncodeHeaderText, so this test does not fix the form of the
  // encoded word. The filename* line is spelled out: each byte of the accented letter becomes its
  // own %XX.
  EXPECT_NE(sink.text.find("\r\n--B\r\n"
                           "Content-Type: application/pdf; name=\"" + EncodeHeaderText("\xc3\xa9t\xc3\xa9.pdf", 0) +
                           "\"\r\n"
                           "Content-Disposition: attachment;\r\n"
                           " filename*=utf-8''%C3%A9t%C3%A9.pdf\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n"),
            std::string::npos)
      << sink.text;
  StringSink plain;
  ASSERT_EQ(SendAttachment("\r\n--B", PathOf("plain.pdf"), Options(AttachmentEncoding::Mime), plain), 1);
  EXPECT_NE(plain.text.find("Content-Type: application/pdf; name=\"plain.pdf\"\r\n"
                            "Content-Disposition: attachment; filename=\"plain.pdf\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\n"),
            std::string::npos)
      << plain.text;
  // One filename parameter only: no plain one beside filename*=.
  EXPECT_EQ(sink.text.find("filename="), std::string::npos) << sink.text;
}

// A file goes out with the type the system knows for it, unless a
// [Mappings] entry names one, and always as an attachment with its name;
// Python's strict reader finds both and the file's bytes.
TEST_F(OutgoingMimeTest, FilesGoWithTheirTypeAndAsAttachments) {
  // Only GIF is mapped, and to a type no system would give it, so image/x-mapped can only have
  // come from this entry.
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=GIF,,,image,x-mapped\r\n");
  // The 16 bytes are the 8-byte PNG signature, a 4-byte length of 13 and the name IHDR. The length
  // is given because the literal holds NULs.
  const std::string pngStart("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  struct Case {
    const char* file;
    std::string start;  // the file's first bytes, as a real one begins
    const char* type;
  } const cases[] = {
      {"photo.png", pngStart, "image/png"},
      {"paper.pdf", "%PDF-1.4\n", "application/pdf"},
      {"letter.docx", std::string("PK\x03\x04\x14\0\x06\0", 8),
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"blob.qzx", std::string("\0\x01\x02\xff", 4), "application/octet-stream"},
      {"\xc3\x9c" "bersicht M\xc3\xa4rz.png", pngStart, "image/png"},
      {"drawing.gif", "GIF89a", "image/x-mapped"},
  };
  const char* script =
      "import email,email.policy,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.strict)\n"
      "p=m.get_payload()[1]\n"
      "out=[p.get_content_type(), p.get_content_disposition(), p.get_filename()]\n"
      "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n"
      "sys.stderr.buffer.write(p.get_payload(decode=True))\n";
  WriteFile("types.py", script);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Random bytes follow the real beginning, so the content would show damage to NULs, line ends
    // or 8-bit bytes.
    std::string content = c.start + RandomBytes(2000, 9);
    WriteFile(c.file, content);
    std::string message = Message("Body.\r\n", {PathOf(c.file)}, Options(AttachmentEncoding::Mime));
    WriteFile("out.eml", message);
    std::string out;
    ASSERT_EQ(RunTool("python3 " + PathOf("types.py") + " " + PathOf("out.eml") + " 2>" + PathOf("payload.bin"), "",
                      &out),
              0);
    // The name is compared in UTF-8 as stored on disk, so the accented one must survive being
    // encoded and read back.
    EXPECT_EQ(out, std::string(c.type) + "\nattachment\n" + c.file) << message.substr(0, 600);
    EXPECT_EQ(ReadFile("payload.bin"), content);
  }
}

// The empty pair of quotes after the charset is where a language could stand. Quote, percent and
// star have a meaning in this syntax and must be escaped inside the value, as "c%d" becoming
// "c%25d" shows; the last case lists marks that may stay as they are.
TEST(Rfc2231WriterTest, ExtendedParameterValue) {
  struct Case {
    const char* utf8;
    const char* written;
  } const cases[] = {
      {"", "utf-8''"},
      {"plain-name_1.txt", "utf-8''plain-name_1.txt"},
      {"\xc3\xa9 t", "utf-8''%C3%A9%20t"},
      {"a\"b'c%d;e*f", "utf-8''a%22b%27c%25d%3Be%2Af"},
      {"!#$&+-.^_`|~", "utf-8''!#$&+-.^_`|~"},
  };
  for (const auto& c : cases) {
    std::string written = ExtendedParameterValue("utf-8", c.utf8);
    EXPECT_EQ(written, c.written);
    // Reads the value back through the project's own parser. The parameter is stored with its star
    // but asked for without it, and must give the original text, the empty one included.
    MimeParameters parameters = {{"filename*", written}};
    EXPECT_EQ(ParameterValue(parameters, "filename"), c.utf8);
  }
}

}  // namespace
