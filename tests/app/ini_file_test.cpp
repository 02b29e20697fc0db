/*
 * Checks reading, writing and listing of INI files in the manner of the Windows profile functions.
 * A test usually writes TEST.INI with known bytes, calls one of the profile functions and compares
 * the returned values or the complete file. Comparing the complete file matters for writes,
 * because comments, unknown lines, blank lines and order have to survive. A null value or key asks
 * for deletion, while an empty string is an ordinary value.
 */
#include "app/ini_file.h"

#include <sys/stat.h>

#include "tests/support/data_dir_fixture.h"

namespace {

class IniFileTest : public DataDirTest {
 protected:
  // The profile functions take a full path, whereas WriteFile() and ReadFile() take the bare name
  // inside the test's data directory.
  std::string ini() const { return PathOf("TEST.INI"); }
};

TEST_F(IniFileTest, ReadsWithProfileSemantics) {
  WriteFile("TEST.INI",
            "; a comment\r\n"
            "[Switches]\r\n"
            "  UseQP =  0  \r\n"
            "QuotePrefix=\"> \"\r\n"
            "Empty=\r\n"
            "OnlyOpenQuote=\"abc\r\n"
            "[switches]\r\n"
            "UseQP=9\r\n"
            "[Other]\n"
            "UseQP=7\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Switches", "UseQP", "0"},           // blanks around key and value ignored
      {"SWITCHES", "useqp", "0"},           // no letter case; first section wins
      {"Switches", "QuotePrefix", "> "},    // quotes stripped, inner blank kept
      {"Switches", "Empty", ""},            // present but empty: not the default
      {"Switches", "OnlyOpenQuote", "\"abc"},
      {"Other", "UseQP", "7"},              // bare LF line ends
      {"Switches", "Missing", "default"},
      {"Missing", "UseQP", "default"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadProfileString(ini(), c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFileTest, MissingOrGarbageFileGivesDefaults) {
  EXPECT_EQ(ReadProfileString(ini(), "A", "B", "dflt"), "dflt");
  static const char garbage[] = "\0\xff\xfe garbage [[[ ===\n\n]]";
  // The length is passed because the data begins with a zero byte, at which a plain C string would
  // end; the - 1 drops the literal's own terminator.
  WriteFile("TEST.INI", std::string(garbage, sizeof garbage - 1));
  EXPECT_EQ(ReadProfileString(ini(), "A", "B", "dflt"), "dflt");
}

TEST_F(IniFileTest, CutsLongValuesToSize) {
  WriteFile("TEST.INI", "[A]\r\nB=" + std::string(1000, 'x') + "\r\n");
  // The size counts a terminating zero, so 256 leaves 255 characters. Without a size the value
  // comes back whole.
  EXPECT_EQ(ReadProfileString(ini(), "A", "B", "", 256).size(), 255u);
  EXPECT_EQ(ReadProfileString(ini(), "A", "B", "").size(), 1000u);
}

TEST_F(IniFileTest, WritesKeepOtherLinesAndUseCrLf) {
  WriteFile("TEST.INI", "; keep me\r\n[Switches]\r\nUseQP=1\r\nweird line\r\n\r\n[Other]\r\nX=1\r\n");
  // The line is replaced in place and takes the caller's spelling of the key, while the section
  // header keeps its own. A new key goes after the last non-blank line of its section, and a new
  // section goes to the end behind a blank line.
  ASSERT_TRUE(WriteProfileString(ini(), "switches", "useqp", "0"));
  ASSERT_TRUE(WriteProfileString(ini(), "Switches", "New", "v"));
  ASSERT_TRUE(WriteProfileString(ini(), "Fresh", "K", "1"));
  EXPECT_EQ(ReadFile("TEST.INI"),
            "; keep me\r\n[Switches]\r\nuseqp=0\r\nweird line\r\nNew=v\r\n\r\n[Other]\r\nX=1\r\n\r\n[Fresh]\r\nK=1\r\n");
}

TEST_F(IniFileTest, DeletesKeysAndSections) {
  WriteFile("TEST.INI", "[Open Windows]\r\nOpenWindow1=1,0,,In\r\nOpenWindow2=6,0\r\n[Keep]\r\nA=1\r\n");
  // A null value removes the key but leaves the now empty section header; a null key in the next
  // call removes the section with all its lines.
  ASSERT_TRUE(WriteProfileString(ini(), "Keep", "A", nullptr));
  ASSERT_TRUE(WriteProfileString(ini(), "open windows", nullptr, nullptr));
  EXPECT_EQ(ReadFile("TEST.INI"), "[Keep]\r\n");
  // Deleting what is not there counts as success.
  EXPECT_TRUE(WriteProfileString(ini(), "Missing", nullptr, nullptr));
  EXPECT_EQ(ReadProfileSection(ini(), "Keep").size(), 0u);
}

TEST_F(IniFileTest, CreatesFileAndReadsSection) {
  ASSERT_TRUE(WriteProfileString(ini(), "Mappings", "a", "1"));
  // The quotes are written to the file as given and taken off when the section is read.
  ASSERT_TRUE(WriteProfileString(ini(), "Mappings", "b", "\"2\""));
  auto pairs = ReadProfileSection(ini(), "MAPPINGS");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1], std::make_pair(std::string("b"), std::string("2")));
}

TEST_F(IniFileTest, SectionNamesInFileOrder) {
  EXPECT_TRUE(ReadSectionNames(ini()).empty());
  // Neither the commented header, the bracketed value nor the unclosed bracket is a section.
  // Blanks inside the brackets are trimmed, and a repeated name is listed again.
  WriteFile("TEST.INI", "; [Not a section]\r\nA=1\r\n[ First ]\r\nB=[x]\r\n[second]\n[First]\r\n[broken\r\n");
  EXPECT_EQ(ReadSectionNames(ini()), (std::vector<std::string>{"First", "second", "First"}));
}

TEST_F(IniFileTest, SeveralKeysInOneWrite) {
  WriteFile("TEST.INI", "[Keep]\r\nOld=1\r\n; note\r\nGone=2\r\n\r\n[Other]\r\nX=1\r\n");
  // One call replaces, deletes and adds. Deleting a key that is absent does nothing and does not
  // make the call fail.
  ASSERT_TRUE(WriteProfileKeys(ini(), "keep", {{"OLD", "3"}, {"Gone", nullptr}, {"New", "4"}, {"Never", nullptr}}));
  EXPECT_EQ(ReadFile("TEST.INI"), "[Keep]\r\nOLD=3\r\n; note\r\nNew=4\r\n\r\n[Other]\r\nX=1\r\n");
  ASSERT_TRUE(WriteProfileKeys(ini(), "Fresh", {{"A", "1"}, {"B", nullptr}, {"C", ""}}));
  EXPECT_EQ(ReadProfileSection(ini(), "Fresh"),
            (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"C", ""}}));
  // A read-only file is left as it is, and nothing of the keys is written.
  chmod(ini().c_str(), 0444);
  EXPECT_FALSE(WriteProfileKeys(ini(), "Keep", {{"OLD", "5"}, {"Z", "6"}}));
  EXPECT_EQ(ReadProfileString(ini(), "Keep", "OLD", ""), "3");
  EXPECT_EQ(ReadProfileString(ini(), "Keep", "Z", "none"), "none");
  chmod(ini().c_str(), 0644);
}

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
  WriteFile("TEST.INI", "[A]\r\nB=1\r\n");
  ASSERT_EQ(chmod(ini().c_str(), 0444), 0);
  // The file's mode has to be respected explicitly: replacing a file by renaming a new one over it
  // needs write access to the directory only, and would succeed despite 0444.
  EXPECT_FALSE(WriteProfileString(ini(), "A", "B", "2"));
  EXPECT_EQ(ReadFile("TEST.INI"), "[A]\r\nB=1\r\n");
}

}  // namespace
