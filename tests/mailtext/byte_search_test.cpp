// The byte searcher against the comparison Find made before it: a folded
// copy of the text (a to z made A to Z) searched by Boyer-Moore-Horspool.
// Every hit of every pattern in every text, with the text cut at every
// length, must be the same place; each text lies in a buffer of exactly its
// size, so that a read past its end shows under the address sanitizer.
// And the UTF-8 check that Find's reading of other mail leans on, wherever
// a sequence stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mailtext/byte_search.h"
#include "mailtext/display_text.h"

namespace {

// The comparison as Find made it before: both folded, then searched.
std::string OldFolded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(byte - (static_cast<unsigned char>(byte - 'a') < 26u ? 32 : 0));
  }
  return folded;
}

std::vector<size_t> OldHits(std::string_view text, std::string_view pattern, bool matchCase) {
  const std::string haystack = matchCase ? std::string(text) : OldFolded(text);
  const std::string needle = matchCase ? std::string(pattern) : OldFolded(pattern);
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  std::vector<size_t> hits;
  for (auto from = haystack.begin(); from < haystack.end();) {
    auto hit = std::search(from, haystack.end(), searcher);
    if (hit == haystack.end()) break;
    hits.push_back(static_cast<size_t>(hit - haystack.begin()));
    from = hit + 1;
  }
  return hits;
}

std::vector<size_t> NewHits(std::string_view text, std::string_view pattern, bool matchCase) {
  // Exactly the text's bytes, nothing readable after them.
  std::unique_ptr<char[]> exact(new char[text.size()]);
  std::copy(text.begin(), text.end(), exact.get());
  const char* const first = exact.get();
  const char* const last = first + text.size();
  const ByteSearcher searcher(pattern, matchCase);
  std::vector<size_t> hits;
  for (const char* from = first; from < last;) {
    const char* hit = searcher.Find(from, last);
    if (hit == last) break;
    hits.push_back(static_cast<size_t>(hit - first));
    from = hit + 1;
  }
  return hits;
}

// A repeatable text of `length` bytes from `alphabet`: many near misses.
std::string Scrambled(std::string_view alphabet, size_t length, uint32_t seed) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += alphabet[(seed >> 16) % alphabet.size()];
  }
  return text;
}

std::string EveryByte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes + bytes;
}

TEST(ByteSearchTest, FindsWhatTheFoldedSearchFound) {
  const std::string texts[] = {
      "",
      "a",
      "The Quick brown fox met QUETZALCOATLUS and quetzalcoatlus; Quetzalcoatlus\r\nflew off.\r\n",
      // Latin-1 stored as its bytes: é/É are not letters to fold here.
      "caf\xE9 CAF\xC9 \xE9t\xE9 \xC9T\xC9 na\xEFve NA\xCFVE Stra\xDF" "e STRASSE",
      // UTF-8: ß, É/é, Greek, Cyrillic, Turkish dotted and dotless i.
      "stra\xC3\x9F" "e STRASSE \xC3\x89" "cole \xC3\xA9" "cole "
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
      "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
      "\xD0\x9A\xD0\xB8\xD1\x80 \xD0\xBA\xD0\xB8\xD1\x80 \xC4\xB0stanbul \xC4\xB1stanbul Istanbul istanbul",
      // Mixed: ASCII words between UTF-8 and Latin-1 bytes, ESC of ISO-2022.
      "Gr\xC3\xBC\xC3\x9F" "e aus K\xF6ln, =?utf-8?q?K=C3=B6ln?= KOLN k\xC3\xB6ln \x1B$BF|\x1B(B koln Koln",
      // The case bit on bytes that are not letters: @ ` [ { ^ ~ and high bytes.
      "@[\\]^_`{|}~ \xC0\xE0\xC1\xE1\xDB\xFB \x40\x60\x5B\x7B aAzZ",
      EveryByte(),
      std::string(100, 'a') + "b" + std::string(100, 'A') + "B",
      Scrambled("aAbB", 700, 1),
      Scrambled("aAbB@`[{\xC1\xE1 \r\n", 700, 2),
      Scrambled("QuetzalcoatlusQUETZALCOATLUS", 700, 3),
  };
  const std::string patterns[] = {
      "",
      "a",
      "A",
      "b",
      "ab",
      "aB",
      "AbBa",
      "Quetzalcoatlus",
      "QUETZALCOATLUS",
      "quetzalCOATLUS",
      "@",
      "`",
      "[",
      "{",
      "^",
      "~",
      "\xE9",
      "\xC9",
      "caf\xE9",
      "CAF\xC9",
      "stra\xC3\x9F" "e",
      "STRASSE",
      "\xC3\x89" "cole",
      "\xC3\xA9",
      "\xC4\xB0",
      "\xC4\xB1stanbul",
      "istanbul",
      "\xD0\xBA\xD0\xB8\xD1\x80",
      "koln",
      "\x1B$B",
      std::string(17, 'a'),
      std::string(40, 'A') + "b",
      "aAbBaAbBaAbBaAbBaAbBaAbBaAbBaAbBaAbB",
      std::string(300, 'a'),
      EveryByte().substr(60, 40),
  };
  for (const std::string& text : texts)
    for (const std::string& pattern : patterns)
      for (bool matchCase : {false, true})
        // Cut at every length: hits at the end of the text and at every
        // distance from the processor's 16-byte steps.
        for (size_t length = 0; length <= text.size(); ++length) {
          const std::string_view cut(text.data(), length);
          ASSERT_EQ(NewHits(cut, pattern, matchCase), OldHits(cut, pattern, matchCase))
              << "pattern '" << pattern << "' in " << length << " bytes of '" << text.substr(0, 40) << "'"
              << (matchCase ? " (Match Case)" : "");
        }
}

