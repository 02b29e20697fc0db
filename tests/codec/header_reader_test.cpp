// The header tokenizer and reader: tokens, the descriptor, and the stored
// header (byte for byte, less a decoded body's Content-Transfer-Encoding).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "app/files.h"
#include "codec/header_reader.h"
#include "codec/mailbox_output.h"
#include "codec/rfc2231.h"
#include "tests/codec/codec_test_support.h"

namespace {

// Collects the tokens of one header as (type, text) pairs, fed in a single piece. The
// end-of-header token is part of the result and nothing after it is read, so a test can compare
// the whole list, its last entry included.
std::vector<std::pair<int, std::string>> Tokens(const std::string& text) {
  HeaderTokenizer tokenizer;
  tokenizer.Feed(text.data(), text.size());
  // Must come before the loop: without it the tokenizer answers kTokenNeedInput when it lacks
  // look-ahead, and the loop below stops only for kTokenEnd or the end of the header.
  tokenizer.EndOfInput();
  std::vector<std::pair<int, std::string>> tokens;
  for (int t; (t = tokenizer.NextToken()) != kTokenEnd;) {
    tokens.emplace_back(t, tokenizer.token());
    if (t == kTokenEndOfHeader) break;
  }
  return tokens;
}

using Tok = std::pair<int, std::string>;

// The borders of the classes: NUL is a control character, but DEL (127) and bytes above it, such
// as 200, fall into kClassOther together with plain punctuation such as '-'.
TEST(HeaderTokenizer, CharacterClasses) {
  EXPECT_EQ(ClassOf('a'), kClassLetter);
  EXPECT_EQ(ClassOf('7'), kClassDigit);
  EXPECT_EQ(ClassOf(0), kClassControl);
  EXPECT_EQ(ClassOf(127), kClassOther);
  EXPECT_EQ(ClassOf(200), kClassOther);
  EXPECT_EQ(ClassOf('-'), kClassOther);
  EXPECT_EQ(ClassOf('='), kClassEquals);
  EXPECT_EQ(ClassOf('?'), kClassQuestion);
  EXPECT_EQ(ClassOf('\t'), kClassTab);
}

TEST(HeaderTokenizer, TokensOfAContentTypeLine) {
  // The bytes fed are charset="a\"b" (note). The quoted token loses its outer quotes but keeps the
  // backslash, while the comment keeps its parentheses. The CR is a special of its own, and the LF
  // before the empty line is the end-of-header token.
  auto tokens = Tokens("Content-Type: text/plain; charset=\"a\\\"b\" (note)\r\n\r\n");
  std::vector<Tok> expected = {
      {kTokenAtom, "Content-Type"}, {kTokenSpecial, ":"}, {kTokenSpace, " "},     {kTokenAtom, "text"},
      {kTokenSpecial, "/"},         {kTokenAtom, "plain"}, {kTokenSpecial, ";"},  {kTokenSpace, " "},
      {kTokenAtom, "charset"},      {kTokenSpecial, "="},  {kTokenQuoted, "a\\\"b"}, {kTokenSpace, " "},
      {kTokenComment, "(note)"},    {kTokenSpecial, "\r"}, {kTokenEndOfHeader, "\n"},
  };
  EXPECT_EQ(tokens, expected);
}

// A line end followed by white space does not end the field: the LF and the space after it come as
// one kTokenSpace, "\n ", while the CR before them stays a separate special. A caller that joins
// folded values has to drop both line end characters.
TEST(HeaderTokenizer, FoldedLineIsWhiteSpace) {
  auto tokens = Tokens("A: b\r\n c\r\n\r\n");
  std::vector<Tok> expected = {{kTokenAtom, "A"},      {kTokenSpecial, ":"},  {kTokenSpace, " "},
                               {kTokenAtom, "b"},      {kTokenSpecial, "\r"}, {kTokenSpace, "\n "},
                               {kTokenAtom, "c"},      {kTokenSpecial, "\r"}, {kTokenEndOfHeader, "\n"}};
  EXPECT_EQ(tokens, expected);
}

TEST(HeaderTokenizer, CloseParenthesisOpensACommentToTheLineEnd) {
  // Tokens 0 to 2 are "X", ":" and the space. The comment opened by the stray parenthesis does not
  // end at the ")" of "(b)", but it does stop before the CR, so the Y line is not swallowed.
  auto tokens = Tokens("X: ) a (b) c\r\nY: d\r\n\r\n");
  ASSERT_GE(tokens.size(), 5u);
  EXPECT_EQ(tokens[3], Tok(kTokenComment, ") a (b) c"));
  EXPECT_EQ(tokens[4], Tok(kTokenSpecial, "\r"));
}

// One token holds at most 254 characters: 600 letters come as 254 + 254 + 92, and 300 quoted ones
// as 254 + 46, the quotes not counted. Whoever needs a whole value has to join the pieces.
TEST(HeaderTokenizer, LongTokensComeInPiecesOfTheSameType) {
  std::string atom(600, 'a');
  auto tokens = Tokens(atom + "\r\n\r\n");
  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], Tok(kTokenAtom, std::string(254, 'a')));
  EXPECT_EQ(tokens[1], Tok(kTokenAtom, std::string(254, 'a')));
  EXPECT_EQ(tokens[2], Tok(kTokenAtom, std::string(92, 'a')));
  auto quoted = Tokens("\"" + std::string(300, 'q') + "\"\r\n\r\n");
  EXPECT_EQ(quoted[0], Tok(kTokenQuoted, std::string(254, 'q')));
  EXPECT_EQ(quoted[1], Tok(kTokenQuoted, std::string(46, 'q')));
}

