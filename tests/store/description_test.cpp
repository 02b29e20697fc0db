/*
 * Runs the code that keeps descmap.pcv, the list tying display names to mailbox files and folders,
 * against files in the fixture's directory. Most tests first write a list or some mailbox files,
 * then add, look up, remove or scan, and finally compare the entries or the raw bytes of the list.
 * Steps inside a test build on each other, because a file written earlier makes its name taken for
 * later calls. The menu text test at the end works on strings alone.
 */
#include "store/description.h"

#include <sys/stat.h>

#include "tests/store/store_fixture.h"

namespace {

using DescriptionTest = StoreTest;

constexpr char kBase[] = "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nAlpha,ALPHA.MBX,M\r\nGamma,GAMMA.MBX,M\r\nWork,WORK.FOL,F\r\n";

struct OrderCase {
  const char* name;
  char type;
  int position;  // line index of the new entry
};

TEST_F(DescriptionTest, EntriesGoInOrder) {
  const OrderCase cases[] = {
      {"Beta", kEntryMailbox, 4},    // between Alpha and Gamma
      {"Zeta", kEntryMailbox, 5},    // just before Work
      {"Archive", kEntryFolder, 5},  // just before Work
      {"Zoo", kEntryFolder, 6},      // after Work
      {"Alpha", kEntryMailbox, 4},   // an equal name is no reason to go before
      {"Aa", kEntryMailbox, 3},
      {"alpha", kEntryMailbox, 5},   // byte order: lower case after upper case
  };
  for (const auto& c : cases) {
    // The list is written anew for each case, so the positions do not depend on earlier
    // insertions.
    WriteFile("descmap.pcv", kBase);
    ASSERT_FALSE(AddEntry(dir_, c.name, c.type, true, "X.MBX").empty());
    auto entries = ReadDescription(dir_);
    ASSERT_EQ(entries.size(), 7u);
    // The new entry is recognised by its file X.MBX, because its display name may equal one
    // already listed, as with Alpha.
    EXPECT_EQ(entries[static_cast<size_t>(c.position)].file, "X.MBX") << c.name;
    EXPECT_EQ(entries[static_cast<size_t>(c.position)].type, c.type) << c.name;
  }
}

TEST_F(DescriptionTest, FileNamesFromDisplayNames) {
  WriteFile("descmap.pcv", kBase);
  // Outer blanks go, while the comma and the ampersand each turn into a blank: comma plus blank
  // gives two, blank, ampersand and blank give three. A comma left in the name would read as a
  // field separator in the list.
  EXPECT_EQ(CleanMailboxName("  Friends, Family & Co  "), "Friends  Family   Co");
  EXPECT_EQ(AddEntry(dir_, CleanMailboxName("Friends, Family & Co"), kEntryMailbox, false), "FriendsF.MBX");
  WriteFile("FriendsF.MBX", "");
  // Without its blank this name also shortens to FriendsF, which is taken, so the counter replaces
  // the eighth letter.
  EXPECT_EQ(AddEntry(dir_, "Friends Fun", kEntryMailbox, false), "Friends1.MBX");
  // Eleven letters: eight, then the counter over the end.
  const char* expected[] = {"Elevenletters", "Elevenle.MBX", "Elevenl1.MBX", "Elevenl2.MBX"};
  for (int i = 1; i <= 3; ++i) {
    // Each name returned is created as a file, which forces the next round on to the next counter.
    std::string file = MakeEntryFileName(dir_, expected[0], kEntryMailbox);
    EXPECT_EQ(file, expected[i]);
    WriteFile(file, "");
  }
  for (int i = 3; i <= 9; ++i) WriteFile("Elevenl" + std::to_string(i) + ".MBX", "");
  // With the plain name and counters 1 to 9 taken, 10 needs two places and the stem gives up
  // another letter to stay at eight.
  EXPECT_EQ(MakeEntryFileName(dir_, "Elevenletters", kEntryMailbox), "Eleven10.MBX");
  EXPECT_EQ(MakeEntryFileName(dir_, "a.b/c:d", kEntryFolder), "abcd.FOL");
  EXPECT_EQ(MakeEntryFileName(dir_, "Ab", kEntryMailbox), "Ab.MBX");
  WriteFile("ab.mbx", "");  // letter case does not make a name free
  // A stem shorter than eight letters has room, so the counter is appended instead of replacing a
  // letter.
  EXPECT_EQ(MakeEntryFileName(dir_, "Ab", kEntryMailbox), "Ab1.MBX");
  EXPECT_EQ(MakeEntryFileName(dir_, "...", kEntryMailbox), "1.MBX");
}

TEST_F(DescriptionTest, LookupsAndRemoval) {
  WriteFile("descmap.pcv", std::string(kBase) + "Plain,PLAIN,M\r\n");
  EXPECT_EQ(LookupFileName(dir_, "Gamma"), "GAMMA.MBX");
  // A file listed without an extension comes back with a trailing dot, and the reverse lookup
  // below accepts that form.
  EXPECT_EQ(LookupFileName(dir_, "Plain"), "PLAIN.");
  EXPECT_EQ(LookupFileName(dir_, "Work"), "WORK.FOL");
  EXPECT_EQ(LookupFileName(dir_, "gamma"), "");  // names keep their case
  // File names match in any letter case, unlike display names.
  EXPECT_EQ(LookupDisplayName(PathOf("gamma.mbx")), "Gamma");
  EXPECT_EQ(LookupDisplayName(PathOf("PLAIN.")), "Plain");
  EXPECT_EQ(RemoveEntry(dir_, "Gamma"), 1);
  EXPECT_EQ(LookupFileName(dir_, "Gamma"), "");
  EXPECT_EQ(ReadDescription(dir_).size(), 6u);
}

TEST_F(DescriptionTest, RootRebuiltFromItsFiles) {
  WriteFile("IN.MBX", "");
  WriteFile("PROJECTS.MBX", "");
  WriteFile("notes.mbx", "");
  // The zero bytes around the two texts also end them. The scan takes the display name from offset
  // 8, so PROJECTS.MBX is listed as Big Projects.
  std::string header(104, '\0');
  header.replace(0, 6, "1.0a15");
  header.replace(8, 12, "Big Projects");
  WriteFile("PROJECTS.toc", header);
  ASSERT_EQ(mkdir(PathOf("ARCHIVE.FOL").c_str(), 0755), 0);
  WriteFile("ARCHIVE.FOL/OLD.MBX", "");
  ASSERT_EQ(ScanTree(dir_), 1);
  EXPECT_EQ(ReadFile("descmap.pcv"),
            "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nBig Projects,PROJECTS.MBX,M\r\n"
            "notes,notes.mbx,M\r\nArchive,ARCHIVE.FOL,F\r\n");
  EXPECT_EQ(ReadFile("ARCHIVE.FOL/descmap.pcv"), "Old,OLD.MBX,M\r\n");
  for (const char* name : {"In", "Out", "Trash"}) EXPECT_EQ(EnsureSystemMailbox(dir_, name, kEntrySystem), 1);
  struct stat info;
  // The test never wrote OUT.MBX itself, yet it must exist after the calls above.
  EXPECT_EQ(stat(PathOf("OUT.MBX").c_str(), &info), 0);
}

TEST_F(DescriptionTest, ScanRegistersOnlyUnknownFiles) {
  WriteFile("descmap.pcv", kBase);
  ASSERT_EQ(mkdir(PathOf("WORK.FOL").c_str(), 0755), 0);
  WriteFile("WORK.FOL/descmap.pcv", "");
  WriteFile("WORK.FOL/REPORTS.MBX", "");
  WriteFile("alpha.mbx", "");  // known, in another letter case
  WriteFile("NEW.MBX", "");
  WriteFile("readme.txt", "");
  ASSERT_EQ(mkdir(PathOf("OTHER.FOL").c_str(), 0755), 0);
  ScanTree(dir_);
  auto entries = ReadDescription(dir_);
  // Six known entries plus New and Other. Entries whose files are absent stay listed, and
  // readme.txt is ignored.
  ASSERT_EQ(entries.size(), 8u) << ReadFile("descmap.pcv");
  EXPECT_EQ(entries[5].name, "New") << ReadFile("descmap.pcv");
  EXPECT_EQ(entries[6].name, "Other");
  EXPECT_EQ(ReadFile("WORK.FOL/descmap.pcv"), "Reports,REPORTS.MBX,M\r\n");
  EXPECT_EQ(ReadFile("OTHER.FOL/descmap.pcv"), "");
}

TEST_F(DescriptionTest, FoundNamesDoNotCollide) {
  WriteFile("descmap.pcv", std::string(kBase) + "Notes,NOTES1.MBX,M\r\n");
  WriteFile("NOTES.MBX", "");
  ScanTree(dir_);
  // The display name Notes already belongs to NOTES1.MBX, so the file found gets a number behind
  // its name.
  EXPECT_EQ(LookupFileName(dir_, "Notes 2"), "NOTES.MBX");
}

TEST_F(DescriptionTest, MissingDescriptionFileFailsAdd) {
  EXPECT_EQ(AddEntry(dir_ + "missing/", "X", kEntryMailbox, false), "");
  EXPECT_EQ(RemoveEntry(dir_ + "missing/", "X"), -1);
}

struct MenuCase {
  const char* item;
  const char* name;
};

TEST(MenuNameTest, ItemTexts) {
  // The arrow, single ampersands and control characters disappear, and a doubled ampersand becomes
  // one. The last literal is split because b is a hex digit and would otherwise join the \x10
  // escape.
  const MenuCase cases[] = {
      {"-> &In", "In"},
      {"  Tom && Jerry ", "Tom & Jerry"},
      {"-> R&&D", "R&D"},
      {"A\x10" "b", "Ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(MenuItemMailboxName(c.item), c.name) << c.item;
  EXPECT_EQ(MenuSafeName("Tom & Jerry"), "Tom && Jerry");
}

}  // namespace
