// Ph and Finger lookups against scripted servers on the loopback interface.
#include <string>
#include <vector>

#include "app/settings.h"
#include "net/connection.h"
#include "net/finger.h"
#include "net/lookup_text.h"
#include "net/ph.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/script_server.h"

namespace {

using Lines = std::vector<std::string>;

// 62 bytes with its line end, a size that the test just short of the limit counts on.
const std::string kSeparator = std::string(60, '-') + "\r\n";

// Gives the tests one `answer` that several lookups in a row fill. Their exact comparisons hold
// only if each lookup starts it afresh.
class LookupTest : public NetTest {
 protected:
  // A Ph server that answers each line it reads with the next reply of the
  // list (any number of lines) and reads until the client closes.
  static std::function<void(Peer&, int)> Answering(std::vector<std::string> replies) {
    // The list is captured by value, since the handler runs after this function has returned.
    return [replies](Peer& peer, int) {
      std::string line;
      size_t next = 0;
      while (peer.ReadLine(line)) {
        // "quit" gets no reply and uses none up. Once the list is exhausted the server goes on
        // reading in silence, so an empty list makes a server that never answers.
        if (line == "quit") continue;
        if (next < replies.size()) peer.Send(replies[next++]);
      }
    };
  }
  LookupText answer;
};

// Room grows in steps of 2048 up to 63,488, which is 31 steps. One byte of the capacity is not
// available for text, so the longest text is 63,487 bytes.
TEST(LookupTextTest, GrowsInStepsUpToItsLimit) {
  LookupText text;
  text.Reset();
  EXPECT_EQ(text.Capacity(), 2048u);
  std::string kilobyte(1024, 'x');
  EXPECT_TRUE(text.Append(kilobyte));
  EXPECT_EQ(text.Capacity(), 2048u);
  EXPECT_TRUE(text.Append(kilobyte));  // 2048 bytes need room for one more
  EXPECT_EQ(text.Capacity(), 4096u);
  while (text.Text().size() + 1024 < 63488) ASSERT_TRUE(text.Append(kilobyte));
  EXPECT_EQ(text.Capacity(), 63488u);
  // The loop stops at 62,464 bytes, leaving 1024 up to the limit. Adding 1024 is therefore one
  // byte too many, while 1023 just fits.
  size_t before = text.Text().size();
  EXPECT_EQ(text.Grow(63488 - before), -1);
  EXPECT_FALSE(text.Append(std::string(63488 - before, 'y')));
  // A refused append leaves the text as it was, with no partial copy.
  EXPECT_EQ(text.Text().size(), before);
  EXPECT_TRUE(text.Append(std::string(63487 - before, 'y')));
  // A new lookup starts from one step again.
  text.Reset();
  EXPECT_EQ(text.Capacity(), 2048u);
  EXPECT_TRUE(text.Text().empty());
}

TEST(LookupTextTest, NulBytesBecomeBlanks) {
  LookupText text;
  text.Reset();
  // The length is given because a plain literal would end at its NUL byte.
  EXPECT_TRUE(text.Append(std::string("a\0b\r\n", 5)));
  EXPECT_EQ(text.Text(), "a b\r\n");
}

// Pins how reply lines turn into text. A line that begins with "-" loses everything through its
// second colon, and another line loses everything through its first. A separator comes before each
// new entry number and once more before the closing line, but an answer without entries has none.
TEST(PhAnswerTest, LinesBecomeTextEntryByEntry) {
  struct Case {
    const char* name;
    Lines lines;
    std::string shown;
    // Counts from 0 and includes skipped lines: in the case with two empty lines the closing
    // "200:Ok." is the fourth line, so this is 3.
    int endsAt;  // the index of the line that ends the answer, -1 for none
  };
  const std::vector<Case> cases = {
      {"two entries",
       {"-200:1: name: A\r\n", "-200:1: phone: 1\r\n", "-200:2: name: C\r\n", "200:Ok.\r\n"},
       kSeparator + " name: A\r\n phone: 1\r\n" + kSeparator + " name: C\r\n" + kSeparator + "Ok.\r\n", 3},
      {"no matches: the text after the colon alone", {"501:No matches to your query.\r\n"},
       "No matches to your query.\r\n", 0},
      {"a count comes before the first entry's separator",
       {"102:There was 1 match to your request.\r\n", "-200:1:   email: a@b\r\n", "200:Ok.\r\n"},
       "There was 1 match to your request.\r\n" + kSeparator + "   email: a@b\r\n" + kSeparator + "Ok.\r\n", 2},
      {"empty lines are skipped", {"\r\n", "-200:1: x\r\n", "\r\n", "200:Ok.\r\n"},
       kSeparator + " x\r\n" + kSeparator + "Ok.\r\n", 3},
      {"a continuation with one colon shows nothing; one without any shows whole",
       {"-200:1\r\n", "-no colon\r\n", "200:Ok.\r\n"}, kSeparator + "-no colon\r\n" + kSeparator + "Ok.\r\n", 2},
      {"a line without a colon never ends the answer", {"300 more\r\n", "200:Ok.\r\n"}, "300 more\r\nOk.\r\n", 1},
      {"a piece without its line end", {"-200:1: cut", "200:Ok."}, kSeparator + " cut" + kSeparator + "Ok.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LookupText text;
    text.Reset();
    PhAnswer answer(text);
    int endedAt = -1;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      int more = answer.AddLine(c.lines[i].c_str(), static_cast<int>(c.lines[i].size()));
      ASSERT_GE(more, 0);
      // Only the first 0 from AddLine is noted, as that is where a caller would stop reading.
      if (more == 0 && endedAt < 0) endedAt = static_cast<int>(i);
    }
    EXPECT_EQ(text.Text(), c.shown);
    EXPECT_EQ(endedAt, c.endsAt);
  }
}

// The reply to the first line is not a 598, so the text is sent as typed, the return fields
// "email" go unused, and "quit" follows directly.
TEST_F(LookupTest, AServerThatKnowsTheCommandAnswersItDirectly) {
  ScriptServer server(Answering({"-200:1: name: Ann\r\n200:Ok.\r\n"}));
  EXPECT_EQ(PhLookup(Loopback(server.port()), "query ann return name", "email", answer), 1);
  EXPECT_EQ(server.Lines(), (Lines{"query ann return name", "quit"}));
  EXPECT_EQ(answer.Text(), kSeparator + " name: Ann\r\n" + kSeparator + "Ok.\r\n");
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(ClaimedConnection(), nullptr);
}

// A 598 reply makes the lookup send the text again as "query", a blank, the text, a blank and the
// return fields. With no return fields the last blank stays, which is why the second case expects
// "query smith " exactly.
TEST_F(LookupTest, AnUnknownCommandIsAskedAgainAsAQueryForTheReturnFields) {
  const struct {
    const char* returnFields;
    const char* query;
  } cases[] = {{"name email", "query smith name email"}, {"", "query smith "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.returnFields);
    // The first reply answers the bare text and the second answers the query. Nothing of the 598
    // line may show in the answer.
    ScriptServer server(Answering({"598:smith:Command not recognized.\r\n",
                                   "102:There were 2 matches to your request.\r\n-200:1: name: Ann Smith\r\n"
                                   "-200:1:email: ann@x\r\n-200:2: name: Bob Smith\r\n200:Ok.\r\n"}));
    EXPECT_EQ(PhLookup(Loopback(server.port()), "smith", c.returnFields, answer), 1);
    EXPECT_EQ(server.Lines(), (Lines{"smith", c.query, "quit"}));
    EXPECT_EQ(answer.Text(), "There were 2 matches to your request.\r\n" + kSeparator +
                                 " name: Ann Smith\r\nemail: ann@x\r\n" + kSeparator + " name: Bob Smith\r\n" +
                                 kSeparator + "Ok.\r\n");
  }
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(LookupTest, AnAnswerTooLongIsDroppedWithItsMessage) {
  // Each entry line adds 62 bytes to the text: 1100 of them are more than 63,488.
  std::vector<std::string> replies = {"598:x:Command not recognized.\r\n"};
  std::string many;
  for (int i = 0; i < 1100; ++i) many += "-200:1:" + std::string(60, 'n') + "\r\n";
  replies.push_back(many + "200:Ok.\r\n");
  ScriptServer server(Answering(replies));
  EXPECT_EQ(PhLookup(Loopback(server.port()), "x", "", answer), -1);
  // The part that did fit is thrown away as well, so an answer cut short cannot pass for a whole
  // one.
  EXPECT_TRUE(answer.Text().empty());
  EXPECT_EQ(AlertTexts(), Lines{"Response too long."});
  // The rest was read, so "quit" came where the server waited for a command.
  EXPECT_EQ(server.Lines(), (Lines{"x", "query x ", "quit"}));
}

TEST_F(LookupTest, AnAnswerJustShortOfTheLimitIsKept) {
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "-200:1:" + std::string(60, 'n') + "\r\n";
  ScriptServer server(Answering({many + "200:Ok.\r\n"}));
  EXPECT_EQ(PhLookup(Loopback(server.port()), "query x", "", answer), 1);
  // The opening separator, 1000 entry lines, the closing separator and "Ok.\r\n" make 62,129
  // bytes, which stays under the limit of 63,488. All entries carry number 1, so no separator
  // comes between them.
  EXPECT_EQ(answer.Text().size(), 62u + 1000 * 62 + 62 + 5);
  EXPECT_TRUE(ui().alerts.empty());
}

// A connection that closes before a closing line arrives gives -1, yet the text received so far is
// kept and no alert is raised.
TEST_F(LookupTest, NulBytesAndAMissingLineEndAreShownSafely) {
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);
    // 15 bytes for the first line with its NUL and 18 for the unfinished second one make the 33.
    peer.Send(std::string("-200:1: na\0me\r\n-200:1: last words", 33));
    peer.Close();
  });
  EXPECT_EQ(PhLookup(Loopback(server.port()), "query x", "", answer), -1);
  EXPECT_EQ(answer.Text(), kSeparator + " na me\r\n last words");
  // The server closed the connection: no "quit" was written to it.
  EXPECT_EQ(server.Lines(), (Lines{"query x"}));
  EXPECT_TRUE(ui().alerts.empty());
}

