/*
 * Checks the nickname text file, the binary index of offsets and lengths into it, and the
 * recipient list, byte for byte where the format matters. Tests fill the global list, save it,
 * drop it and load it again, or write the files by hand to imitate damage and outside edits.
 * Loading reads the index; a nickname's texts are fetched later, when first asked for. When index
 * and text disagree, the index is rebuilt from the text file, so the text file is what counts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "nickname/nickname_database.h"
#include "nickname/recipient_list.h"
#include "tests/nickname/index_records.h"
#include "tests/support/data_dir_fixture.h"

namespace {

class NicknameFilesTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    FreeNicknames();
    FreeRecipientList();
  }
  void TearDown() override {
    FreeNicknames();
    FreeRecipientList();
    DataDirTest::TearDown();
  }

  // The list owns the new nickname, so the pointer returned must not be used after FreeNicknames
  // or Reload. Without notes the notes stay unset, which the index records as offset -1.
  Nickname* Add(const std::string& name, const std::string& addresses, const char* notes = nullptr) {
    auto nickname = NewNickname(name);
    SetNicknameAddresses(*nickname, addresses);
    if (notes) SetNicknameNotes(*nickname, notes);
    Nicknames().push_back(std::move(nickname));
    return Nicknames().back().get();
  }

  // Drops everything in memory and reads the index again.
  void Reload() {
    FreeNicknames();
    ASSERT_EQ(LoadNicknameIndex(), 1);
  }

  // Gives both texts as "addresses|notes", reading them from the file if that has not happened
  // yet, so one comparison covers both and tells missing notes from empty ones.
  std::string Texts(const std::string& name) {
    Nickname* nickname = FindNickname(name);
    if (!nickname) return "<missing>";
    // After a failed read the nickname must not be touched again, because such a read drops the
    // whole list.
    if (!nickname->addresses && ReadNicknameText(*nickname) != 1) return "<unreadable>";
    return *nickname->addresses + "|" + nickname->notes.value_or("<none>");
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& n : Nicknames()) names.push_back(n->name);
    return names;
  }
};

TEST_F(NicknameFilesTest, SaveWritesTextAndIndexByteExact) {
  Add("bob", "bob@example.com\r\nrobert@example.org\r\n", "Met at the fair.\r\n");
  Add("Empty", "");
  Add("abc", "abc");
  Add("quoted", "<starts with angle\r\n>starts with marker\r\n");
  ASSERT_EQ(SaveNicknames(), 1);
  const std::string text =
      "<bob>\r\n>bob@example.com\r\n>robert@example.org\r\n"
      "<bob>\r\n>Met at the fair.\r\n"
      "<Empty>\r\n"
      "<abc>\r\n>abc\r\n"
      "<quoted>\r\n><starts with angle\r\n>>starts with marker\r\n";
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), text);
  // bob's addresses start after "<bob>\r\n" (7), notes after the second header.
  const std::string index = Record("bob", 7, 37, 53, 18) + Record("Empty", 81, 0, -1, 0) +
                            Record("abc", 88, 3, -1, 0) + Record("quoted", 104, 41, -1, 0);
  // Lengths count the text without its ">" marks: bob's two lines are 17 + 20 = 37 bytes but take
  // 39 in the file, so the second header starts at 46 and the notes at 53. The CR LF after "abc"
  // was added by the save and is not counted, hence 3.
  EXPECT_EQ(ReadFile("NNDBASE.TOC"), index);
  // The new text is built in a temporary file, which must be gone after a successful save.
  EXPECT_FALSE(std::ifstream(PathOf("NNDBASE.TMP")).good());

  Reload();
  EXPECT_EQ(Names(), (std::vector<std::string>{"bob", "Empty", "abc", "quoted"}));
  EXPECT_FALSE(FindNickname("BOB")->addresses.has_value());  // read lazily
  EXPECT_EQ(Texts("BOB"), "bob@example.com\r\nrobert@example.org\r\n|Met at the fair.\r\n");
  EXPECT_EQ(Texts("empty"), "|<none>");
  EXPECT_EQ(Texts("abc"), "abc|<none>");
  EXPECT_EQ(Texts("quoted"), "<starts with angle\r\n>starts with marker\r\n|<none>");
}

// Saving replaces the text file while the list may hold offsets only, so the unread texts have to
// be copied from the old file before it goes.
TEST_F(NicknameFilesTest, SaveCarriesOverTextsNotYetRead) {
  Add("a", "a@x\r\n", "note\r\n");
  Add("b", "b@x\r\n");
  ASSERT_EQ(SaveNicknames(), 1);
  std::string before = ReadFile("NNDBASE.TXT");
  Reload();
  ASSERT_EQ(SaveNicknames(), 1);  // nothing read yet: every text comes from the old file
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), before);
}

// A lone LF or CR becomes CR LF as soon as the text is set. The save ends the last line too, but
// the stored length leaves that line end out, so the text reads back without it.
TEST_F(NicknameFilesTest, OddLineEndsAreStoredAsLinesOfTheFile) {
  Add("odd", "one\ntwo\rthree");
  EXPECT_EQ(*FindNickname("odd")->addresses, "one\r\ntwo\r\nthree");
  ASSERT_EQ(SaveNicknames(), 1);
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), "<odd>\r\n>one\r\n>two\r\n>three\r\n");
  Reload();
  EXPECT_EQ(Texts("odd"), "one\r\ntwo\r\nthree|<none>");
}

// A rebuild has only the text file to go by. The first section of a name holds its addresses and
// the second its notes, even when the header differs in case, as with "Mixed" and "MIXED".
TEST_F(NicknameFilesTest, RebuildMeasuresSectionsInTheFile) {
  WriteFile("NNDBASE.TXT",
            "<empty>\r\n"
            "<notesonly>\r\n<notesonly>\r\n>just notes\r\n"
            "<abc>\r\n>abc\r\n"
            "<Mixed>\r\n>m@x\r\n<MIXED>\r\n>second header is the notes\r\n"
            "<na>me>\r\n>n@x\r\n");
  ASSERT_EQ(RebuildNicknameIndex(), 1);
  ASSERT_EQ(LoadNicknameIndex(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"empty", "notesonly", "abc", "Mixed", "na"}));
  Nickname* empty = FindNickname("empty");
  // The addresses would start right after "<empty>" and its CR LF, 7 + 2 = 9 bytes into the file,
  // though there are none.
  EXPECT_EQ(empty->addressOffset, 9);
  EXPECT_EQ(empty->addressLength, 0);
  Nickname* notes = FindNickname("notesonly");
  EXPECT_EQ(notes->addressLength, 0);
  EXPECT_EQ(Texts("notesonly"), "|just notes\r\n");
  Nickname* abc = FindNickname("abc");
  // A save would have stored 3 for a text without a line end; the file alone does not show that
  // the last CR LF was added.
  EXPECT_EQ(abc->addressLength, 5);  // the final CR LF now counts
  EXPECT_EQ(Texts("abc"), "abc\r\n|<none>");
  EXPECT_EQ(Texts("mixed"), "m@x\r\n|second header is the notes\r\n");
  EXPECT_EQ(Texts("na"), "n@x\r\n|<none>");  // the name is cut at its ">"
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(NicknameFilesTest, RebuildOfEmptyTextGivesEmptyIndex) {
  WriteFile("NNDBASE.TXT", "");
  ASSERT_EQ(RebuildNicknameIndex(), 1);
  EXPECT_EQ(ReadFile("NNDBASE.TOC"), "");
  ASSERT_EQ(LoadNicknameIndex(), 1);
  EXPECT_TRUE(Nicknames().empty());
}

// A failed rebuild must leave the index as it was; "old" stands in the file to show that nothing
// wrote to it.
TEST_F(NicknameFilesTest, WrongStructureIsReportedAndNoIndexWritten) {
  const char* cases[] = {
      "<a>\r\n>x\r\n<a>\r\n>notes\r\n<a>\r\n>third\r\n",  // the same name three times
      "junk before\r\n<a>\r\n>x\r\n",                      // a line before the first header
      "<a\r\n>x\r\n",                                      // a header without ">"
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ui().alerts.clear();
    WriteFile("NNDBASE.TOC", "old");
    WriteFile("NNDBASE.TXT", text);
    EXPECT_EQ(RebuildNicknameIndex(), 0);
    ASSERT_EQ(ui().alerts.size(), 1u);
    EXPECT_EQ(ui().alerts[0].text, "Error rebuilding Nickname TOC.  Database structure incorrect.");
    EXPECT_EQ(ReadFile("NNDBASE.TOC"), "old");
  }
}

// The rebuilt index and the later read both have to cope with one-byte line ends, while the text
// in memory still gets CR LF.
TEST_F(NicknameFilesTest, BareLineFeedsInTheTextFileReadBackWithCarriageReturns) {
  WriteFile("NNDBASE.TXT", "<unix>\n>a@x\n>b@y\n");
  ASSERT_EQ(RebuildNicknameIndex(), 1);
  ASSERT_EQ(LoadNicknameIndex(), 1);
  EXPECT_EQ(Texts("unix"), "a@x\r\nb@y\r\n|<none>");
}

// The old index puts the addresses of "second" at 9 + 6 + 10 = 25. With the ten bytes of the added
// line in front, offset 25 is now the "<" of the header and not a ">" mark, which gives the
// mismatch away.
TEST_F(NicknameFilesTest, TextThatNoLongerMatchesTheIndexIsRebuilt) {
  Add("first", "f@x\r\n");
  Add("second", "s@x\r\n");
  ASSERT_EQ(SaveNicknames(), 1);
  // Someone edited the text file: the index now points into the wrong place.
  WriteFile("NNDBASE.TXT", "<first>\r\n>f@x\r\n>added@x\r\n<second>\r\n>s@x\r\n");
  Reload();
  Nickname* second = FindNickname("second");
  // The failed read rebuilds the index and drops the list, so this pointer is dead from here on
  // and the names are looked up anew.
  EXPECT_EQ(ReadNicknameText(*second), -1);
  EXPECT_FALSE(NicknamesLoaded());
  ASSERT_EQ(LoadNicknameIndex(), 1);
  EXPECT_EQ(Texts("first"), "f@x\r\nadded@x\r\n|<none>");
  EXPECT_EQ(Texts("second"), "s@x\r\n|<none>");
}

TEST_F(NicknameFilesTest, DamagedIndexIsRebuiltWithoutLosingNames) {
  Add("one", "1@x\r\n");
  Add("two", "2@x\r\n");
  Add("three", "3@x\r\n");
  ASSERT_EQ(SaveNicknames(), 1);
  std::string index = ReadFile("NNDBASE.TOC");
  // The last record is "three", CR LF and 16 bytes of numbers. Cutting 3 bytes breaks its numbers,
  // cutting 20 leaves just "thr"; a load that stopped there would lose the name.
  for (size_t cut : {index.size() - 3, index.size() - 20}) {
    SCOPED_TRACE(cut);
    WriteFile("NNDBASE.TOC", index.substr(0, cut));
    Reload();
    EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(Texts("three"), "3@x\r\n|<none>");
  }
  // A record pointing past the end of the text file.
  WriteFile("NNDBASE.TOC", Record("one", 7, 5000, -1, 0));
  Reload();
  EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two", "three"}));
  // A text file cut short behind the index's back.
  std::string text = ReadFile("NNDBASE.TXT");
  // Takes away "x" and the line end, so the last record reaches past the end of the file and the
  // load has to rebuild.
  WriteFile("NNDBASE.TXT", text.substr(0, text.size() - 3));
  FreeNicknames();
  WriteFile("NNDBASE.TOC", index);
  ASSERT_EQ(LoadNicknameIndex(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Texts("three"), "3@|<none>");
}

// The result is -1 when the files had to be created, and 0 when they were there or only the index
// had to be rebuilt.
TEST_F(NicknameFilesTest, EnsureFilesCreatesOrRebuilds) {
  EXPECT_EQ(EnsureNicknameFiles(), -1);
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), "");
  EXPECT_EQ(ReadFile("NNDBASE.TOC"), "");
  EXPECT_EQ(EnsureNicknameFiles(), 0);

  WriteFile("NNDBASE.TXT", "<a>\r\n>a@x\r\n");
  unlink(PathOf("NNDBASE.TOC").c_str());
  EXPECT_EQ(EnsureNicknameFiles(), 0);
  EXPECT_EQ(ReadFile("NNDBASE.TOC"), Record("a", 5, 5, -1, 0));
}

// The data directory starts without nickname files, and loading does not create them.
TEST_F(NicknameFilesTest, MissingIndexIsReportedByLoad) {
  EXPECT_EQ(LoadNicknameIndex(), -1);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("NNDBASE.TOC"), std::string::npos);
}

TEST_F(NicknameFilesTest, FailedSaveKeepsTheOldFiles) {
  Add("keep", "k@x\r\n");
  ASSERT_EQ(SaveNicknames(), 1);
  std::string text = ReadFile("NNDBASE.TXT"), index = ReadFile("NNDBASE.TOC");
  SetNicknameAddresses(*FindNickname("keep"), "changed@x\r\n");
  // A directory of that name cannot be opened for writing, so the save fails before it replaces
  // either file.
  ASSERT_EQ(mkdir(PathOf("NNDBASE.TMP").c_str(), 0755), 0);  // the temporary file cannot be made
  EXPECT_EQ(SaveNicknames(), -1);
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), text);
  EXPECT_EQ(ReadFile("NNDBASE.TOC"), index);
  // The offset in memory must still fit the old file, where the text starts after "<keep>" and CR
  // LF, 6 + 2 = 8 bytes in.
  EXPECT_EQ(FindNickname("keep")->addressOffset, 8);
}

// Names are kept in order without regard to case and are matched the same way, so "BOB" is a
// duplicate of "bob" and "ZOE" removes "zoe".
TEST_F(NicknameFilesTest, RecipientListSortedRoundTrip) {
  ui();
  int hookCalls = 0;
  SetRecipientListChangedHook([&hookCalls] { ++hookCalls; });
  EXPECT_EQ(AddRecipient("zoe"), 1);
  EXPECT_EQ(AddRecipient("Adam"), 1);
  EXPECT_EQ(AddRecipient("bob"), 1);
  EXPECT_EQ(hookCalls, 3);
  ASSERT_EQ(SaveRecipientList(), 1);
  EXPECT_FALSE(RecipientListChanged());
  EXPECT_EQ(AddRecipient("BOB"), 0);  // already there: nothing changes
  EXPECT_FALSE(RecipientListChanged());
  EXPECT_EQ(hookCalls, 3);
  EXPECT_EQ(ReadFile("RCPDBASE.TXT"), "Adam\r\nbob\r\nzoe\r\n");
  EXPECT_EQ(RemoveRecipient("ZOE"), 1);
  EXPECT_EQ(RemoveRecipient("nobody"), 0);
  EXPECT_TRUE(RecipientListChanged());
  // The hook refers to a local variable of this test, so it must be taken out before the test
  // returns.
  SetRecipientListChangedHook(nullptr);

  FreeRecipientList();
  ASSERT_EQ(LoadRecipientList(), 1);
  // "zoe" is back because her removal was never saved.
  EXPECT_EQ(RecipientNames(), (std::vector<std::string>{"Adam", "bob", "zoe"}));
  EXPECT_FALSE(RecipientListChanged());

  WriteFile("NNDBASE.TXT", "<bob>\r\n>b@x\r\n<carl>\r\n>c@x\r\n");
  ASSERT_EQ(RebuildNicknameIndex(), 1);
  ASSERT_EQ(LoadNicknameIndex(), 1);
  // Loading the index marks each nickname that is on the recipient list, which therefore has to be
  // loaded first.
  EXPECT_TRUE(FindNickname("bob")->onRecipientList);
  EXPECT_FALSE(FindNickname("carl")->onRecipientList);
}

}  // namespace