TEST(HeaderTokenizer, UnclosedQuoteAndLiteralEndWithTheirLine) {
  // The CR closes both the quote and the domain literal although their own end characters never
  // come. CR and LF of the first line take indexes 1 and 2, which puts the literal at 3. Neither
  // token keeps its opening character.
  auto tokens = Tokens("\"abc\r\n[1.2.3\r\n\r\n");
  EXPECT_EQ(tokens[0], Tok(kTokenQuoted, "abc"));
  EXPECT_EQ(tokens[3], Tok(kTokenDomain, "1.2.3"));
}

TEST(HeaderTokenizer, WaitsForLookAhead) {
  HeaderTokenizer tokenizer;
  tokenizer.Feed("A: b\r\n", 6);
  std::vector<int> types;
  int t;
  while ((t = tokenizer.NextToken()) != kTokenNeedInput) types.push_back(t);
  // The LF waits: it may start a folded line or end the header.
  EXPECT_EQ(types, (std::vector<int>{kTokenAtom, kTokenSpecial, kTokenSpace, kTokenAtom, kTokenSpecial}));
  // The held LF is now followed by an empty line, which settles it as the end of the header. Had a
  // space or tab come instead, it would have begun a folded line.
  tokenizer.Feed("\r\n", 2);
  EXPECT_EQ(tokenizer.NextToken(), kTokenEndOfHeader);
}