// Unlike a close after some text, a close before any text raises an alert, because there is
// nothing to show instead.
TEST_F(LookupTest, AServerThatClosesAtOnceIsTold) {
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);
    peer.Close();
  });
  EXPECT_EQ(PhLookup(Loopback(server.port()), "query x", "", answer), -1);
  EXPECT_TRUE(answer.Text().empty());
  EXPECT_EQ(AlertTexts(), Lines{"Error reading from network\r\n\r\nCause: the server closed the connection."});
}

TEST_F(LookupTest, AServerThatNeverAnswersIsGivenUp) {
  SetSettingNumber(kSettingNetworkTimeout, 1);  // a stalled read gives up after 4 seconds
  ScriptServer server(Answering({}));
  EXPECT_EQ(PhLookup(Loopback(server.port()), "query x", "", answer), -1);
  EXPECT_EQ(AlertTexts(), Lines{"Error reading from network\r\n\r\nCause: timeout (10060)"});
  // Cleared so that the next comparison sees the Finger alert alone.
  ui().alerts.clear();
  ScriptServer finger([](Peer& peer, int) {
    std::string line;
    // Reading on keeps the connection open, so the client meets a timeout and not a close.
    while (peer.ReadLine(line)) {
    }
  });
  EXPECT_EQ(FingerLookup(Loopback(finger.port()), "jo", answer), -1);
  EXPECT_EQ(AlertTexts(), Lines{"Error reading from network\r\n\r\nCause: timeout (10060)"});
}

