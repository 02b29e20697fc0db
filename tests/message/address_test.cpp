/*
 * Checks the address and file name helpers with tables of input and expected text, where a failed
 * table check prints the value it was run on. DisplayName, BareAddress, AddressListContains and
 * the file name helpers work on strings alone. OwnAddress and RemoveSelf also depend on the
 * settings, the nicknames and a cached own address, so their fixture empties the cache and the
 * nickname list around each test.
 */
#include <gtest/gtest.h>

#include "app/settings.h"
#include "mailtext/address.h"
#include "message/own_address.h"
#include "message/save_as.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

struct Case {
  const char* input;
  const char* expected;
};

TEST(AddressTest, DisplayName) {
  const Case cases[] = {
      {"john@x.org (John Doe)", "John Doe"},
      {"\"Doe, John\" <john@x.org>", "Doe, John"},
      {"<john@x.org>", "john@x.org"},
      {"john@x.org", "john@x.org"},
      {"  John Doe <john@x.org>  ", "John Doe"},
      {"<john@x.org> John", "John"},
      {"John <john@x.org> Jr", "John  Jr"},
      {"john@x (John (the boss) Doe)", "John (the boss) Doe"},
      {"(Comment, with comma) a@b", "Comment, with comma"},
      {"\"Quoted <not angle>\" <q@x>", "Quoted <not angle>"},
      {"sender@x (Sender) (by way of me@y (Me))", "Sender"},
      {"\"Sender\" <s@x> (by way of me@y)", "Sender"},
      {"Team: a@b, c@d;", "Team: a@b, c@d;"},
      {"", ""},
      {"()", ""},
      {"<>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayName(c.input), c.expected) << c.input;
}

TEST(AddressTest, BareAddress) {
  // Of several addresses the first one counts. A stray closing mark changes nothing, but an
  // unclosed "(" takes in all that follows and leaves an empty address.
  const Case cases[] = {
      {"\"John\" <j@x>", "j@x"},
      {"j@x (John)", "j@x"},
      {"j@x (a (nested) comment)", "j@x"},
      {"(Comment, with comma) <a@b>", "a@b"},
      {"a@b)", "a@b)"},
      {"  plain@x\t", "plain@x"},
      {"Team: <a@b>, <c@d>;", "a@b"},
      {"> odd <", "> odd <"},
      {"(unclosed a@b", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BareAddress(c.input), c.expected) << c.input;
}

TEST(AddressTest, AddressListContains) {
  struct ListCase {
    const char* address;
    const char* list;
    int expected;
  } cases[] = {
      {"a@b", "x@y\r\nA@B\r\n", 1},  // one address per line, any letter case
      {"a@b", "\"Doe, A\" <a@b>, c@d", 1},
      {"c@d", "\"Doe, A\" <a@b>,c@d", 1},
      {"\"doe", "\"Doe, A\" <a@b>", 0},  // the comma in quotes does not split
      {"a@b", "(x, a@b) c@d", 0},         // nor one in a comment
      {"c@d", "(x, a@b) c@d", 1},
      {"a@b", "", 0},
      {"a@b", ",,\r\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressListContains(c.address, c.list), c.expected) << c.list;
}

TEST(AddressTest, CleanFileNameAndProposedName) {
  // CleanFileName edits the string in place and drops characters; ProposedFileName returns a new
  // name in which an inner dot turns into a blank (12.30 gives 12 30).
  std::string subject = "Re: Lunch, at 12.30?";
  CleanFileName(subject);
  EXPECT_EQ(subject, "ReLunchat1230");
  // The name Save As offers follows the rule for attachment names: long
  // names, no dots of its own, ".txt".
  const std::pair<std::string, std::string> proposed[] = {
      {"Re: Lunch, at 12.30?", "Re Lunch at 12 30.txt"},
      {"Banned file types", "Banned file types.txt"},
      {"", "Untitled.txt"},
      {"...", "Untitled.txt"},
      {std::string(100, 'x'), std::string(64, 'x') + ".txt"},
      {"Grüße aus Köln", "Grüße aus Köln.txt"},
      {"a/b\\c", "abc.txt"},
  };
  for (const auto& [name, expected] : proposed) EXPECT_EQ(ProposedFileName(name), expected) << name;
  std::string all = ". \t\r\n\"*+,/:;<=>?[\\]|ok";
  CleanFileName(all);
  EXPECT_EQ(all, "ok");
}

class OwnAddressTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ForgetOwnAddress();
    FreeNicknames();
  }
  void TearDown() override {
    ForgetOwnAddress();
    FreeNicknames();
    DataDirTest::TearDown();
  }
};

TEST_F(OwnAddressTest, OwnAddressFromSettings) {
  EXPECT_FALSE(OwnAddress().has_value());
  SetSettingText(kSettingPopAccount, "  me@pop.org");
  SetSettingText(kSettingRealName, " Me Myself");
  // The blanks in front of both settings are trimmed.
  EXPECT_EQ(OwnAddress().value_or(""), "me@pop.org (Me Myself)");
  SetSettingText(kSettingRealName, "New Name");
  EXPECT_EQ(OwnAddress().value_or(""), "me@pop.org (Me Myself)");  // cached until the settings are confirmed
  ForgetOwnAddress();
  EXPECT_EQ(OwnAddress().value_or(""), "me@pop.org (New Name)");
  // The return address wins over the POP account, and an empty real name leaves out the
  // parentheses.
  SetSettingText(kSettingReturnAddress, "reply@home.org");
  SetSettingText(kSettingRealName, "");
  ForgetOwnAddress();
  EXPECT_EQ(OwnAddress().value_or(""), "reply@home.org");
}

TEST_F(OwnAddressTest, RemoveSelf) {
  SetSettingText(kSettingPopAccount, "me@pop.org");
  SetSettingText(kSettingReturnAddress, "Me <me@home.org>");
  auto me = NewNickname("me");
  SetNicknameAddresses(*me, "me@work.org\r\nalias@work.org\r\n");
  Nicknames().push_back(std::move(me));
  // Saved and then dropped from memory, so RemoveSelf has to find the nickname's addresses in what
  // was stored.
  ASSERT_EQ(SaveNicknames(), 1);
  FreeNicknames();
  const Case cases[] = {
      {"a@x, me@pop.org, b@y", "a@x, b@y"},
      {"me@pop.org", ""},
      {"ME@HOME.ORG", ""},
      {"Alias <alias@work.org>, c@z", " c@z"},
      {"(Boss, the) b@y, me@pop.org", "(Boss, the) b@y"},
      {"\"Smith, J\" <j@s>, me@work.org", "\"Smith, J\" <j@s>"},
      {"a@x,,b@y", "a@x,,b@y"},
      {"", ""},
  };
  // A removed entry takes one comma with it: the last entry the comma before it, the first the
  // comma after it, which leaves the blank in " c@z". Empty entries stay.
  for (const Case& c : cases) {
    std::string list = c.input;
    RemoveSelf(list);
    EXPECT_EQ(list, c.expected) << c.input;
  }
  EXPECT_TRUE(ui().alerts.empty());
}

}  // namespace
