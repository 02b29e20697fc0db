// The ids replies thread by: read from what sources carry, chained for an
// answer, trimmed when the chain grows long, folded for the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailtext/message_ids.h"

namespace {

using Ids = std::vector<std::string>;

// Numbers the ids so that no two are alike, since the parser drops repeats. The shortest, from id1
// to id9, are 39 bytes long, and the blank after the last one adds no id.
std::string ManyIds(int count) {
  std::string value;
  for (int i = 1; i <= count; ++i) value += "<id" + std::to_string(i) + ".abcdefghijklmnop@host.example.org> ";
  return value;
}

TEST(MessageIdsTest, IdsAreReadSoundFromWhatSourcesCarry) {
  struct Case {
    const char* value;
    // What must come out, in order; an empty list means that nothing in the value is sound. A bad
    // id is dropped alone and leaves its neighbours standing.
    Ids ids;
  } const cases[] = {
      {"<a@x.org>", {"<a@x.org>"}},
      {"  <a@x.org> <b@y.org>\r\n\t<c@z>", {"<a@x.org>", "<b@y.org>", "<c@z>"}},
      {"a@x.org", {"<a@x.org>"}},                              // without brackets
      {"<a b@x .org>", {"<ab@x.org>"}},                        // blanks inside brackets
      {"<a@x.org\r\n >", {"<a@x.org>"}},                       // folded in the middle
      {"<a@x.org> (a comment <c@d>) <b@y>", {"<a@x.org>", "<b@y>"}},
      {"<a@x.org> <a@x.org>", {"<a@x.org>"}},                  // repeats once
      {"<a@[127.0.0.1]>", {"<a@[127.0.0.1]>"}},
      {"<no-at-sign> <@x.org> <a@> <a..b@x> <.a@x> <a@x@y>", {}},
      {"<gr\xc3\xbc\xc3\x9f@x.org> <ok@x>", {"<ok@x>"}},       // not ASCII
      {"<a\"b@x> <a,b@x> <unclosed@x", {"<unclosed@x>"}},
      {"garbage words without ids", {}},
      {"", {}},
      {"<\x01@x>", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMessageIds(c.value), c.ids) << c.value;
  // An overlong id of 304 bytes is refused, while the 208-byte ids of the trimming test below must
  // still pass.
  EXPECT_TRUE(ParseMessageIds("<" + std::string(300, 'a') + "@x>").empty());
}

TEST(MessageIdsTest, AnAnswerChainsTheSourcesReferencesThenItsId) {
  struct Case {
    const char* name;
    std::string references, inReplyTo, messageId;
    // Oldest ancestor first, the answered message's own id last. It is empty when that message has
    // no usable id, even if its References are sound.
    Ids chain;
  } const cases[] = {
      {"no References", "", "", "<m@x>", {"<m@x>"}},
      {"References only", "<a@x> <b@x>", "<b@x>", "<m@x>", {"<a@x>", "<b@x>", "<m@x>"}},
      {"References win over In-Reply-To", "<a@x>", "<z@x>", "<m@x>", {"<a@x>", "<m@x>"}},
      {"In-Reply-To only", "", "<b@x>", "<m@x>", {"<b@x>", "<m@x>"}},
      {"In-Reply-To with two ids names no parent", "", "<b@x> <c@x>", "<m@x>", {"<m@x>"}},
      {"In-Reply-To as free text", "", "your message of Monday <b@x>", "<m@x>", {"<b@x>", "<m@x>"}},
      {"no Message-ID", "<a@x>", "<a@x>", "", {}},
      {"malformed Message-ID", "<a@x>", "", "<no id here>", {}},
      {"Message-ID without brackets", "", "", "m@x.org", {"<m@x.org>"}},
      {"Message-ID with blanks", "", "", "<m 1@x.org>", {"<m1@x.org>"}},
      {"Message-ID without brackets, with a blank", "", "", " m1 @x.org ", {"<m1@x.org>"}},
      {"Message-ID with a comment", "", "", "(from x) <m@x.org>", {"<m@x.org>"}},
      {"Message-ID of two ids", "", "", "<m@x.org> <n@x.org>", {"<m@x.org>"}},
      {"own id already in the chain", "<a@x> <m@x> <b@x>", "", "<m@x>", {"<a@x>", "<b@x>", "<m@x>"}},
      {"malformed References", "<a@x> <junk> <@> <b@x", "", "<m@x>", {"<a@x>", "<b@x>", "<m@x>"}},
  };
  // An own id found among the ancestors moves to the end: a, m, b answered with m gives a, b, m.
  for (const Case& c : cases) EXPECT_EQ(AnswerReferences(c.references, c.inReplyTo, c.messageId), c.chain) << c.name;
}

TEST(MessageIdsTest, AHugeChainLosesItsMiddleIds) {
  Ids parsed = ParseMessageIds(ManyIds(500));
  ASSERT_EQ(parsed.size(), 500u);
  // 501 candidates: the first id, the newest kMaxReferences - 2 ancestors and the message's own id
  // must remain.
  Ids chain = AnswerReferences(ManyIds(500), "", "<last@x.org>");
  ASSERT_EQ(chain.size(), kMaxReferences);
  EXPECT_EQ(chain.front(), parsed.front());
  EXPECT_EQ(chain.back(), "<last@x.org>");
  // The newest ancestors stay, in their order.
  EXPECT_EQ(Ids(chain.begin() + 1, chain.end() - 1), Ids(parsed.end() - (kMaxReferences - 2), parsed.end()));

  // Long ids: the byte bound rules before the count.
  std::string longIds;
  // Each id has its own letter, so none counts as a repeat. Each takes 208 bytes and a blank, so
  // ten make 2090 bytes, though they are only ten ids.
  for (int i = 0; i < 10; ++i) longIds += "<" + std::string(200, static_cast<char>('a' + i)) + "@x.org> ";
  chain = AnswerReferences(longIds, "", "<m@x>");
  size_t bytes = 0;
  // The extra byte per id stands for the blank that separates it from its neighbour.
  for (const std::string& id : chain) bytes += id.size() + 1;
  EXPECT_LE(bytes, kMaxReferencesBytes);
  EXPECT_EQ(chain.front(), ParseMessageIds(longIds).front());
  EXPECT_EQ(chain.back(), "<m@x>");
  EXPECT_EQ(chain[chain.size() - 2], ParseMessageIds(longIds).back());
}

TEST(MessageIdsTest, TheLineFoldsBeforeColumn78) {
  Ids ids = ParseMessageIds(ManyIds(20));
  std::string line = FoldedIdLine("References:", ids);
  EXPECT_EQ(line.rfind("References: <id1.", 0), 0u);
  size_t start = 0, lines = 0;
  // With <= a line end left at the very end is caught too: start then equals the size, and the
  // character read there is a null, not a blank.
  while (start <= line.size()) {
    size_t end = line.find("\r\n", start);
    if (end == std::string::npos) end = line.size();
    EXPECT_LT(end - start, 78u);
    if (start > 0) EXPECT_EQ(line[start], ' ');
    ++lines;
    start = end + 2;
  }
  // Two of these ids with a blank before each need at least 80 columns, so each id gets a line of
  // its own.
  EXPECT_GT(lines, 5u);
  // Skips the 11 characters of the label; the line breaks stay in, and the parser must read across
  // them.
  EXPECT_EQ(ParseMessageIds(line.substr(11)), ids);  // unfolded, the same ids
  EXPECT_EQ(FoldedIdLine("In-Reply-To:", {"<a@x>"}), "In-Reply-To: <a@x>");
  EXPECT_EQ(JoinIds({"<a@x>", "<b@y>"}), "<a@x> <b@y>");
}

}  // namespace