// Both servers stay silent, so each lookup is still waiting when the key comes. The result is
// kNetCancelled, not the -1 of a failure, and the claim on the connection must be given up again.
TEST_F(LookupTest, EscapeEndsALookupAtOnceWithoutAWord) {
  ScriptServer server(Answering({}));
  EscapeAfter(100);
  EXPECT_EQ(PhLookup(Loopback(server.port()), "query x", "", answer), kNetCancelled);
  ScriptServer finger([](Peer& peer, int) {
    std::string line;
    while (peer.ReadLine(line)) {
    }
  });
  // The timer fires once, so the second lookup needs its own.
  EscapeAfter(100);
  EXPECT_EQ(FingerLookup(Loopback(finger.port()), "jo", answer), kNetCancelled);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(ClaimedConnection(), nullptr);
}

// The claim is held throughout, and both lookups must give way with -1 and no alert.
TEST_F(LookupTest, NoLookupStartsWhileAnotherConnectionIsInUse) {
  ConnectionClaim mailCheck;
  ASSERT_TRUE(mailCheck.Acquire());
  EXPECT_EQ(PhLookup("127.0.0.1:1", "query x", "", answer), -1);
  EXPECT_EQ(FingerLookup("127.0.0.1:1", "jo", answer), -1);
  EXPECT_TRUE(ui().alerts.empty());
}

