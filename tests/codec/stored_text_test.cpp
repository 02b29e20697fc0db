// The lines the decoder writes into the In mailbox: none of them can pass as
// a separator, each ends in CR LF, and the text of a text part is stored in
// UTF-8 from the charset it names, keeping the bytes of what does not convert.
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "app/files.h"
#include "codec/mailbox_output.h"
#include "mailtext/display_text.h"
#include "mailtext/separator_line.h"
#include "tests/codec/codec_test_support.h"

namespace {

// Passes IsSeparatorLine. It carries no line end, so each case can add CR LF, LF, CR or nothing;
// its 37 bytes count in the positions worked out below.
const char kForged[] = "From ???@??? Tue Dec 15 01:38:34 1992";
// Stops after a whole header line but before the empty line, so the Content-Type lines must still
// follow. The subject counts too: an HTML part without a name is saved as "Test.html".
const char kHead[] = "From: Sender <s@example.com>\nSubject: Test\nMime-Version: 1.0\n";

// The lines of the text (split after each LF) that would pass as separators.
std::vector<std::string> SeparatorLines(const std::string& text) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    // The LF stays with its line, and a last line without one runs to the end of the text, so end
    // is past start each time and the loop advances. A lone CR ends no line here.
    size_t end = feed == std::string::npos ? text.size() : feed + 1;
    if (IsSeparatorLine(text.data() + start, static_cast<int>(end - start)))
      found.push_back(text.substr(start, end - start));
    start = end;
  }
  return found;
}