TEST(ByteSearchTest, FromEveryStartAsStringFindDid) {
  const std::string text = "xx QuetzalCoatlus yy quetzalcoatlus\r\n";
  for (bool matchCase : {false, true}) {
    const ByteSearcher searcher("QUETZALCOATLUS", matchCase);
    const std::string folded = matchCase ? text : OldFolded(text);
    for (size_t from = 0; from <= text.size() + 1; ++from)
      EXPECT_EQ(searcher.Find(text, from), folded.find("QUETZALCOATLUS", from)) << from;
  }
  const ByteSearcher empty("", false);
  EXPECT_EQ(empty.Find(text, 5), 5u);
  EXPECT_EQ(empty.Find(text, text.size() + 1), std::string_view::npos);
}

TEST(ByteSearchTest, OnlyTheLettersAToZLoseTheirCase) {
  // Each pair differs by the case bit alone; only letters are alike.
  struct Case {
    const char* pattern;
    const char* text;
    bool alike;
  } const cases[] = {
      {"abz", "ABZ", true}, {"ABZ", "abz", true},    {"@", "`", false},        {"[", "{", false},
      {"^", "~", false},    {"\xE9", "\xC9", false}, {"\xC1", "\xE1", false}, {"09", "09", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ByteSearcher(c.pattern, false).Find(c.text) == 0, c.alike) << c.pattern << " / " << c.text;
    EXPECT_EQ(ByteSearcher(c.pattern, true).Find(c.text) == 0, std::string_view(c.pattern) == c.text) << c.pattern;
  }
}

}  // namespace

namespace {

// Each sequence alone and at every distance from the start of ASCII text
// (the ASCII runs are passed eight bytes at a time): the same verdict.
TEST(Utf8Test, ValidityDoesNotDependOnWhereTheSequenceStands) {
  struct Case {
    const char* bytes;
    bool valid;
  } const cases[] = {
      {"\xC3\xA9", true},           {"\xE2\x82\xAC", true},       {"\xF0\x9F\x98\x80", true},   {"\xC3", false},
      {"\xE2\x82", false},          {"\x80", false},              {"\xC0\xAF", false},          {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\xFF", false},              {"\xC3\xA9\xC3", false},      {"\xEF\xBB\xBF", true},
  };
  const std::string ascii = "Plain text of an ordinary message, line after line.\r\n";
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    for (size_t before = 0; before < 20; ++before)
      for (size_t after = 0; after < 20; ++after) {
        const std::string text = ascii.substr(0, before) + c.bytes + ascii.substr(0, after);
        ASSERT_EQ(IsValidUtf8(text), c.valid) << before << " " << c.bytes << " " << after;
      }
  }
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8(ascii + ascii));
}

}  // namespace