// Finger: which host is asked and what line it gets.
TEST_F(LookupTest, FingerSendsTheUserPartToTheHostOfTheQueryOrTheServerField) {
  struct Case {
    const char* name;
    std::string query;  // "{port}" stands for the server's host text
    bool serverFieldPointsThere;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"a user, the server field's host", "jo", true, "jo"},
      {"user@host", "jo@{host}", false, "jo"},
      {"@host sends an empty line", "@{host}", false, ""},
      {"an empty query sends an empty line", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server([](Peer& peer, int) {
      std::string line;
      peer.ReadLine(line);
      // Mixed line ends on purpose: a bare LF must come out as CR LF, while the CR LF after
      // "Plan:" must not gain a second CR.
      peer.Send("Login: jo\tName: Jo\nPlan:\r\nNone.\n");
      peer.Close();
    });
    std::string query = c.query;
    if (size_t at = query.find("{host}"); at != std::string::npos) query.replace(at, 6, Loopback(server.port()));
    // When the query names the host, the field points at another port, so a lookup that used the
    // field would not reach this server.
    std::string field = c.serverFieldPointsThere ? Loopback(server.port()) : "127.0.0.1:1";
    EXPECT_EQ(FingerLookup(field, query, answer), 1);
    EXPECT_EQ(server.Lines(), Lines{c.sent});
    EXPECT_EQ(answer.Text(), "Login: jo\tName: Jo\r\nPlan:\r\nNone.\r\n");
  }
  EXPECT_TRUE(ui().alerts.empty());
}

// In Finger the close of the connection ends the answer, so this returns 1 where a Ph lookup cut
// off in the same way returns -1. The NUL counts among the 18 bytes and becomes a blank, hence the
// two blanks after "one".
TEST_F(LookupTest, AFingerAnswerKeepsALastLineWithoutItsEnd) {
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);
    peer.Send(std::string("No one\0 logged on.", 18));
    peer.Close();
  });
  EXPECT_EQ(FingerLookup(Loopback(server.port()), "", answer), 1);
  EXPECT_EQ(answer.Text(), "No one  logged on.");
}

// 700 lines of 100 bytes are 70,000, over the limit of 63,488. A Ph lookup shows "Response too
// long." in this case, but Finger reports it by its result alone.
TEST_F(LookupTest, AFingerAnswerTooLongLeavesNothingAndSaysNothing) {
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);
    std::string lines;
    for (int i = 0; i < 700; ++i) lines += std::string(98, 'f') + "\r\n";
    peer.Send(lines);
    peer.Close();
  });
  EXPECT_EQ(FingerLookup(Loopback(server.port()), "jo", answer), -1);
  EXPECT_TRUE(answer.Text().empty());
  EXPECT_TRUE(ui().alerts.empty());
}

}  // namespace
