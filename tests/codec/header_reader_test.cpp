// The header tokenizer and reader: tokens, the descriptor, and the stored
// header (byte for byte, less a decoded body's Content-Transfer-Encoding).
#include <gtest/gtest.h>

#include "app/files.h"
#include "codec/header_reader.h"
#include "codec/mailbox_output.h"
#include "tests/codec/codec_test_support.h"

namespace {

std::vector<std::pair<int, std::string>> Tokens(const std::string& text) {
  HeaderTokenizer tokenizer;
  tokenizer.Feed(text.data(), text.size());
  tokenizer.EndOfInput();
  std::vector<std::pair<int, std::string>> tokens;
  for (int t; (t = tokenizer.NextToken()) != kTokenEnd;) {
    tokens.emplace_back(t, tokenizer.token());
    if (t == kTokenEndOfHeader) break;
  }
  return tokens;
}

using Tok = std::pair<int, std::string>;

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
  auto tokens = Tokens("Content-Type: text/plain; charset=\"a\\\"b\" (note)\r\n\r\n");
  std::vector<Tok> expected = {
      {kTokenAtom, "Content-Type"}, {kTokenSpecial, ":"}, {kTokenSpace, " "},     {kTokenAtom, "text"},
      {kTokenSpecial, "/"},         {kTokenAtom, "plain"}, {kTokenSpecial, ";"},  {kTokenSpace, " "},
      {kTokenAtom, "charset"},      {kTokenSpecial, "="},  {kTokenQuoted, "a\\\"b"}, {kTokenSpace, " "},
      {kTokenComment, "(note)"},    {kTokenSpecial, "\r"}, {kTokenEndOfHeader, "\n"},
  };
  EXPECT_EQ(tokens, expected);
}

TEST(HeaderTokenizer, FoldedLineIsWhiteSpace) {
  auto tokens = Tokens("A: b\r\n c\r\n\r\n");
  std::vector<Tok> expected = {{kTokenAtom, "A"},      {kTokenSpecial, ":"},  {kTokenSpace, " "},
                               {kTokenAtom, "b"},      {kTokenSpecial, "\r"}, {kTokenSpace, "\n "},
                               {kTokenAtom, "c"},      {kTokenSpecial, "\r"}, {kTokenEndOfHeader, "\n"}};
  EXPECT_EQ(tokens, expected);
}

TEST(HeaderTokenizer, CloseParenthesisOpensACommentToTheLineEnd) {
  auto tokens = Tokens("X: ) a (b) c\r\nY: d\r\n\r\n");
  ASSERT_GE(tokens.size(), 5u);
  EXPECT_EQ(tokens[3], Tok(kTokenComment, ") a (b) c"));
  EXPECT_EQ(tokens[4], Tok(kTokenSpecial, "\r"));
}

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
  tokenizer.Feed("\r\n", 2);
  EXPECT_EQ(tokenizer.NextToken(), kTokenEndOfHeader);
}

class HeaderReaderTest : public DataDirTest {
 protected:
  // Reads `header` (fed line by line, CR LF line ends); returns what was stored.
  std::string Read(const std::string& header, bool noDecode = false, int* result = nullptr) {
    File* file = FileCreate(4096, true);
    FileOpen(file, kWriteCreateTruncate, PathOf("IN.MBX"));
    descriptor = MessageDescriptor();
    int r;
    {
      MailboxOutput out(file);
      HeaderReader reader(descriptor, out, noDecode);
      std::string text = Crlf(header);
      r = kTokenNeedInput;
      size_t pos = 0;
      while (pos < text.size() && r == kTokenNeedInput) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        r = reader.FeedLine(text.data() + pos, end - pos);
        pos = end;
      }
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
  ASSERT_NE(FindParameter("CHARSET", descriptor), nullptr);
  EXPECT_EQ(FindParameter("charset", descriptor)->second, "ISO-8859-1");
  EXPECT_EQ(rest, "body\r\n");
  EXPECT_TRUE(descriptor.mimeOnly);
}

TEST_F(HeaderReaderTest, Boundary) {
  Read("Content-Type: multipart/mixed; boundary=\"=====_1\"\n\n");
  EXPECT_EQ(descriptor.type, "multipart");
  EXPECT_EQ(FindParameter("boundary", descriptor)->second, "=====_1");
  Read("Content-Type: multipart/mixed;\n\tboundary=\"----=_NextPart_000_0001\"\n\n");
  EXPECT_EQ(FindParameter("boundary", descriptor)->second, "----=_NextPart_000_0001");
  EXPECT_TRUE(descriptor.mimeOnly);
}

TEST_F(HeaderReaderTest, DecodedTransferEncodingLineIsLeftOut) {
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
    EXPECT_FALSE(descriptor.transferEncoding.empty());
  }
}

TEST_F(HeaderReaderTest, MimeVersion) {
  Read("Mime-Version: 1.0 (produced by a mailer)\n\n");
  EXPECT_TRUE(descriptor.mime10);
  Read("MIME-Version: 1.1\n\n");
  EXPECT_FALSE(descriptor.mime10);
}

TEST_F(HeaderReaderTest, EscapedQuoteInValue) {
  Read("Content-Type: application/octet-stream; name=\"a\\\"b.txt\"\n\n");
  EXPECT_EQ(FindParameter("name", descriptor)->second, "a\\\"b.txt");
}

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

TEST_F(HeaderReaderTest, ValuesAndTheirFolding) {
  Read("From: Somebody <somebody@example.com>\nSubject: a folded\n   subject line\nStatus: RO\n\n");
  EXPECT_EQ(descriptor.from, "Somebody <somebody@example.com>");
  EXPECT_EQ(descriptor.subject, "a folded   subject line");
  EXPECT_EQ(descriptor.status, "RO");
  Read("Subject: " + std::string(100, 'z') + "\n\n");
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
  for (const std::string& h : headers) EXPECT_EQ(Read(h), Crlf(h)) << h;
}

TEST_F(HeaderReaderTest, EmptyHeader) {
  EXPECT_EQ(Read("\nbody\n"), "\r\n");
  EXPECT_EQ(rest, "body\r\n");
  EXPECT_EQ(descriptor.type, "text");
}

TEST_F(HeaderReaderTest, InputEndingInsideTheHeaderClosesIt) {
  int result = 0;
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
  struct Case {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string expected;
  } cases[] = {
      {{{"name", "report.pdf"}}, "report.pdf"},
      {{{"NAME", "=?UTF-8?B?cmVwb3J0LnBkZg==?="}}, "report.pdf"},
      {{{"name", "=?iso-8859-1?Q?caf=E9_menu.txt?="}}, "caf\xe9 menu.txt"},
      {{{"name", "=?utf-8?q?a?= =?utf-8?q?b.txt?="}}, "ab.txt"},
      {{{"name", "x =?bad"}}, "x =?bad"},
      {{{"name*", "UTF-8''r%C3%A9sum%C3%A9.pdf"}}, "r\xc3\xa9sum\xc3\xa9.pdf"},
      {{{"name*", "us-ascii'en'100%25%2"}}, "100%%2"},
      {{{"name*0", "long "}, {"name*1", "name.txt"}}, "long name.txt"},
      {{{"name*0*", "UTF-8''a%20"}, {"name*1*", "b%2Ec"}, {"name*2", "d"}}, "a b.cd"},
      {{{"charset", "x"}}, ""},
  };
  for (const Case& c : cases) {
    MessageDescriptor d;
    for (const auto& [name, value] : c.parameters) AddParameter(d, name, value);
    EXPECT_EQ(SuggestedFileName(d), c.expected);
  }
}

}  // namespace