TEST(HeaderTokenizer, ByteByByteInputGivesTheSameTokens) {
  // Runs of characters are taken at once, up to the end of what was fed, the
  // next character that ends or escapes them and the longest token. Fed a
  // byte at a time every run is one character, so tokens, the bytes they
  // cover and where long ones are cut must come out the same. `true`: the
  // rest of a line after a colon is text, as the reader asks for the value
  // of a Subject line.
  const std::pair<std::string, bool> cases[] = {
      {"Content-Type: text/plain; charset=\"a\\\"b\" (note)\r\n\r\n", false},
      {"A: b\r\n \t c\r\n\td\r\n\r\n", false},
      {"Subject: " + std::string(600, 'a') + "  " + std::string(300, ' ') + "x.y\\z\r\n\r\n", false},
      // Nested and escaped parentheses, and a comment longer than a token.
      {"X: (a (b \\) c) d) (" + std::string(300, 'c') + ")\r\n\r\n", false},
      // An escape on either side of the cut of a long quoted string.
      {"X: \"" + std::string(252, 'q') + "\\\"" + std::string(10, 'r') + "\\\\\"\r\n\r\n", false},
      {"X: \"" + std::string(253, 'q') + "\\\"r\"\r\n\r\n", false},
      // Domain literals: an escaped bracket, an opening one inside, a long one.
      {"X: [1.2\\]3] [a[b] [" + std::string(260, 'd') + "]\r\n\r\n", false},
      // Lines ended by LF alone leave comments, quotes and literals open.
      {"A: (x\nB: \"y\nC: [z\n\n", false},
      // Text values with escapes, specials and a folded line.
      {"Subject: a\\b (c) \"d\" [e] " + std::string(400, 'e') + "\\\r\n \tfolded\r\nFrom: x\r\n\r\n", true},
      {"Subject: one\nTwo: three\\\nFour\r\n\r\n", true},
  };
  using Covered = std::tuple<int, std::string, std::string, bool>;
  for (const auto& [text, textValues] : cases) {
    // Tokenizes the text in pieces of the given size and records for each token its type, text,
    // covered bytes and whether it continues, so that a different cut of a long token shows up
    // even where the joined text would agree.
    auto tokenize = [&text, textValues](size_t piece) {
      HeaderTokenizer tokenizer;
      std::vector<Covered> tokens;
      bool ended = false;
      // Takes what the bytes fed so far can give. It runs after each piece, where kTokenNeedInput
      // is the usual stop, and once more after the end of input, where kTokenEnd may come. Once
      // `ended` is set NextToken is not called again, so pieces fed after the header add no
      // tokens.
      auto drain = [&] {
        for (int t; !ended && (t = tokenizer.NextToken()) != kTokenNeedInput && t != kTokenEnd;) {
          tokens.emplace_back(t, tokenizer.token(), std::string(tokenizer.raw()), tokenizer.Continues());
          ended = t == kTokenEndOfHeader;
          // The mode has to change before the next NextToken call, since that call already reads
          // the value. Turning it on later would make the start of the value come out as atoms and
          // specials.
          if (textValues && t == kTokenSpecial && tokenizer.token() == ":") tokenizer.SetTextMode();
        }
      };
      for (size_t at = 0; at < text.size(); at += piece) {
        tokenizer.Feed(text.data() + at, std::min(piece, text.size() - at));
        drain();
      }
      // Releases a token that still waits for look-ahead after the last piece; the second drain
      // below collects it.
      tokenizer.EndOfInput();
      drain();
      return tokens;
    };
    // The text fed one byte at a time against the same text fed whole; a piece of text.size()
    // makes the feeding loop run just once.
    EXPECT_EQ(tokenize(1), tokenize(text.size())) << text;
  }
}

// Runs a header through HeaderReader into a mailbox file and keeps the results for the test.
// `descriptor` and `rest` belong to the latest Read, which replaces both, so they have to be
// checked before the next one.
class HeaderReaderTest : public DataDirTest {
 protected:
  // Reads `header` (fed line by line, CR LF line ends); returns what was stored.
  std::string Read(const std::string& header, bool noDecode = false, int* result = nullptr) {
    File* file = FileCreate(4096, true);
    // The file starts empty on each call; tests that call Read in a loop compare its whole content
    // and would otherwise see the earlier headers too.
    FileOpen(file, kWriteCreateTruncate, PathOf("IN.MBX"));
    // A fresh descriptor keeps values of an earlier Read, such as its parameters or a cleared
    // mimeOnly, from showing up in this one.
    descriptor = MessageDescriptor();
    int r;
    {
      // The inner block ends the lives of the reader and then of the output before the file they
      // work on is closed and destroyed below.
      MailboxOutput out(file);
      HeaderReader reader(descriptor, out, noDecode);
      std::string text = Crlf(header);
      r = kTokenNeedInput;
      size_t pos = 0;
      while (pos < text.size() && r == kTokenNeedInput) {
        size_t end = text.find('\n', pos);
        // A line is fed with its LF. Text without a final LF is fed as it stands, which is how a
        // header cut in the middle of a line is tested.
        end = end == std::string::npos ? text.size() : end + 1;
        r = reader.FeedLine(text.data() + pos, end - pos);
        pos = end;
      }
      // Only a header that has not ended by itself is closed here; after an empty line the loop
      // has already stopped with the reader's result. `pos` then stands behind that empty line, so
      // `rest` begins with the body.
      if (r == kTokenNeedInput) r = reader.EndOfInput(true);
      rest = text.substr(pos);
    }
    FileClose(file);
    FileDestroy(file);
    if (result) *result = r;
    return ReadFile("IN.MBX");
  }
  MessageDescriptor descriptor;
  std::string rest;  // lines after the header, not read
};