// Every byte outside printable ASCII, and "=", as quoted-printable "=XX".
std::string QuotedPrintable(const std::string& bytes) {
  std::string out;
  // Plain char may be signed: E9 would then turn negative and print as FFFFFFE9, cut short by the
  // buffer, instead of "=E9".
  for (unsigned char c : bytes) {
    // CR takes the branch below, so CR LF becomes "=0D=0A" and the result is one physical line; a
    // caller that wants that line ended adds the line feed itself.
    if (c == '\n') {
      out += "=0A";
    } else if (c < 0x20 || c >= 0x7f || c == '=') {
      char hex[4];
      snprintf(hex, sizeof hex, "=%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Works on MailboxOutput without the decoder: what varies is how the bytes are split over calls to
// Write, and what counts is the file after closing.
class MailboxOutputTest : public DataDirTest {
 protected:
  // Writes the pieces through a fresh output and returns the file.
  std::string Written(const std::vector<std::string>& pieces, int32_t* position = nullptr) {
    File* file = FileCreate(64, true);
    FileOpen(file, kWriteAppendCreate, PathOf("OUT.MBX"));
    {
      // The block destroys the output before its file is closed and destroyed. EndLine is not
      // called, so a case can show what happens to a last line that never ends.
      MailboxOutput out(file);
      for (const std::string& piece : pieces) EXPECT_EQ(out.Write(piece.data(), piece.size()), 1);
      if (position) *position = out.Position();
    }
    FileClose(file);
    FileDestroy(file);
    return ReadWholeFile(PathOf("OUT.MBX"));
  }
};

// The mark belongs in front of the line, but the line can only be judged by bytes that come later.
// In "in pieces" the first write is "Fr" and the line end arrives in two more writes, yet the ">"
// must stand before the "F". A separator that is never ended gets no mark.
TEST_F(MailboxOutputTest, LinesThatWouldPassAsSeparatorsGetTheirMarkHoweverTheyAreWritten) {
  const std::string forged = kForged;
  // Makes a line of 639 bytes with its CR LF, or 1239 with two tails; it is still to be marked,
  // because the date stands near the front. The opposite case puts 520 letters before the date,
  // which then starts at offset 528 and no longer counts.
  const std::string longTail(600, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string stored;
  } const cases[] = {
      {"whole line with CR LF", {"a\r\n", forged + "\r\n", "b\r\n"}, "a\r\n>" + forged + "\r\nb\r\n"},
      {"whole line with LF", {forged + "\n"}, ">" + forged + "\n"},
      {"several lines in one write", {"a\r\n" + forged + "\r\n" + forged + "\r\nz\r\n"},
       "a\r\n>" + forged + "\r\n>" + forged + "\r\nz\r\n"},
      {"in pieces", {"Fr", "om ???@??? Tue Dec 15", " 01:38:34 1992", "\r", "\n"}, ">" + forged + "\r\n"},
      {"the last line, never ended", {"a\r\n", forged}, "a\r\n" + forged},
      {"longer than a reader examines", {forged + longTail + "\r\n"}, ">" + forged + longTail + "\r\n"},
      {"longer, in pieces", {forged, longTail, longTail + "\r\n"}, ">" + forged + longTail + longTail + "\r\n"},
      {"already marked", {">" + forged + "\r\n"}, ">" + forged + "\r\n"},
      {"not at a line start", {"x" + forged + "\r\n"}, "x" + forged + "\r\n"},
      {"only the first word", {"From me to you\r\n", "From\r\n"}, "From me to you\r\nFrom\r\n"},
      {"the date beyond what a reader examines", {"From " + std::string(520, 'a') + " b Dec 15 01:38:34 1992\r\n"},
       "From " + std::string(520, 'a') + " b Dec 15 01:38:34 1992\r\n"},
  };
  for (const Case& c : cases) {
    int32_t position = 0;
    std::string stored = Written(c.pieces, &position);
    EXPECT_EQ(stored, c.stored) << c.what;
    // The position includes the added mark: the forged line with LF gives 1 + 37 + 1 = 39. Bytes
    // of a line not yet ended count as well: 3 + 37 = 40.
    EXPECT_EQ(position, static_cast<int32_t>(stored.size())) << c.what;
    std::remove(PathOf("OUT.MBX").c_str());
  }
}

// CutBack takes the position to keep, not a number of bytes to drop: on "Fxx", CutBack(1) leaves
// "F". Dropping one byte would leave "Fx", and the line could no longer begin with "From".
TEST_F(MailboxOutputTest, CutBackJudgesWhatIsLeftOfTheLine) {
  File* file = FileCreate(64, true);
  FileOpen(file, kWriteAppendCreate, PathOf("OUT.MBX"));
  {
    MailboxOutput out(file);
    out.Write("Fxx");
    out.CutBack(1);  // back to "F": the line may still become a separator
    out.Write("rom ???@??? Tue Dec 15 01:38:34 1992\r\n");
    // The first line with its mark makes this 1 + 37 + 2 = 40. Cutting back to it later must also
    // remove the second line's ">", which the caller never wrote.
    int32_t start = out.Position();
    out.Write(kForged);
    out.Write("\r\n");
    out.CutBack(start);  // the whole marked line goes
    out.Write("ok");
    // Ends "ok" with CR LF. The second call finds nothing to end: it must add no bytes and still
    // return 1.
    EXPECT_EQ(out.EndLine(), 1);
    EXPECT_EQ(out.EndLine(), 1);  // once only
  }
  FileClose(file);
  FileDestroy(file);
  EXPECT_EQ(ReadWholeFile(PathOf("OUT.MBX")), ">" + std::string(kForged) + "\r\nok\r\n");
}

// Each test gives Store a message and examines the text it left. That text starts at the message
// header, while bodyOffset also counts the separator line before it, so taking off
// separator_.size() gives the place of the body. The loops remove IN.MBX after each case, so the
// next one starts without the last message.
class StoredTextTest : public DecoderTest {
 protected:
  // The directory and the name are joined as they are, so attachDir_ must already end in its
  // separator.
  std::string Converted(const std::string& name) { return "Attachment Converted: " + attachDir_ + name + "\r\n"; }
  // A message of one text part with the given header lines and body.
  static std::string Single(const std::string& partHeader, const std::string& body) {
    // partHeader must end in its own line feed; the one added here is then the empty line that
    // closes the header.
    return std::string(kHead) + partHeader + "\n" + body;
  }
};

// Lines have to be judged after decoding. "=46rom", or "Fr=" with "om" on the next line, is no
// separator in the message as received and becomes "From" only once decoded.
TEST_F(StoredTextTest, DecodedLinesThatWouldPassAsSeparatorsAreMarked) {
  const std::string forged = kForged;
  const std::string base64 = "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n";
  const std::string qp = "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n";
  struct Case {
    const char* what;
    std::string message;
  } const cases[] = {
      {"base64 with CR LF", Single(base64, Base64Lines("before\r\n" + forged + "\r\nafter\r\n"))},
      {"base64 with LF", Single(base64, Base64Lines("before\n" + forged + "\nafter\n"))},
      {"base64 with CR", Single(base64, Base64Lines("before\r" + forged + "\rafter\r"))},
      {"base64 as the first line", Single(base64, Base64Lines(forged + "\r\nafter\r\n"))},
      {"quoted-printable", Single(qp, "before\n=46rom ???@??? Tue Dec 15 01:38:34 1992\nafter\n")},
      {"quoted-printable line feed", Single(qp, "before=0A" + forged + "=0Aafter\n")},
      {"soft line breaks", Single(qp, "before\nFr=\nom ???@??? Tue=\n Dec 15 01:38:34 1992\nafter\n")},
      {"8bit with a bare CR", Single("Content-Type: text/plain; charset=utf-8\n",
                                     "before\r" + forged + "\nafter\n")},
      {"in a multipart", std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + base64 + "\n" +
                             Base64Lines("before\n" + forged + "\nafter\n") + "--b--\n"},
      {"in another charset", Single("Content-Type: text/plain; charset=koi8-r\nContent-Transfer-Encoding: base64\n",
                                    Base64Lines("before\n" + forged + "\nafter\n"))},
      {"HTML read as text", Single("Content-Type: text/html\nContent-Transfer-Encoding: base64\n",
                                   Base64Lines("<p>before<br>" + forged + "<br>after</p>"))},
      {"richtext", Single("Content-Type: text/richtext\nContent-Transfer-Encoding: base64\n",
                          Base64Lines("before\n" + forged + "\nafter\n"))},
  };
  for (const Case& c : cases) {
    Stored s = Store(c.message);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(SeparatorLines(s.text), std::vector<std::string>{}) << c.what << "\n" << s.text;
    // Shows that the line is present, marked and ended by CR LF, even where it came with a lone
    // CR, on which SeparatorLines does not split.
    EXPECT_NE(s.text.find(">" + forged + "\r\n"), std::string::npos) << c.what << "\n" << s.text;
    EXPECT_NE(s.text.find("after"), std::string::npos) << c.what;
    std::remove(PathOf("IN.MBX").c_str());
  }
}

// Each sample of text in its charset and in UTF-8.
struct CharsetSample {
  const char* charset;
  std::string bytes;
  std::string utf8;
};

// The literals are split where a hex digit follows a hex escape: "\x9f" "e" is the byte 9F and a
// letter, while "\x9fe" would be one escape too large for a char.
std::vector<CharsetSample> Samples() {
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xa1\xe3\x83\xbc\xe3\x83\xab";
  // Some labels are read more widely than they state. Byte 80 under iso-8859-1 is expected as the
  // euro sign, its meaning in windows-1252, and E9 under us-ascii as the Latin-1 letter.
  // "UTF-8*de" has a language after the asterisk, which must not hide the charset.
  return {
      {"ISO-2022-JP", "\x1b$BF|K\x5c" "8l$N%a!<%k\x1b(B", japanese},
      {"Shift_JIS", "\x93\xfa\x96{\x8c\xea\x82\xcc\x83\x81\x81[\x83\x8b", japanese},
      {"gb2312", "\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7", "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c"},
      {"big5", "\xa4\xa4\xa4\xe5\xb6l\xa5\xf3", "\xe4\xb8\xad\xe6\x96\x87\xe9\x83\xb5\xe4\xbb\xb6"},
      {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4 \xcd\xc9\xd2",
       "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80"},
      {"iso-8859-15", "Preis: 5 \xa4", "Preis: 5 \xe2\x82\xac"},
      {"windows-1252", "\x93Zitat\x94 \x96 \xc4nderung", "\xe2\x80\x9cZitat\xe2\x80\x9d \xe2\x80\x93 \xc3\x84nderung"},
      {"iso-8859-1", "caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac"},
      {"us-ascii", "caf\xe9", "caf\xc3\xa9"},
      {"utf-8", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
      {"UTF-8*de", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
  };
}

TEST_F(StoredTextTest, TextPartsAreStoredInUtf8FromTheCharsetTheyName) {
  for (const CharsetSample& sample : Samples()) {
    const std::string text = "First line.\n" + sample.bytes + "\nLast line.\n";
    const std::string expected = "First line.\r\n" + sample.utf8 + "\r\nLast line.\r\n";
    const std::string type = std::string("Content-Type: text/plain; charset=\"") + sample.charset + "\"\n";
    // Quoted-printable gets its text through Crlf first, so the line ends are encoded too, and the
    // line feed added last only ends the physical line. The multipart form has bare LF inside its
    // base64 and must be stored alike.
    struct Form {
      const char* what;
      std::string message;
    } const forms[] = {
        {"8bit", Single(type + "Content-Transfer-Encoding: 8bit\n", text)},
        {"base64", Single(type + "Content-Transfer-Encoding: base64\n", Base64Lines(Crlf(text)))},
        {"quoted-printable", Single(type + "Content-Transfer-Encoding: quoted-printable\n",
                                    QuotedPrintable(Crlf(text)) + "\n")},
        {"in a multipart", std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + type +
                               "Content-Transfer-Encoding: base64\n\n" + Base64Lines(text) +
                               "--b\nContent-Type: text/plain; charset=us-ascii\n\nSecond part.\n--b--\n"},
        {"in an alternative", std::string(kHead) + "Content-Type: multipart/alternative; boundary=b\n\n--b\n" +
                                  type + "\n" + text + "--b--\n"},
    };
    for (const Form& form : forms) {
      Stored s = Store(form.message);
      EXPECT_EQ(s.result, 1);
      EXPECT_EQ(s.errors, 0);
      EXPECT_NE(s.text.find(expected), std::string::npos) << sample.charset << " " << form.what << "\n" << s.text;
      EXPECT_TRUE(IsValidUtf8(s.text)) << sample.charset << " " << form.what;
      std::remove(PathOf("IN.MBX").c_str());
    }
  }
}

TEST_F(StoredTextTest, HtmlReadAsTextIsStoredInUtf8) {
  for (const CharsetSample& sample : Samples()) {
    std::string message = Single(std::string("Content-Type: text/html; charset=") + sample.charset +
                                     "\nContent-Transfer-Encoding: base64\n",
                                 Base64Lines("<p>" + sample.bytes + "</p>"));
    Stored s = Store(message);
    // The line ends around the sample are part of the match, so a tag left before or after it
    // would make the search fail.
    EXPECT_NE(s.text.find("\n" + sample.utf8 + "\r\n"), std::string::npos) << sample.charset << "\n" << s.text;
    EXPECT_TRUE(IsValidUtf8(s.text)) << sample.charset;
    std::remove(PathOf("IN.MBX").c_str());
  }
}

// The fallback goes line by line. Under gb2312, C4 E3 converts, the lone C4 on the next line stays
// C4, and BA C3 after it converts again, so a failure must not upset later lines. UTF-16 falls
// back as a whole: its bytes stay, the 0A among them included, and only a final CR LF is added.
TEST_F(StoredTextTest, LinesThatDoNotConvertKeepTheirBytes) {
  struct Case {
    const char* what;
    const char* charset;
    // Texts with zero bytes are built with their length, since the string would otherwise end at
    // the first zero: 5 bytes of UTF-16 become 7 stored ones.
    std::string text;      // the part's decoded text
    std::string expected;  // its stored lines
  } const cases[] = {
      {"a part ending inside a Shift_JIS character", "Shift_JIS", "\x93\xfa\x96{\n\x93\xfa\x96",
       "\xe6\x97\xa5\xe6\x9c\xac\r\n\x93\xfa\x96\r\n"},
      {"a part ending inside a UTF-8 sequence", "utf-8", "ok\nGr\xc3", "ok\r\nGr\xc3\r\n"},
      {"an invalid line among good ones", "gb2312", "\xc4\xe3\n\xc4\n\xba\xc3\n",
       "\xe4\xbd\xa0\r\n\xc4\r\n\xe5\xa5\xbd\r\n"},
      {"invalid lines one after the other", "gb2312", "\xc4\n\xff\n\xc4\n\xc4\xe3\n",
       "\xc4\r\n\xff\r\n\xc4\r\n\xe4\xbd\xa0\r\n"},
      {"invalid UTF-8", "utf-8", "caf\xe9\n", "caf\xe9\r\n"},
      {"UTF-8 under the default label", "us-ascii", "caf\xc3\xa9\ncaf\xe9\n", "caf\xc3\xa9\r\ncaf\xc3\xa9\r\n"},
      {"UTF-8 under a Latin-1 label", "iso-8859-1", "\xe2\x80\x93\n", "\xe2\x80\x93\r\n"},
      {"a converter without a name of its own", "lmbcs1", std::string("\x01\0\n\x01\0\n\xff\n", 8),
       std::string("\x01\0\r\n\x01\0\r\n\xc2\xa0\r\n", 12)},
      {"an unknown charset", "x-no-such-charset", "caf\xe9\n", "caf\xe9\r\n"},
      {"ISO-2022-JP cut after its escape", "iso-2022-jp", "\x1b$BF|K\x5c" "8\n", "\x1b$BF|K\x5c" "8\r\n"},
      {"UTF-16 ending inside a unit", "utf-16le", std::string("a\0\n\0b", 5), std::string("a\0\n\0b\r\n", 7)},
      {"UTF-16 with half a surrogate pair", "utf-16be", std::string("\xd8\x3d\0a", 4), std::string("\xd8\x3d\0a\r\n", 6)},
  };
  for (const Case& c : cases) {
    std::string message =
        Single(std::string("Content-Type: text/plain; charset=") + c.charset + "\nContent-Transfer-Encoding: base64\n",
               Base64Lines(c.text));
    Stored s = Store(message);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.text.substr(s.descriptor.bodyOffset - static_cast<int32_t>(separator_.size())), c.expected)
        << c.what;
    EXPECT_EQ(s.text.find("\xef\xbf\xbd"), std::string::npos) << c.what;  // no U+FFFD
    std::remove(PathOf("IN.MBX").c_str());
  }
}

// A UTF-16 line feed is two bytes, so splitting lines at the byte 0A before converting would tear
// units apart. Conversion has to come first, then the line ends and the check for separators.
TEST_F(StoredTextTest, WideCharsetsAreConvertedWhole) {
  // Converted, its lines are stored as any others: CR LF, and the ">".
  const std::string expected = "Gr\xc3\xbc\xc3\x9f" "e\r\n>From ???@??? Tue Dec 15 01:38:34 1992\r\nend\r\n";
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e\nFrom ???@??? Tue Dec 15 01:38:34 1992\r\nend";
  struct Case {
    const char* charset;
    std::string bytes;
  };
  // The UTF-8 text in UTF-16 (little-endian, after `mark` when given) and big-endian.
  auto wide = [&](bool big, const std::string& mark) {
    // Plain "utf-16" does not state a byte order, so that case starts with the little-endian mark
    // FF FE. The mark is not text: the expected body begins with "Gr".
    std::string out = mark;
    for (char16_t unit : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String()) {
      char low = static_cast<char>(unit & 0xff), high = static_cast<char>(unit >> 8);
      // Braces build a string of exactly these two bytes, zero included; parentheses would mean a
      // count and a fill character. "G" (0047) gives 47 00, or 00 47 when big.
      out += big ? std::string{high, low} : std::string{low, high};
    }
    return out;
  };
  const Case cases[] = {
      {"utf-16", wide(false, "\xff\xfe")},
      {"UTF-16LE", wide(false, "")},
      {"utf-16be", wide(true, "")},
  };
  for (const Case& c : cases) {
    std::string message = Single(std::string("Content-Type: text/plain; charset=") + c.charset +
                                     "\nContent-Transfer-Encoding: base64\n",
                                 Base64Lines(c.bytes));
    // Pieces of 5 bytes: the units come apart.
    Stored s = Store(message, false, 100000, 5);
    std::string body = s.text.substr(s.descriptor.bodyOffset - static_cast<int32_t>(separator_.size()));
    EXPECT_EQ(body, expected) << c.charset;
    std::remove(PathOf("IN.MBX").c_str());
  }
}

TEST_F(StoredTextTest, Iso2022JpShiftsAreReadAcrossPiecesAndEndWithTheirLine) {
  // Fed 4 bytes at a time, escapes come apart; the converter of the part
  // reads on. A shift left open at a line end ends there, as the charset's
  // mail form (RFC 1468) has every line end in ASCII.
  std::string text = "a\x1b$BF|K\x5c\x1b(Bb\n\x1b$BF|\nK\x5c\x1b(B ok\n";
  std::string message = Single("Content-Type: text/plain; charset=iso-2022-jp\n", text);
  Stored s = Store(message, false, 100000, 4);
  std::string body = s.text.substr(s.descriptor.bodyOffset - static_cast<int32_t>(separator_.size()));
  // The second line never closes its shift, so the shift ends with the line. The two bytes that
  // start the third line are then plain "K" and "\", though the same two bytes made a Japanese
  // character inside the shift of the first line.
  EXPECT_EQ(body, "a\xe6\x97\xa5\xe6\x9c\xac" "b\r\n\xe6\x97\xa5\r\nK\\ ok\r\n");
}

// Text without a line end of its own would run into whatever is stored next, such as "next part"
// or an "Attachment Converted" line. In the HTML case that attachment is the saved original of the
// part itself.
TEST_F(StoredTextTest, EveryPartEndsOnALineOfItsOwn) {
  const std::string mixed = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n";
  struct Case {
    const char* what;
    std::string message;
    std::string body;
  } const cases[] = {
      {"base64 text without a line break, then an attachment",
       mixed + "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + Base64Lines("no break") +
           "--b\nContent-Type: application/octet-stream; name=\"data.bin\"\nContent-Transfer-Encoding: base64\n\n"
           "AAEC\n--b--\n",
       "no break\r\n" + Converted("data.bin")},
      {"quoted-printable text ending in a soft break, then text",
       mixed + "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nno break=\n--b\n"
               "Content-Type: text/plain\n\nnext part\n--b--\n",
       "no break\r\nnext part\r\n"},
      {"HTML without a line break, then an attachment",
       mixed + "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\n" + Base64Lines("<b>bold</b>") +
           "--b--\n",
       "bold\r\n" + Converted("Test.html")},
      {"a whole body without a line break",
       std::string(kHead) + "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + Base64Lines("end"),
       "end\r\n"},
  };
  for (const Case& c : cases) {
    Stored s = Store(c.message);
    EXPECT_EQ(s.result, 1) << c.what;
    std::string body = s.text.substr(s.descriptor.bodyOffset - static_cast<int32_t>(separator_.size()));
    EXPECT_EQ(body, c.body) << c.what;
    std::remove(PathOf("IN.MBX").c_str());
    for (const std::string& name : AttachmentNames()) std::remove((attachDir_ + name).c_str());
  }
}

// In "CR CR LF" the first CR is a line end by itself and the CR LF is a second one, so an empty
// line results. A last line without an end gets one.
TEST_F(StoredTextTest, DecodedLineEndsBecomeCrLf) {
  struct Case {
    const char* what;
    std::string text;
    std::string stored;
  } const cases[] = {
      {"LF", "one\ntwo\n\nfour\n", "one\r\ntwo\r\n\r\nfour\r\n"},
      {"CR", "one\rtwo\r", "one\r\ntwo\r\n"},
      {"mixed", "one\r\ntwo\nthree\rfour", "one\r\ntwo\r\nthree\r\nfour\r\n"},
      {"CR CR LF", "one\r\r\ntwo\r\n", "one\r\n\r\ntwo\r\n"},
  };
  for (const Case& c : cases) {
    // Fed in pieces of 3 bytes: a CR and its LF come apart.
    for (size_t piece : {size_t{3}, size_t{2047}}) {
      Stored s = Store(Single("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n", Base64Lines(c.text)),
                       false, 100000, piece);
      EXPECT_EQ(s.text.substr(s.descriptor.bodyOffset - static_cast<int32_t>(separator_.size())), c.stored)
          << c.what << " " << piece;
      std::remove(PathOf("IN.MBX").c_str());
    }
  }
}

// Bytes 96 and C4 in the text are the same characters as %E2%80%93 and %C3%84 in the file name.
// Both lines must store them as E2 80 93 and C3 84, or one message would mix two charsets.
TEST_F(StoredTextTest, AttachmentPathBesideAWindows1252TextIsUtf8Too) {
  std::string message =
      std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
      "Content-Type: text/plain; charset=windows-1252\nContent-Transfer-Encoding: quoted-printable\n\n"
      "Die =84Nord=96=C4nderungen=93 im Anhang.\n--b\n"
      "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment;\n filename*=UTF-8''Nord%E2%80%93%C3%84nderungen.docx\n\nAAEC\n--b--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  const std::string name = "Nord\xe2\x80\x93\xc3\x84nderungen.docx";
  std::string body = s.text.substr(s.descriptor.bodyOffset - static_cast<int32_t>(separator_.size()));
  EXPECT_EQ(body, "Die \xe2\x80\x9eNord\xe2\x80\x93\xc3\x84nderungen\xe2\x80\x9c im Anhang.\r\n" + Converted(name));
  EXPECT_TRUE(IsValidUtf8(s.text));
}

TEST_F(StoredTextTest, ConvertedFlowedPartStaysFlowed) {
  // The "=" at the line end is a soft break and vanishes, joining "and " to "more ". The space
  // after "more" must survive: in flowed text it says that the next line continues this one.
  std::string flowed = Single("Content-Type: text/plain; charset=iso-8859-1; format=flowed\n"
                              "Content-Transfer-Encoding: quoted-printable\n",
                              "caf=E9 and =\nmore \nend\n");
  Stored s = Store(flowed);
  EXPECT_TRUE(s.flowed.flowed);
  EXPECT_NE(s.text.find("caf\xc3\xa9 and more \r\nend\r\n"), std::string::npos) << s.text;
}

TEST_F(StoredTextTest, MessageStoredAsReceivedKeepsItsBytes) {
  std::string message = Single("Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n",
                               "caf=E9\n");
  // With true as second argument nothing is decoded: "=E9" and the transfer encoding line stay,
  // and only the line ends change.
  Stored s = Store(message, true);
  EXPECT_EQ(s.text, Crlf(message));
}

}  // namespace

namespace {

// Python's email package writes each part in its charset, choosing the
// transfer encoding itself, and reads its text back: the stored message must
// hold that text, in UTF-8 with CR LF line ends.
TEST_F(StoredTextTest, StoredTextIsWhatPythonsEmailReads) {
  ASSERT_TRUE(ToolExists("python3"));
  const char* script = R"PY(
import email.mime.multipart, email.mime.text, email.policy, sys
texts = [
    ('iso-2022-jp', '\u65e5\u672c\u8a9e\u306e\u30e1\u30fc\u30eb\n\u4e8c\u884c\u76ee\n'),
    ('shift_jis', '\u65e5\u672c\u8a9e\u306e\u30e1\u30fc\u30eb\n'),
    ('gb2312', '\u4f60\u597d\u4e16\u754c\n'),
    ('big5', '\u4e2d\u6587\u90f5\u4ef6\n'),
    ('koi8-r', '\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440\n'),
    ('iso-8859-15', 'Preis: 5 \u20ac\n'),
    ('windows-1252', '\u201cZitat\u201d \u2013 \u00c4nderung\n'),
    ('utf-8', 'Gr\u00fc\u00dfe\nFrom ???@??? Tue Dec 15 01:38:34 1992\n'),
    ('utf-16', 'Wide text\n'),
]
m = email.mime.multipart.MIMEMultipart()
m['From'] = 'p@example.com'; m['Subject'] = 'charsets'
for charset, text in texts:
    m.attach(email.mime.text.MIMEText(text, 'plain', charset))
raw = m.as_bytes()
sys.stdout.buffer.write(raw)
sys.stdout.buffer.write(b'\0')
parsed = email.message_from_bytes(raw, policy=email.policy.default)
for part in parsed.iter_parts():
    sys.stdout.buffer.write(part.get_content().encode('utf-8') + b'\0')
)PY";
  std::string out;
  ASSERT_EQ(RunTool("python3 -c \"$(cat)\"", script, &out), 0);
  std::vector<std::string> pieces;
  for (size_t start = 0, nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1)
    pieces.push_back(out.substr(start, nul - start));
  // One message and nine texts. This has to stop the test, because pieces[0] is read next.
  ASSERT_EQ(pieces.size(), 10u);
  Stored s = Store(pieces[0]);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.errors, 0);
  for (size_t i = 1; i < pieces.size(); ++i) {
    std::string expected = Crlf(pieces[i]);
    size_t forged = expected.find("From ???");
    // Python returns the line bare, while the stored one carries the mark, so the expected text
    // needs it too.
    if (forged != std::string::npos) expected.insert(forged, ">");
    EXPECT_NE(s.text.find(expected), std::string::npos) << i << "\n" << expected << "\n" << s.text;
  }
  EXPECT_TRUE(IsValidUtf8(s.text));
  EXPECT_EQ(SeparatorLines(s.text), std::vector<std::string>{});
}

}  // namespace
