// Encoded words of header text, both ways, and the charsets they name.
// Python's email package checks the same codecs from outside in
// tests/codec/header_words_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailtext/charsets.h"
#include "mailtext/decoded_header.h"
#include "mailtext/encoded_words.h"

namespace {

TEST(CharsetsTest, TodaysCharsetsBecomeUtf8) {
  struct Case {
    std::string charset, bytes, utf8;
  } const cases[] = {
      {"UTF-8", "gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
      {"iso-8859-1", "caf\xe9", "caf\xc3\xa9"},
      {"ISO-8859-1", "\x93q\x94", "\xe2\x80\x9cq\xe2\x80\x9d"},  // read as Windows-1252
      {"us-ascii", "\x80", "\xe2\x82\xac"},
      {"iso-8859-2", "\xb3\xf3" "d\xbc", "\xc5\x82\xc3\xb3""d\xc5\xba"},  // Polish: l-stroke, o-acute, d, z-acute
      {"ISO-8859-5", "\xbc\xd8\xe0", "\xd0\x9c\xd0\xb8\xd1\x80"},      // Cyrillic "Mir"
      {"iso-8859-7", "\xe1", "\xce\xb1"},                               // Greek alpha
      {"iso-8859-15", "\xa4", "\xe2\x82\xac"},                          // the euro sign
      {"windows-1250", "\x9a", "\xc5\xa1"},                             // s-caron
      {"windows-1251", "\xcc\xe8\xf0", "\xd0\x9c\xd0\xb8\xd1\x80"},
      {"windows-1252", "\x80", "\xe2\x82\xac"},
      {"Windows-1253", "\xe1", "\xce\xb1"},
      {"windows-1254", "\xfe", "\xc5\x9f"},   // s-cedilla
      {"windows-1255", "\xe0", "\xd7\x90"},   // alef
      {"windows-1256", "\xc7", "\xd8\xa7"},   // alef
      {"windows-1257", "\xe0", "\xc4\x85"},   // a-ogonek
      {"windows-1258", "\xe0", "\xc3\xa0"},
      {"koi8-r", "\xed\xc9\xd2", "\xd0\x9c\xd0\xb8\xd1\x80"},
      {"utf-8*en", "x", "x"},  // an RFC 2231 language is no part of the name
  };
  for (const Case& c : cases) {
    std::optional<std::string> utf8 = Utf8FromCharset(c.charset, c.bytes);
    ASSERT_TRUE(utf8.has_value()) << c.charset;
    EXPECT_EQ(*utf8, c.utf8) << c.charset;
  }
  EXPECT_FALSE(Utf8FromCharset("x-no-such-charset", "abc").has_value());
  EXPECT_FALSE(Utf8FromCharset("", "abc").has_value());
  EXPECT_EQ(Utf8FromCharset("utf-8", "a\xff").value(), "a\xef\xbf\xbd");  // U+FFFD
}

TEST(EncodedWordsTest, DecodingForDisplay) {
  struct Case {
    std::string header, shown;
  } const cases[] = {
      {"plain text", "plain text"},
      {"=?UTF-8?B?R3LDvMOfZQ==?=", "Gr\xc3\xbc\xc3\x9f" "e"},
      {"=?utf-8?q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln"},
      {"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", "Andr\xc3\xa9 Pirard <PIRARD@vm1.ulg.ac.be>"},
      // RFC 2047's own examples: blanks between adjacent words go, others stay.
      {"(=?ISO-8859-1?Q?a?=)", "(a)"},
      {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=  \t =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
      // A UTF-8 character split between two words (as some mailers do).
      {"=?UTF-8?B?w6k=?= =?UTF-8?Q?=C3?= =?UTF-8?Q?=A9t=C3=A9?=", "\xc3\xa9\xc3\xa9t\xc3\xa9"},
      {"=?windows-1251?B?zOjw?=", "\xd0\x9c\xd0\xb8\xd1\x80"},
      {"=?iso-8859-2?Q?=B3?=", "\xc5\x82"},
      {"=?UTF-8*de?Q?=C3=BC?=", "\xc3\xbc"},
      {"=?utf-8?b?w7w?=", "\xc3\xbc"},  // padding left out
      // What does not decode stays as it came.
      {"=?x-unknown?Q?abc?=", "=?x-unknown?Q?abc?="},
      {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
      {"=?utf-8?B?#$%?=", "=?utf-8?B?#$%?="},
      {"=?utf-8?Q?=ZZ?=", "=?utf-8?Q?=ZZ?="},
      {"=?utf-8?Q?two words?=", "=?utf-8?Q?two words?="},
      {"=?utf-8?Q?unclosed", "=?utf-8?Q?unclosed"},
      {"a =? b ?= c", "a =? b ?= c"},
      {"x=?=?utf-8?q?y?=", "x=?y"},
      // Decoded line ends and controls never break the line they stand in.
      {"=?utf-8?Q?a=0D=0AX-Fake:_b=00c?=", "a  X-Fake: b c"},
      // Plain text around decoded words that is not UTF-8 is Windows-1252.
      {"caf\xe9 =?utf-8?q?=C3=BC?=", "caf\xc3\xa9 \xc3\xbc"},
      // Without encoded words nothing changes, not even raw 8-bit bytes.
      {"caf\xe9", "caf\xe9"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeEncodedWords(c.header), c.shown) << c.header;
}

// A header value as a reader takes it: folded lines joined.
std::string Unfolded(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
  return text;
}

// Every line of an encoded header, the label's columns included, stays
// within 76 characters, and each encoded word within 75.
void ExpectShortLines(const std::string& encoded, size_t column) {
  size_t start = 0;
  std::string firstLine(column, 'x');
  std::string text = firstLine + encoded;
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    EXPECT_LE(end - start, 76u) << encoded;
    start = end + 2;
  }
  for (size_t at = 0; (at = encoded.find("=?", at)) != std::string::npos;) {
    size_t close = encoded.find("?=", at + 10);
    ASSERT_NE(close, std::string::npos);
    EXPECT_LE(close + 2 - at, 75u) << encoded;
    at = close + 2;
  }
}

TEST(EncodedWordsTest, UnstructuredTextForTheWire) {
  struct Case {
    std::string text, wire;
  } const cases[] = {
      {"Plain subject", "Plain subject"},
      {"", ""},
      {"Gr\xc3\xbc\xc3\x9f" "e", "=?UTF-8?B?R3LDvMOfZQ==?="},
      // ASCII words before the first and after the last one stay readable.
      {"Re: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, bald", "Re: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4s?= bald"},
      // Windows-1252 text (from an old message) goes out as UTF-8.
      {"caf\xe9", "=?UTF-8?B?Y2Fmw6k=?="},
      // Text that would read as an encoded word is encoded itself.
      {"=?x?q?y?=", "=?UTF-8?B?PT94P3E/eT89?="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeHeaderText(c.text, 9), c.wire) << c.text;
    EXPECT_EQ(DecodeEncodedWords(EncodeHeaderText(c.text, 9)), c.text[0] == 'c' ? "caf\xc3\xa9" : c.text);
  }
}

TEST(EncodedWordsTest, LongTextIsFoldedBetweenWholeCharacters) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "\xe2\x82\xac\xc3\xa9 ";  // euro sign, e-acute
  text += "\xf0\x9f\x98\x80";                                     // four bytes
  // Plain words in front move the first encoded word along, up to where
  // the line must be folded before it.
  for (const std::string& prefix : std::vector<std::string>{"", "Re: ", "Re: Fwd: a subject that goes on ", std::string(60, 'x') + " "}) {
    std::string wire = EncodeHeaderText(prefix + text, 9);
    ExpectShortLines(wire, 9);
    EXPECT_EQ(DecodeEncodedWords(Unfolded(wire)), prefix + text);
  }
  for (size_t column : {0u, 9u, 40u}) {
    std::string wire = EncodeHeaderText(text, column);
    ExpectShortLines(wire, column);
    EXPECT_EQ(DecodeEncodedWords(wire), text);
    // Every word on its own decodes to whole characters.
    for (size_t at = 0; (at = wire.find("=?", at)) != std::string::npos;) {
      size_t close = wire.find("?=", at + 10) + 2;
      std::string word = wire.substr(at, close - at);
      EXPECT_EQ(DecodeEncodedWords(word).find("\xef\xbf\xbd"), std::string::npos) << word;
      at = close;
    }
  }
}

TEST(EncodedWordsTest, AddressListsKeepTheirAddresses) {
  struct Case {
    std::string list, wire, shown;
  } const cases[] = {
      {"a@example.com, B <b@example.com>", "a@example.com, B <b@example.com>", ""},
      {"J\xc3\xb6rg M\xc3\xbcller <jm@example.com>", "=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <jm@example.com>", ""},
      // A quoted name loses its quotes (its comma is safe inside the word).
      {"\"M\xc3\xbcller, J\xc3\xb6rg\" <jm@example.com>, x@example.com",
       "=?UTF-8?B?TcO8bGxlciwgSsO2cmc=?= <jm@example.com>, x@example.com", "M\xc3\xbcller, J\xc3\xb6rg <jm@example.com>, x@example.com"},
      {"jm@example.com (J\xc3\xb6rg)", "jm@example.com (=?UTF-8?B?SsO2cmc=?=)", ""},
      {"  Ren\xc3\xa9  <r@example.com> ", "  =?UTF-8?B?UmVuw6k=?=  <r@example.com> ", ""},
      {"\"Plain, Name\" <p@example.com>, Ren\xc3\xa9 <r@example.com>",
       "\"Plain, Name\" <p@example.com>, =?UTF-8?B?UmVuw6k=?= <r@example.com>", ""},
      // A name without an address is encoded too; an address is never.
      {"Ren\xc3\xa9, a@example.com", "=?UTF-8?B?UmVuw6k=?=, a@example.com", ""},
      {"r\xc3\xa9n\xc3\xa9@example.com (R)", "r\xc3\xa9n\xc3\xa9@example.com (R)", ""},
  };
  for (const Case& c : cases) {
    std::string wire = EncodeAddressList(c.list, 4);
    EXPECT_EQ(wire, c.wire) << c.list;
    EXPECT_EQ(DecodeEncodedWords(wire), c.shown.empty() ? c.list : c.shown) << c.list;
    // Decoded as a list, a name with a comma gets its quotes back.
    EXPECT_EQ(DecodeAddressList(wire), c.list) << c.list;
  }
}

// Received addresses to edit: names and comments decoded, a name that would
// change the list quoted, addresses and quoted strings untouched.
TEST(EncodedWordsTest, AddressListsDecodedForEditing) {
  struct Case {
    const char* name;
    std::string list, shown;
  } const cases[] = {
      {"nothing encoded: byte for byte", "Caf\xe9 <c@x>, \"A, B\" <ab@x>", "Caf\xe9 <c@x>, \"A, B\" <ab@x>"},
      {"a comma in a name", "=?utf-8?q?Doe=2C_John?= <j@x>, k@x", "\"Doe, John\" <j@x>, k@x"},
      {"quote and backslash escaped", "=?utf-8?q?a=22b=5Cc?= <j@x>", "\"a\\\"b\\\\c\" <j@x>"},
      {"a dot quotes", "=?iso-8859-1?q?Dr=2E_J=F6rg?= <j@x>", "\"Dr. J\xc3\xb6rg\" <j@x>"},
      {"words joined, blanks kept", " =?utf-8?q?J=C3=B6rg?=\t=?utf-8?q?_M?= <jm@x>", " J\xc3\xb6rg M <jm@x>"},
      {"comment with a parenthesis", "j@x (=?utf-8?q?J=C3=B6rg_=28home=29?=)", "j@x (J\xc3\xb6rg \\(home\\))"},
      {"inside angle brackets untouched", "A <=?utf-8?q?x?=@x>", "A <=?utf-8?q?x?=@x>"},
      {"a quoted string untouched", "\"=?utf-8?q?x?=\" <q@x>", "\"=?utf-8?q?x?=\" <q@x>"},
      {"an undecodable word stays", "=?x-none?q?a?= <a@x>", "=?x-none?q?a?= <a@x>"},
      {"a bare address untouched", "=?utf-8?q?x?=@x", "=?utf-8?q?x?=@x"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeAddressList(c.list), c.shown) << c.name;
}

TEST(DecodedHeaderTest, LogicalLinesAndWhatIsDecoded) {
  struct Case {
    std::string header;
    size_t at;
    size_t end;
  } const lines[] = {
      {"A: 1\r\nB: 2\r\n", 0, 6},
      {"A: 1\r\n\tfolded\r\n  again\r\nB: 2\r\n", 0, 24},
      {"A: 1\r\n folded to the end", 0, 24},
      {"A: 1\r\nB: no line end", 6, 20},
      {"A: 1\n\nbody\n", 5, 6},  // the empty line ends the header, never folds
  };
  for (const Case& c : lines) EXPECT_EQ(LogicalLineEnd(c.header, c.at), c.end) << c.header;
  // Decoded lines are joined; others keep their folds and, once something
  // was decoded, read as UTF-8 (Windows-1252 where they are not).
  EXPECT_EQ(DecodedHeader("Subject: =?utf-8?q?a?=\r\n =?utf-8?q?b?=\r\nX: caf\xe9\r\n\tc\r\n\r\n"),
            "Subject: ab\r\nX: caf\xc3\xa9\r\n\tc\r\n\r\n");
  const std::string raw = "Subject: =?bad\r\nX: caf\xe9\r\n\r\n";
  EXPECT_EQ(DecodedHeader(raw), raw);
}

TEST(EncodedWordsTest, NameAddrForTheWire) {
  struct Case {
    const char* name;
    const char* wire;
  } const cases[] = {
      {"Jo Smith", "Jo Smith <jo@x.org>"},
      {"  Jo Smith ", "Jo Smith <jo@x.org>"},
      {"Smith, Jo", "\"Smith, Jo\" <jo@x.org>"},
      {"J. Smith", "\"J. Smith\" <jo@x.org>"},
      {"Jo (the boss) Smith", "\"Jo (the boss) Smith\" <jo@x.org>"},
      {"Jo \"the boss\" Smith", "\"Jo \\\"the boss\\\" Smith\" <jo@x.org>"},
      {"back\\slash", "\"back\\\\slash\" <jo@x.org>"},
      {"J\xc3\xbcrgen Gro\xc3\x9f", "=?UTF-8?B?SsO8cmdlbiBHcm/Dnw==?= <jo@x.org>"},
      // Quotes need none in an encoded word, which stands for the whole name.
      {"J\xc3\xbcrgen \"Jo\" Gro\xc3\x9f", "=?UTF-8?B?SsO8cmdlbiAiSm8iIEdyb8Of?= <jo@x.org>"},
      {"", "jo@x.org"},
      {"   ", "jo@x.org"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeNameAddr(c.name, "jo@x.org", 6), c.wire) << c.name;

  // A long name outside ASCII folds; every line stays within 76 and it reads back whole.
  std::string name;
  for (int i = 0; i < 12; ++i) name += "Gr\xc3\xbc\xc3\x9f" "e ";
  name += "Ende";
  std::string wire = EncodeNameAddr(name, "someone.with.a.long.address@mail.example.org", 6);
  size_t start = 0;
  while (start < wire.size()) {
    size_t end = wire.find("\r\n", start);
    if (end == std::string::npos) end = wire.size();
    EXPECT_LE(end - start + (start == 0 ? 6 : 0), 76u) << wire;
    start = end + 2;
  }
  std::string decoded = DecodeEncodedWords(wire.substr(0, wire.rfind('<')));
  EXPECT_EQ(decoded.substr(0, name.size()), name);
  EXPECT_EQ(decoded.find_first_not_of(" \r\n", name.size()), std::string::npos) << decoded;
  EXPECT_NE(wire.find("<someone.with.a.long.address@mail.example.org>"), std::string::npos);
}

TEST(EncodedWordsTest, TheFromOfTheSettingsGoesAsNameAddr) {
  struct Case {
    const char* from;
    const char* wire;
  } const cases[] = {
      {"jo@x.org (Jo Smith)", "Jo Smith <jo@x.org>"},
      {" jo@x.org (Jo Smith)  ", "Jo Smith <jo@x.org>"},
      {"jo@x.org (Smith, Jo)", "\"Smith, Jo\" <jo@x.org>"},
      {"jo@x.org (John (the boss) Doe)", "\"John (the boss) Doe\" <jo@x.org>"},
      {"jo@x.org (J\xc3\xbcrgen Gro\xc3\x9f)", "=?UTF-8?B?SsO8cmdlbiBHcm/Dnw==?= <jo@x.org>"},
      {"jo@x.org ()", "jo@x.org"},
      {"jo@x.org", "jo@x.org"},
      // What the user wrote in another form goes as it is.
      {"Jo Smith <jo@x.org>", "Jo Smith <jo@x.org>"},
      {"a@x.org, b@y.org (B)", "a@x.org, b@y.org (B)"},
      {"Ann <ann@x> (by way of me@y (Me))", "Ann <ann@x> (by way of me@y (Me))"},
      {"not an address (Jo)", "not an address (Jo)"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeFromValue(c.from, 6), c.wire) << c.from;
}

}  // namespace