TEST_F(HeaderReaderTest, ContentTypeWithQuotedCharset) {
  std::string header = "Content-Type: TEXT/Plain; charset=\"ISO-8859-1\"\n\nbody\n";
  int result = 0;
  EXPECT_EQ(Read(header, false, &result), Crlf("Content-Type: TEXT/Plain; charset=\"ISO-8859-1\"\n\n"));
  EXPECT_EQ(result, kTokenEndOfHeader);
  EXPECT_EQ(descriptor.type, "TEXT");
  EXPECT_EQ(descriptor.subtype, "Plain");
  // Parameter names are found whatever their case, while type, subtype and value keep the case
  // they were written in: "TEXT" and "Plain" above are not folded, so code comparing them has to
  // ignore case itself.
  ASSERT_TRUE(FindParameter("CHARSET", descriptor).has_value());
  EXPECT_EQ(FindParameter("charset", descriptor).value_or("<none>"), "ISO-8859-1");
  EXPECT_EQ(rest, "body\r\n");
  EXPECT_TRUE(descriptor.mimeOnly);
}

TEST_F(HeaderReaderTest, Boundary) {
  // The equals signs inside the quotes belong to the value and do not start another one. The
  // second header adds a fold between the semicolon and the parameter name, which must not hide
  // the parameter.
  Read("Content-Type: multipart/mixed; boundary=\"=====_1\"\n\n");
  EXPECT_EQ(descriptor.type, "multipart");
  EXPECT_EQ(FindParameter("boundary", descriptor).value_or("<none>"), "=====_1");
  Read("Content-Type: multipart/mixed;\n\tboundary=\"----=_NextPart_000_0001\"\n\n");
  EXPECT_EQ(FindParameter("boundary", descriptor).value_or("<none>"), "----=_NextPart_000_0001");
  EXPECT_TRUE(descriptor.mimeOnly);
}

