/*
 * Checks how nicknames typed into an address field are replaced by their addresses, nested ones
 * included, and what is reported when that fails. The fixture saves a small database and then
 * empties the list in memory, so an expansion has to start from the files. Successful cases
 * compare the joined result; failing ones expect no value and one alert. After both kinds the
 * expanding marks must be clear again. A separate test covers the trimming of white space.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "mailtext/trim.h"
#include "nickname/expand.h"
#include "nickname/nickname_database.h"
#include "nickname/recipient_list.h"
#include "tests/support/data_dir_fixture.h"

namespace {

class ExpandTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    FreeNicknames();
    // The database as the Nicknames window would have saved it.
    Add("team", "ann@x.org\r\nben@y.org\r\n");
    // Names another nickname, and its last line has no line end, unlike the addresses of "team".
    Add("leads", "team\r\ncarl@z.org");
    Add("self", "a@x\r\nself\r\n");
    Add("ping", "pong");
    Add("pong", "ping");
    Add("blank", "");
    Add("quoted", "\"Doe,\r\nJohn\" <j@d.org>");
    ASSERT_EQ(SaveNicknames(), 1);
    FreeNicknames();  // expansion reads the files
  }
  void TearDown() override {
    // The nickname list is global, so it is emptied before the base fixture goes and nothing leaks
    // into the next test.
    FreeNicknames();
    DataDirTest::TearDown();
  }
  void Add(const std::string& name, const std::string& addresses) {
    auto nickname = NewNickname(name);
    SetNicknameAddresses(*nickname, addresses);
    Nicknames().push_back(std::move(nickname));
  }
  // The mark shows that a nickname is being expanded. One left set, after success or failure,
  // would make the next expansion of that name look like a circle.
  void ExpectNoExpandingFlags() {
    for (const auto& n : Nicknames()) EXPECT_FALSE(n->expanding) << n->name;
  }
};

TEST_F(ExpandTest, Expansions) {
  struct Case {
    const char* field;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"team", "ann@x.org, ben@y.org"},
      {"TeAm", "ann@x.org, ben@y.org"},
      {"team, stranger", "ann@x.org, ben@y.org, stranger"},
      {"leads", "ann@x.org, ben@y.org, carl@z.org"},  // nested
      {"team,team", "ann@x.org, ben@y.org, ann@x.org, ben@y.org"},  // twice is no circle
      {",,\r\n team", "ann@x.org, ben@y.org"},  // leading separators add nothing
      {"a@b, blank, c@d", "a@b, , c@d"},
      {"\"Doe, John\" <j@d.org>, x@y", "\"Doe, John\" <j@d.org>, x@y"},
      {"Doe, John", "Doe, John"},  // two elements, joined again
      {"x@y (Boss, the)\r\ny@z", "x@y (Boss, the), y@z"},
      {"quoted", "\"Doe,John\" <j@d.org>"},  // a line break inside quotes becomes a comma, once
      {"team (comment)", "team (comment)"},   // a comment never matches a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::optional<std::string> result = ExpandNicknames(c.field);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
    ExpectNoExpandingFlags();
  }
  EXPECT_TRUE(ui().alerts.empty());
}

// The name reported is the one met for the second time: "ping" leads to "pong" and back to "ping",
// so "ping" is named, while a field starting at "pong" names "pong".
TEST_F(ExpandTest, CircularReferencesAreReportedWithTheNameMetAgain) {
  struct Case {
    const char* field;
    const char* name;
  } cases[] = {{"self", "self"}, {"ping", "ping"}, {"x@y, pong", "pong"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ui().alerts.clear();
    EXPECT_FALSE(ExpandNicknames(c.field).has_value());
    ASSERT_EQ(ui().alerts.size(), 1u);
    EXPECT_EQ(ui().alerts[0].text,
              "Circular reference in '" + std::string(c.name) +
                  "'\r\n\r\nAn alias with a circular reference was encountered in this message.  "
                  "Please fix the alias and try again.");
    ExpectNoExpandingFlags();
  }
  // Corrected, the next expansion succeeds.
  SetNicknameAddresses(*FindNickname("pong"), "pong@x");
  // The correction was made in memory and not saved: "ping" leads to "pong", which now ends at an
  // address.
  EXPECT_EQ(ExpandNicknames("ping").value_or("<null>"), "pong@x");
}

// An element of 255 characters still passes, one of 256 letters is refused.
TEST_F(ExpandTest, ElementLengthLimit) {
  std::string ok(255, 'a');
  EXPECT_EQ(ExpandNicknames(ok + ",b").value_or("<null>"), ok + ", b");
  std::string tooLong(256, 'a');
  EXPECT_FALSE(ExpandNicknames("b, " + tooLong).has_value());
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The element shown starts where it starts, and at most 100 characters of it.
  EXPECT_EQ(ui().alerts[0].text, "Address < " + std::string(99, 'a') + "> too long.");
}

TEST_F(ExpandTest, UnreadableNicknameIsReportedAndTheIndexRebuilt) {
  // Loaded before the file is changed, so that the index in memory keeps the old offsets.
  ASSERT_EQ(LoadNicknameIndex(), 1);
  std::string text = ReadFile("NNDBASE.TXT");
  // The file was changed behind the index's back.
  WriteFile("NNDBASE.TXT", "<team>\r\nnot a marked line\r\n" + text.substr(text.find("<leads>")));
  // The text of "team" is looked for right after its header, where a line without the ">" mark now
  // stands.
  EXPECT_FALSE(ExpandNicknames("team").has_value());
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text,
            "Error reading nickname file when resolving 'team'.  Nickname database reconstruction "
            "attempted.  Please send the message again.");
  // The list is dropped after the rebuild, so the next use has to load the new index.
  EXPECT_FALSE(NicknamesLoaded());
}

// With no index there are no names to match, and "team" comes back as it was typed.
TEST_F(ExpandTest, WithoutAnIndexEveryElementIsAnAddress) {
  unlink(PathOf("NNDBASE.TOC").c_str());
  EXPECT_EQ(ExpandNicknames("team, x@y").value_or("<null>"), "team, x@y");
}

// Blanks inside the text stay, and a text of nothing but white space becomes empty.
TEST(TrimSpacesTest, TrimsEveryWhiteSpaceCharacter) {
  std::string text = " \t\r\n\v\fa b\t \r\n";
  TrimSpaces(text);
  EXPECT_EQ(text, "a b");
  text = " \t ";
  TrimSpaces(text);
  EXPECT_EQ(text, "");
}

}  // namespace
