/*
 * Checks the helpers for the words of IMAP commands: quoted arguments, mailbox names in modified
 * UTF-7, UID sets and system flags. Most tests walk a table of inputs and expected results, where
 * nullopt means the input must be refused. The mailbox names in kNames serve twice, first against
 * fixed encodings and then against Python's codec, which guards against an encoder and decoder
 * that share the same mistake.
 */
#include "net/imap_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/net/real_servers.h"

namespace {

using namespace std::string_literals;

// The empty string needs quotes because an atom has at least one character, and NIL in either case
// because bare it would read as the null value. CR, LF, NUL and 8-bit bytes are refused, quoted or
// not.
TEST(ImapWords, QuotesAnArgumentOnlyWhenItIsNoAtom) {
  const struct {
    std::string text;
    std::optional<std::string> argument;
  } kCases[] = {
      {"INBOX", "INBOX"},
      {"Sent]", "Sent]"},
      {"a.b-c_d/e~f", "a.b-c_d/e~f"},
      {"", "\"\""},
      {"NIL", "\"NIL\""},
      {"nIl", "\"nIl\""},
      {"Sent Items", "\"Sent Items\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"50%", "\"50%\""},
      {"a*", "\"a*\""},
      {"{5}", "\"{5}\""},
      {"(x)", "\"(x)\""},
      {"tab\there", "\"tab\there\""},
      {"a\r\nb", std::nullopt},
      {"a\nb", std::nullopt},
      {"a\0b"s, std::nullopt},
      {"caf\xc3\xa9", std::nullopt},
  };
  for (const auto& test : kCases) EXPECT_EQ(QuotedArgument(test.text), test.argument) << test.text;
}

struct NameCase {
  std::string utf8;
  std::string encoded;
};

// Each row is checked in both directions, so `encoded` must be exactly what the encoder writes.
// For example U+00E9 is the bits 000000 001110 1001, padded with two zeros to the values 0, 14 and
// 36, hence "&AOk-". The literal after \x01 is split because the hex escape would otherwise
// swallow the "de" of "del".
const NameCase kNames[] = {
    {"INBOX", "INBOX"},
    {"~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    {"&", "&-"},
    {"A&B&&", "A&-B&-&-"},
    {"Entw\xc3\xbcrfe", "Entw&APw-rfe"},
    {"\xc3\xa9t\xc3\xa9", "&AOk-t&AOk-"},
    {"\xf0\x9f\x98\x80 mail", "&2D3eAA- mail"},
    {"\xe2\x82\xac\xc3\xa9\xf0\x9f\x98\x80", "&IKwA6dg93gA-"},
    {"ctrl\x01"
     "del\x7f",
     "ctrl&AAE-del&AH8-"},
    {"-&-+,/", "-&--+,/"},
    {" spaced ", " spaced "},
    {"\xef\xbf\xbd", "&,,0-"},
};

TEST(ImapWords, EncodesAndDecodesMailboxNames) {
  for (const NameCase& test : kNames) {
    EXPECT_EQ(EncodeMailboxName(test.utf8), test.encoded) << test.utf8;
    EXPECT_EQ(DecodeMailboxName(test.encoded), test.utf8) << test.encoded;
  }
  // Bytes that are no UTF-8 become U+FFFD.
  EXPECT_EQ(EncodeMailboxName("a\xff"
                              "b"),
            "a&,,0-b");
  // A lead byte with its continuation missing still yields one U+FFFD, so a name cut inside a
  // character encodes instead of failing.
  EXPECT_EQ(EncodeMailboxName("\xc3"), "&,,0-");
  EXPECT_EQ(EncodeMailboxName("tab\tline\nend"), "tab&AAk-line&AAo-end");
  EXPECT_EQ(DecodeMailboxName("tab&AAk-line&AAo-end"), "tab\tline\nend");
  // Two shifts side by side are not what an encoder writes, but they read.
  EXPECT_EQ(DecodeMailboxName("&AOk-&AOk-"), "\xc3\xa9\xc3\xa9");
}

// Only the one canonical spelling of a name may decode. In "&AOl-" the last letter is 37, binary
// 100101, whose low two bits lie past the 16-bit unit and must be zero; "&AOkA-" carries 24 bits,
// one unit and eight bits over.
TEST(ImapWords, RefusesNamesThatAreNoModifiedUtf7) {
  for (std::string bad : {
           "&AOk",         // no "-"
           "a&",           // no "-"
           "&AGE-",        // shifts a printable character ("a")
           "&ACY-",        // shifts "&" itself
           "&2D0-",        // a lone high surrogate
           "&3gA-",        // a lone low surrogate
           "&2D3YPQ-",     // a high surrogate twice
           "&AO!-",        // not base64
           "&AO/-",        // "/" where "," belongs
           "&AOk=-",       // padding
           "&AOl-",        // spare bits not zero
           "&AOkA-",       // a character too many
           "&AO-",         // half a UTF-16 unit
           "caf\xc3\xa9",  // 8-bit bytes
           "tab\there",    // a control character unshifted
       })
    EXPECT_EQ(DecodeMailboxName(bad), std::nullopt) << bad;
}

// Hex keeps blanks and control characters in a name from breaking the exchange with Python, whose
// fields are split at white space.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned char matters: a byte such as 0xc3 in a signed char would be negative, and so
  // would its index into kDigits.
  for (unsigned char c : bytes) hex += std::string{kDigits[c >> 4], kDigits[c & 15]};
  return hex;
}

// Python's UTF-7 codec with the substitutions of the modified form encodes
// every name as the program does, and reads the program's encodings back.
TEST(ImapWords, MailboxNamesAgreeWithPythonsUtf7Codec) {
  if (RunProgram({"python3", "-c", "import codecs"}) != 0) GTEST_SKIP() << "python3 is not installed";
  std::vector<std::string> names;
  for (const NameCase& test : kNames) names.push_back(test.utf8);
  // Every character class a server's folder may hold: each of the 95
  // printable ASCII characters, controls, Latin, CJK, the edges of the
  // planes, non-BMP (surrogate pairs) and long runs.
  std::string printable;
  for (char c = 0x20; c < 0x7f; ++c) printable += c;
  names.push_back(printable);
  names.push_back("\x01\x02\x1f\x7f");
  names.push_back(
      "Ordner/\xc3\x84rger \xc3\x9c"
      "ber&\xc3\x9f");
  names.push_back("\xd0\x9f\xd0\xb8\xd1\x81\xd1\x8c\xd0\xbc\xd0\xb0");
  // U+FFFF, U+E000, U+10FFFF and U+10000: the last two need surrogate pairs, the first two are
  // single units on either side of that boundary's private and final ranges.
  names.push_back("\xef\xbf\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\xf0\x90\x80\x80");
  names.push_back("x\xc2\x80y\xc2\xa0z");
  std::string longRun;
  // One round is three UTF-16 units, 48 bits or exactly eight base64 characters, so the run stays
  // in a single shift without spare bits until the "&" ends it.
  for (int i = 0; i < 40; ++i) longRun += "\xe6\x97\xa5\xf0\x9f\x93\xa7";
  names.push_back(longRun + "&" + longRun);
  std::string input;
  // One line per name, the name and then the program's encoding; the answers are matched to
  // `names` by position alone.
  for (const std::string& name : names) input += Hex(name) + " " + Hex(EncodeMailboxName(name)) + "\n";
  std::string output;
  ASSERT_EQ(RunProgram({"python3", std::string(VANTOR_TEST_DIR) + "/imap_mailbox_names.py"}, &output, input), 0);
  std::istringstream lines(output);
  for (const std::string& name : names) {
    std::string pythonEncoded, pythonDecoded;
    ASSERT_TRUE(lines >> pythonEncoded >> pythonDecoded) << name;
    EXPECT_EQ(Hex(EncodeMailboxName(name)), pythonEncoded) << name;
    EXPECT_EQ(pythonDecoded, Hex(name)) << name;
    EXPECT_EQ(DecodeMailboxName(EncodeMailboxName(name)), name);
  }
}

TEST(ImapWords, WritesUidSetsInTheShortestForm) {
  const struct {
    std::vector<uint32_t> uids;
    std::string text;
  } kCases[] = {
      {{}, ""},
      {{5}, "5"},
      {{3, 1, 2, 7, 9, 10, 11, 12}, "1:3,7,9:12"},
      {{2, 1, 1, 2}, "1:2"},
      {{4294967295u, 4294967294u, 1}, "1,4294967294:4294967295"},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(UidSetText(test.uids), test.text);
    // An empty list writes as "", which ParseUidSet refuses, so there is no round trip to check.
    if (test.text.empty()) continue;
    // The text lists UIDs ascending and once each, so the input is brought to that form before
    // comparing: 2,1,1,2 becomes 1,2.
    std::vector<uint32_t> sorted = test.uids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(ParseUidSet(test.text), sorted) << test.text;
  }
}

TEST(ImapWords, ReadsTheUidSetsServersSend) {
  using Uids = std::vector<uint32_t>;
  const struct {
    std::string set;
    // The value "*" stands for; with 0 there is no such message and "*" is refused.
    uint32_t largest;
    // The most UIDs a set may expand to: "1:3" passes a limit of 3, "1:3,5" makes four and is
    // refused whole rather than cut short.
    size_t limit;
    std::optional<Uids> uids;
  } kCases[] = {
      {"1:3,7,9:12", UINT32_MAX, 100, Uids{1, 2, 3, 7, 9, 10, 11, 12}},
      {"4:2", UINT32_MAX, 100, Uids{2, 3, 4}},
      {"9,3", UINT32_MAX, 100, Uids{9, 3}},
      {"5:*", 7, 100, Uids{5, 6, 7}},
      {"*", 9, 100, Uids{9}},
      {"*:5", 3, 100, Uids{3, 4, 5}},
      {"*", 0, 100, std::nullopt},
      {"4294967295", UINT32_MAX, 100, Uids{4294967295u}},
      {"4294967294:4294967295", UINT32_MAX, 100, Uids{4294967294u, 4294967295u}},
      {"1:3", UINT32_MAX, 3, Uids{1, 2, 3}},
      {"1:3,5", UINT32_MAX, 3, std::nullopt},
      {"1:4294967295", UINT32_MAX, 10'000'000, std::nullopt},
      {"", UINT32_MAX, 100, std::nullopt},
      {"1,,2", UINT32_MAX, 100, std::nullopt},
      {"1,", UINT32_MAX, 100, std::nullopt},
      {"0", UINT32_MAX, 100, std::nullopt},
      {"0:3", UINT32_MAX, 100, std::nullopt},
      {"1:", UINT32_MAX, 100, std::nullopt},
      {"1:2:3", UINT32_MAX, 100, std::nullopt},
      {"+1", UINT32_MAX, 100, std::nullopt},
      {"a", UINT32_MAX, 100, std::nullopt},
      {"1 2", UINT32_MAX, 100, std::nullopt},
      {"4294967296", UINT32_MAX, 100, std::nullopt},
  };
  // Ranges may run backwards, so "*:5" with a largest UID of 3 reads as 3, 4, 5, but the order
  // between comma-separated parts is kept, as "9,3" shows.
  for (const auto& test : kCases) EXPECT_EQ(ParseUidSet(test.set, test.largest, test.limit), test.uids) << test.set;
}

// Flags match without regard to case, and words that are none of the five, including "Seen"
// without its backslash, are ignored.
TEST(ImapWords, ReadsAndWritesTheSystemFlags) {
  EXPECT_EQ(ImapFlagsOf({"\\seen", "\\FLAGGED", "$Junk", "\\Recent", "Seen"}), kImapSeen | kImapFlagged);
  EXPECT_EQ(ImapFlagsOf({"\\Answered", "\\Deleted", "\\Draft"}), kImapAnswered | kImapDeleted | kImapDraft);
  EXPECT_EQ(ImapFlagsOf({}), 0);
  EXPECT_EQ(ImapFlagList(0), "()");
  EXPECT_EQ(ImapFlagList(kImapSeen | kImapDeleted), "(\\Seen \\Deleted)");
  EXPECT_EQ(ImapFlagList(kImapSeen | kImapAnswered | kImapFlagged | kImapDeleted | kImapDraft),
            "(\\Seen \\Answered \\Flagged \\Deleted \\Draft)");
  // Five flags make 32 combinations, and each must survive being written and read back.
  for (uint8_t flags = 0; flags < 32; ++flags) {
    std::string list = ImapFlagList(flags);
    std::vector<std::string> atoms;
    // Drops the parentheses; for "()" this leaves nothing, so no atoms are read and the flags are
    // 0.
    std::istringstream words(list.substr(1, list.size() - 2));
    for (std::string word; words >> word;) atoms.push_back(word);
    EXPECT_EQ(ImapFlagsOf(atoms), flags);
  }
}

}  // namespace