TEST_F(HeaderReaderTest, DecodedTransferEncodingLineIsLeftOut) {
  // A line goes only if its encoding is one that gets decoded and decoding is on: base64 and
  // quoted-printable in any case go, a folded one with its continuation line, while 7bit stays.
  // With noDecode the body remains encoded, so the line that says so has to stay too.
  struct Case {
    std::string header;
    bool noDecode;
    std::string stored;
  } cases[] = {
      {"Subject: x\nContent-Transfer-Encoding: base64\nX: y\n\n", false, "Subject: x\nX: y\n\n"},
      {"Subject: x\nContent-Transfer-Encoding: BASE64\n\n", false, "Subject: x\n\n"},
      {"Content-Transfer-Encoding:\n   quoted-printable (folded)\nX: y\n\n", false, "X: y\n\n"},
      {"Subject: x\nContent-Transfer-Encoding: 7bit\n\n", false, "Subject: x\nContent-Transfer-Encoding: 7bit\n\n"},
      {"Subject: x\nContent-Transfer-Encoding: base64\n\n", true, "Subject: x\nContent-Transfer-Encoding: base64\n\n"},
      {"Content-Transfer-Encoding: base64\n\n", false, "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.header, c.noDecode), Crlf(c.stored)) << c.header;
    // The encoding reaches the descriptor even where its line is not stored; otherwise the body
    // could not be decoded afterwards.
    EXPECT_FALSE(descriptor.transferEncoding.empty());
  }
}

TEST_F(HeaderReaderTest, MimeVersion) {
  // The comment after the number does not count against the version, but 1.1 is not taken for 1.0.
  Read("Mime-Version: 1.0 (produced by a mailer)\n\n");
  EXPECT_TRUE(descriptor.mime10);
  Read("MIME-Version: 1.1\n\n");
  EXPECT_FALSE(descriptor.mime10);
}

TEST_F(HeaderReaderTest, EscapedQuoteInValue) {
  Read("Content-Type: application/octet-stream; name=\"a\\\"b.txt\"\n\n");
  // The value still holds the backslash before the quote: the reader removes the outer quotes but
  // does not undo escapes.
  EXPECT_EQ(FindParameter("name", descriptor).value_or("<none>"), "a\\\"b.txt");
}

// mimeOnly tells a part's header from a message's. A Subject line clears it, and so does a
// Content-Type parameter without a value, but a Status line does not.
TEST_F(HeaderReaderTest, MimeOnlyFlag) {
  Read("Content-Type: image/gif\nContent-Transfer-Encoding: base64\n\n");
  EXPECT_TRUE(descriptor.mimeOnly);
  Read("Content-Type: image/gif\nContent-Transfer-Encoding: base64\nSubject: hi\n\n");
  EXPECT_FALSE(descriptor.mimeOnly);
  Read("Content-Type: image/gif; name\n\n");  // malformed
  EXPECT_FALSE(descriptor.mimeOnly);
  Read("Content-Disposition: attachment; filename=\"x\"\nStatus: RO\n\n");
  EXPECT_TRUE(descriptor.mimeOnly);
}

TEST_F(HeaderReaderTest, ContentDispositionParameters) {
  Read("Content-Type: application/pdf; name=\"a.pdf\"\nContent-Disposition: attachment;\n"
       "\tfilename*0*=UTF-8''%E2%82%AC%20;\n filename*1=\"rates.pdf\"; size=120\n\n");
  // The pieces are kept as they came, in header order, with their star names and percent escapes;
  // joining and decoding wait until a file name is asked for. "attachment" itself is not a
  // parameter, which leaves three.
  ASSERT_EQ(descriptor.dispositionParameters.size(), 3u);
  EXPECT_EQ(descriptor.dispositionParameters[0], std::make_pair(std::string("filename*0*"), std::string("UTF-8''%E2%82%AC%20")));
  EXPECT_EQ(descriptor.dispositionParameters[1].second, "rates.pdf");
  EXPECT_EQ(descriptor.dispositionParameters[2].second, "120");
  // The disposition's parameters stay apart from the type's.
  ASSERT_EQ(descriptor.parameters.size(), 1u);
  EXPECT_EQ(FindParameter("name", descriptor).value_or("<none>"), "a.pdf");
  EXPECT_TRUE(descriptor.mimeOnly);
}

TEST_F(HeaderReaderTest, PartHeadersInTheFormsOfRfc2231AreMimeOnly) {
  const std::string headers[] = {
      "Content-Type: text/plain; charset*=us-ascii'en'us-ascii\n\n",
      "Content-Type: application/octet-stream;\n name*=UTF-8''%E2%82%AC%20rates.txt\n"
      "Content-Transfer-Encoding: base64\n\n",
      "Content-Type: application/octet-stream;\n name*0*=UTF-8''%E2%82%AC;\n name*1*=%20rates.txt\n\n",
      "Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC%20rates.txt\n\n",
      "Content-Disposition: inline;\n\tfilename*0*=ISO-8859-1'de'%E4;\n\tfilename*1=\".txt\"\n\n",
      // Lines mailers get wrong never counted against a part header.
      "Content-Disposition: attachment; filename=two words.txt\n\n",
      "Content-Disposition: attachment;\n\n",
  };
  for (const std::string& header : headers) {
    Read(header);
    EXPECT_TRUE(descriptor.mimeOnly) << header;
  }
  // A name outside ASCII soon makes an extended value longer than a token.
  std::string escaped;
  // Each round adds 18 characters, so the value has 720 plus its charset prefix and ".txt", far
  // beyond the 254 of one token. Decoded, a round is the 6 bytes appended to `mir` below.
  for (int i = 0; i < 40; ++i) escaped += "%D0%9C%D0%B8%D1%80";
  Read("Content-Type: application/octet-stream\nContent-Disposition: attachment;\n filename*=UTF-8''" + escaped +
       ".txt\n\n");
  EXPECT_TRUE(descriptor.mimeOnly);
  std::string mir;
  for (int i = 0; i < 40; ++i) mir += "\xd0\x9c\xd0\xb8\xd1\x80";
  EXPECT_EQ(SuggestedFileName(descriptor), mir + ".txt");
  Read("Content-Type: application/octet-stream;\n name*=UTF-8''" + escaped + ".txt\n\n");
  EXPECT_TRUE(descriptor.mimeOnly);
  EXPECT_EQ(SuggestedFileName(descriptor), mir + ".txt");
  // Other headers still do.
  Read("Content-Type: text/plain; charset*=us-ascii'en'us-ascii\nX-Other: 1\n\n");
  EXPECT_FALSE(descriptor.mimeOnly);
  // A line with an empty name counts as a foreign header line, so it clears the flag just as
  // X-Other does.
  Read("Content-Disposition: attachment\n: no name\n\n");
  EXPECT_FALSE(descriptor.mimeOnly);
}

TEST_F(HeaderReaderTest, ValuesLongerThanOneTokenAreWhole) {
  // Mailers write long names outside ASCII as many encoded words in one
  // quoted string, longer than a token.
  std::string words;
  // An encoded word here is 40 characters long and holds ten letters. Twelve of them with 11
  // spaces and ".pdf" make 495 characters, which arrive as tokens of 254 and 241.
  for (int i = 0; i < 12; ++i) words += (i ? " " : "") + std::string("=?UTF-8?B?w6nDqcOpw6nDqcOpw6nDqcOpw6k=?=");
  Read("Content-Type: application/pdf;\n name=\"" + words + ".pdf\"\nContent-Disposition: attachment;\n filename=" +
       std::string(600, 'f') + "\n\n");
  ASSERT_TRUE(FindParameter("name", descriptor).has_value());
  EXPECT_EQ(FindParameter("name", descriptor).value_or("<none>"), words + ".pdf");
  ASSERT_EQ(descriptor.dispositionParameters.size(), 1u);
  EXPECT_EQ(descriptor.dispositionParameters[0].second, std::string(600, 'f'));
  EXPECT_TRUE(descriptor.mimeOnly);
  std::string shown;
  // 12 words of ten letters give 120; the spaces between neighbouring encoded words disappear in
  // decoding.
  for (int i = 0; i < 120; ++i) shown += "\xc3\xa9";
  EXPECT_EQ(FileNameParameterValue(descriptor.parameters, "name"), shown + ".pdf");
  EXPECT_EQ(SuggestedFileName(descriptor), std::string(600, 'f'));
  // Only a value goes on: the rest of a long type or subtype is no value's.
  Read("Content-Type: a/b; name=x\nContent-Disposition: " + std::string(300, 'd') + "; filename=f\n\n");
  EXPECT_EQ(FindParameter("name", descriptor).value_or("<none>"), "x");
  ASSERT_EQ(descriptor.dispositionParameters.size(), 1u);
  EXPECT_EQ(descriptor.dispositionParameters[0].second, "f");
  Read("Content-Type: a/b; name=x\nContent-Type: a/" + std::string(300, 's') + "\n\n");
  EXPECT_EQ(FindParameter("name", descriptor).value_or("<none>"), "x");
}

TEST_F(HeaderReaderTest, ValuesAndTheirFolding) {
  Read("From: Somebody <somebody@example.com>\nSubject: a folded\n   subject line\nStatus: RO\n\n");
  EXPECT_EQ(descriptor.from, "Somebody <somebody@example.com>");
  // Unfolding removes only the line end: the three spaces that began the second line stay in the
  // value.
  EXPECT_EQ(descriptor.subject, "a folded   subject line");
  EXPECT_EQ(descriptor.status, "RO");
  Read("Subject: " + std::string(100, 'z') + "\n\n");
  // The descriptor keeps at most 31 characters of a subject, so it is fit for showing a message
  // but not for comparing whole subjects.
  EXPECT_EQ(descriptor.subject, std::string(31, 'z'));
}

TEST_F(HeaderReaderTest, StoredByteForByte) {
  // Oddities that a tokenizer which rebuilds text would change.
  std::string headers[] = {
      "X-Quoted: \"unclosed\nX-Literal: [1.2.3.4\nX-Long: " + std::string(700, 'x') + "\n\n",
      "X-Eight-Bit: caf\xe9 \xff\x80\nX-Tabs:\t\ta\t\nX-Controls: \x01\x02\x7f\n\n",
      "Received: from a (b [1.2.3.4])\n\tby c; Mon, 1 Jan 2024 00:00:00 +0000\n\n",
      "Content-Type: text/plain; charset=\"" + std::string(300, 'c') + "\"\n\n",
      ": no name\n\\weird \"q\\\"x\" (c (nested) \\) c)\n\n",
  };
  // Only the line ends differ between literal and file. The 700 and 300 character values also show
  // that a token cut in pieces is written without a gap or a repeated byte.
  for (const std::string& h : headers) EXPECT_EQ(Read(h), Crlf(h)) << h;
}

TEST_F(HeaderReaderTest, EmptyHeader) {
  EXPECT_EQ(Read("\nbody\n"), "\r\n");
  EXPECT_EQ(rest, "body\r\n");
  // Nothing in the input names a type, so this is the value a new descriptor starts with.
  EXPECT_EQ(descriptor.type, "text");
}

TEST_F(HeaderReaderTest, InputEndingInsideTheHeaderClosesIt) {
  int result = 0;
  // Closing completes the half line and adds the empty line, so the stored header is well formed
  // and the result is the same as for a header that came whole.
  EXPECT_EQ(Read("Subject: cut\nX-Half: abc", false, &result), "Subject: cut\r\nX-Half: abc\r\n\r\n");
  EXPECT_EQ(result, kTokenEndOfHeader);
  EXPECT_EQ(descriptor.subject, "cut");
}

TEST_F(HeaderReaderTest, ThousandsOfLines) {
  std::string header;
  for (int i = 0; i < 20000; ++i) header += "X-Line-" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
  header += "Subject: last\n\n";
  EXPECT_EQ(Read(header), Crlf(header));
  EXPECT_EQ(descriptor.subject, "last");
}

}  // namespace

namespace {

TEST(SuggestedFileName, PlainEncodedAndExtendedForms) {
  // Parameters go straight into a descriptor, without the reader. Some edges: in 100%25%2 the
  // first escape gives "%" and the incomplete one stays as text, hence "100%%2"; a piece without a
  // final star is taken literally; a missing number ends the name, so pieces 0 and 2 give just
  // "a"; with an unknown charset the unescaped bytes pass unchanged.
  struct Case {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string expected;
  } cases[] = {
      {{{"name", "report.pdf"}}, "report.pdf"},
      {{{"NAME", "=?UTF-8?B?cmVwb3J0LnBkZg==?="}}, "report.pdf"},
      {{{"name", "=?iso-8859-1?Q?caf=E9_menu.txt?="}}, "caf\xc3\xa9 menu.txt"},
      {{{"name", "=?utf-8?q?a?= =?utf-8?q?b.txt?="}}, "ab.txt"},
      {{{"name", "x =?bad"}}, "x =?bad"},
      {{{"name*", "UTF-8''r%C3%A9sum%C3%A9.pdf"}}, "r\xc3\xa9sum\xc3\xa9.pdf"},
      {{{"name*", "us-ascii'en'100%25%2"}}, "100%%2"},
      {{{"name*0", "long "}, {"name*1", "name.txt"}}, "long name.txt"},
      {{{"name*0*", "UTF-8''a%20"}, {"name*1*", "b%2Ec"}, {"name*2", "d"}}, "a b.cd"},
      {{{"charset", "x"}}, ""},
      // Charsets of the extended forms are converted to UTF-8.
      {{{"name*", "iso-8859-1'fr'caf%E9.txt"}}, "caf\xc3\xa9.txt"},
      {{{"name*0*", "windows-1251''%CC%E8%F0"}, {"name*1", ".txt"}}, "\xd0\x9c\xd0\xb8\xd1\x80.txt"},
      {{{"name*", "x-unknown''%E9"}}, "\xe9"},
      {{{"name*", "''a%20b"}}, "a b"},
      // Pieces count by their numbers, not by where they stand.
      {{{"name*1", "b.txt"}, {"name*0", "a"}}, "a" "b.txt"},
      {{{"name*0", "a"}, {"name*2", "c"}}, "a"},
      // The extended form is the accurate one when a mailer gives both.
      {{{"name", "fallback.txt"}, {"name*", "UTF-8''%C3%A9.txt"}}, "\xc3\xa9.txt"},
  };
  for (const Case& c : cases) {
    MessageDescriptor d;
    for (const auto& [name, value] : c.parameters) AddParameter(d, name, value);
    EXPECT_EQ(SuggestedFileName(d), c.expected);
  }
}

TEST(SuggestedFileName, ContentDispositionNamesWhatContentTypeDoesNot) {
  // The two lists are filled separately because they rank differently: any form of the
  // disposition's filename beats any form of the type's name, even an extended one. The type's
  // name serves only when the disposition has no filename, as in the case with just a size.
  struct Case {
    std::vector<std::pair<std::string, std::string>> type, disposition;
    std::string expected;
  } cases[] = {
      {{}, {{"filename", "report.pdf"}}, "report.pdf"},
      {{}, {{"FILENAME*", "UTF-8''r%C3%A9sum%C3%A9.pdf"}}, "r\xc3\xa9sum\xc3\xa9.pdf"},
      {{}, {{"filename*0*", "UTF-8''%E2%82%AC%20"}, {"filename*1*", "rates.txt"}}, "\xe2\x82\xac rates.txt"},
      {{}, {{"filename", "=?UTF-8?B?w6kudHh0?="}}, "\xc3\xa9.txt"},
      // The disposition's file name comes first, as today's mailers mean it.
      {{{"name", "type.txt"}}, {{"filename", "disposition.txt"}}, "disposition.txt"},
      {{{"name", "scan0001.tmp"}}, {{"filename", "Kontoauszug.pdf"}}, "Kontoauszug.pdf"},
      {{{"name", "clock.bmp,69c"}}, {{"filename", "clock.bmp"}}, "clock.bmp"},
      {{{"name*", "UTF-8''%C3%A9.tmp"}}, {{"filename*0", "a"}, {"filename*1", ".pdf"}}, "a.pdf"},
      {{{"name", "fallback.tmp"}}, {{"filename", "=?UTF-8?B?w6kucGRm?="}}, "\xc3\xa9.pdf"},
      {{{"name", "only.tmp"}}, {{"size", "120"}}, "only.tmp"},
      {{{"charset", "us-ascii"}}, {{"name", "a form field"}}, ""},  // a disposition's "name" names no file
  };
  for (const Case& c : cases) {
    MessageDescriptor d;
    for (const auto& [name, value] : c.type) AddParameter(d, name, value);
    for (const auto& [name, value] : c.disposition) AddDispositionParameter(d, name, value);
    EXPECT_EQ(SuggestedFileName(d), c.expected);
  }
}

TEST(SuggestedFileName, ANameSetLaterWinsOverEveryFormOfIt) {
  // The data half of an AppleDouble pair takes the Macintosh name.
  MessageDescriptor d;
  AddParameter(d, "name*0*", "UTF-8''data");
  AddParameter(d, "NAME*", "UTF-8''fork");
  AddParameter(d, "charset", "x");
  // Both extended forms must go, whatever their case, because they would win over a plain name. Of
  // the three parameters charset stays and the new name joins it, which makes two.
  SetParameter(d, "name", "Mac Name");
  EXPECT_EQ(SuggestedFileName(d), "Mac Name");
  EXPECT_EQ(d.parameters.size(), 2u);
  // The disposition's file name, which comes first, gives way too.
  AddDispositionParameter(d, "filename*", "UTF-8''data.bin");
  AddDispositionParameter(d, "FileName", "data.bin");
  AddDispositionParameter(d, "size", "10");
  // Both filename forms are removed from the disposition, leaving size, and the name in the type's
  // parameters is replaced rather than added, so their count stays at two.
  SetSuggestedFileName(d, "Mac Name 2");
  EXPECT_EQ(SuggestedFileName(d), "Mac Name 2");
  EXPECT_EQ(d.parameters.size(), 2u);
  EXPECT_EQ(d.dispositionParameters.size(), 1u);
}

}  // namespace
