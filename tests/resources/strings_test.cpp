// Checks of the compiled-in string table and setting definitions.
#include "resources/strings.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct TextCase {
    int id;
    const char* expected;
    const char* why;
};

// Entries whose stored form is easy to get wrong: escapes turned into real
// characters, significant blanks, quotes, tabs, format directives.
const TextCase kTextCases[] = {
    {0, "Version 1.4", "the one id below 100"},
    {106, "Check &Mail\tCtrl+M", "menu text with a real tab before the shortcut"},
    {107, "Check &Mail (%d:%02d %s)\tCtrl+M", "format directives and tab"},
    {206, "Paste As &Quotation\tCtrl+'", "apostrophe in a shortcut"},
    {216, "&Next\tCtrl+;", "semicolon shortcut"},
    {403, "&Reply to All\tCtrl+R", "renamed Reply command"},
    {412, "Qu&eue For Delivery\tCtrl+E", "renamed queue command"},
    {417, "Unread", "status name written without quotes"},
    {501, "-> &In", "Transfer menu head"},
    {711, "&0 More Windows...", "window list overflow item"},
    {1009, "MIME", "switch label, also the encoding pop-up"},
    {1020, "Open 'In' Mailbox", "switch label with apostrophes"},
    {1031, "Tidy Attachment Dir", "last switch label"},
    {1206, "Creating a mailbox in folder \"%s\"", "escaped double quotes"},
    {1300,
     "There has been an error transferring your mail.  I said:\r\n    %s\r\n"
     "and then the %s server said:\r\n    %-0.50s",
     "CR LF and indentation"},
    {1304, "<shhhh!  Don't tell anyone.>", "password placeholder with two blanks"},
    {1310,
     "\r\n\r\nWARNING: The remainder of this message has not been transferred.  "
     "Turn off the 'Skip Big Messages' switch and check mail again to get the whole thing.",
     "text that starts with two line ends"},
    {1317, "PASS ", "protocol word with its trailing blank"},
    {1322, "Status: R", "header test"},
    {1401, "(This file must be converted with BinHex 4.0)\r\n:", "BinHex announcement"},
    {1410, "Attachment Converted: ", "trailing blank"},
    {1514, "%s\r\n\r\nCause: %s (%d)", "network error frame"},
    {1614, "Date: %0.3s, %02d %0.3s %4d %02d:%02d:%02d %+2.2d00", "Date line format"},
    {1616, " (Unverified)", "leading blank"},
    {1619, "\r\n.", "end of message data"},
    {1713, "From ???@??? %0.3s %0.3s %02d %02d:%02d:%02d %4d", "question marks kept"},
    {1900, "Could not write to file '%s'.", "file error"},
    {1907, "The directory specified in the %s:\r\n\r\n    %s\r\n\r\ndoesn't exist.",
     "several line ends"},
    {2617, "A nickname by this name already exists.\r\nPlease select another one.", "one CR LF"},
    {2822, "Re: ", "subject prefix with blank"},
    {2904, "quit\r\n", "ends in CR LF"},
    {3107, "All Files (*.*)|*.*|", "file dialog filter"},
    {3202, "At %s, %s wrote:\r\n", "attribution line"},
    {3300, "Open Windows", "INI section of the open windows"},
    {3301, "OpenWindow%d", "INI key of the open windows"},
    {3430, "[Mappings]", "section header as a text line"},
    {3433, "\r\n--=====================_%ld==_", "MIME boundary"},
    {3601, "`\r\nend", "uuencode end lines with a grave accent"},
    {3919, "BT-1100", "time zone, first of two BT entries"},
    {3947, "NZD+1300", "last time zone"},
    {8004, "connection cancelled", "network cause text"},
    {9001, "Authoritative Answer Host not found", "resolver cause text"},
    {10000, "Configurations", "section"},
    {10100, "Switches", "section"},
    {10200, "Window Position", "section"},
    {10300, "Miscellaneous", "section"},
    {10400, "Mappings", "section without settings"},
    {10500, "Dialup", "section"},
    {10600, "Debug", "section"},
    {10001, "POPAccount", "first key"},
    {10309, "CompactMailbox%", "key with a per-cent sign"},
    {10505, "TelnetCommand", "dialup key"},
    {10507, "BaudRate", "key without a setting"},
    {10508, "FlowControl", "key without a setting"},
    {10603, "LogFileSize", "last key"},
};

TEST(StringResource, TrickyEntriesHoldTheirRealCharacters) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(std::to_string(c.id) + ": " + c.why);
        const char* text = StringResource(c.id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), std::string(c.expected));
    }
}

TEST(StringResource, PriorityNamesAreConsecutive) {
    const char* names[] = {"(Highest)", "(High)", "(Normal)", "(Low)", "(Lowest)"};
    for (int priority = 1; priority <= 5; ++priority) {
        SCOPED_TRACE(priority);
        const char* text = StringResource(1800 + priority - 1);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, names[priority - 1]);
    }
}

TEST(StringResource, PhSeparatorIsSixtyDashesAndLineEnd) {
    const char* text = StringResource(kTextPhSeparator);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(60, '-') + "\r\n");
}

TEST(StringResource, UnknownIdsGiveNull) {
    const int absent[] = {-1, 1, 99, 202, 208, 1102, 9999, 10700, 65535, 100000};
    for (int id : absent) {
        SCOPED_TRACE(id);
        EXPECT_EQ(StringResource(id), nullptr);
    }
}

TEST(StringResource, FindsEveryTableEntryByItsId) {
    const StringEntry* table = StringTable();
    for (int i = 0; i < StringTableSize(); ++i) {
        SCOPED_TRACE(table[i].id);
        EXPECT_EQ(StringResource(table[i].id), table[i].text);
    }
}

TEST(StringTable, IdsAreUniqueSortedAndTextsPresent) {
    const StringEntry* table = StringTable();
    const int size = StringTableSize();
    ASSERT_GT(size, 600);
    for (int i = 0; i < size; ++i) {
        SCOPED_TRACE(table[i].id);
        ASSERT_NE(table[i].text, nullptr);
        EXPECT_NE(table[i].text[0], '\0');
        if (i > 0) {
            EXPECT_LT(table[i - 1].id, table[i].id);
        }
    }
}

TEST(SettingDefinitions, TableHasEightyNineUniqueSettings) {
    ASSERT_EQ(SettingDefinitionCount(), 89);
    std::set<int> seen;
    const SettingDefinition* settings = SettingDefinitions();
    for (int i = 0; i < SettingDefinitionCount(); ++i) {
        SCOPED_TRACE(settings[i].id);
        EXPECT_TRUE(seen.insert(settings[i].id).second);
        EXPECT_GE(settings[i].id, 10001);
        EXPECT_LE(settings[i].id, 10603);
        EXPECT_NE(settings[i].id % 100, 0) << "a section number is not a setting";
    }
}

TEST(SettingDefinitions, EverySettingHasAKeyAndASection) {
    const SettingDefinition* settings = SettingDefinitions();
    for (int i = 0; i < SettingDefinitionCount(); ++i) {
        SCOPED_TRACE(settings[i].id);
        const char* key = StringResource(settings[i].id);
        const char* section = StringResource(settings[i].id / 100 * 100);
        ASSERT_NE(key, nullptr);
        ASSERT_NE(section, nullptr);
        EXPECT_LT(std::string(key).size(), 64u);
        EXPECT_LT(std::string(section).size(), 64u);
    }
}

const SettingDefinition* FindSetting(int id) {
    const SettingDefinition* settings = SettingDefinitions();
    for (int i = 0; i < SettingDefinitionCount(); ++i) {
        if (settings[i].id == id) return &settings[i];
    }
    return nullptr;
}

struct SettingCase {
    int id;
    const char* key;
    const char* defaultText;  // nullptr: no default
};

const SettingCase kSettingCases[] = {
    {10001, "POPAccount", nullptr},
    {10010, "ScreenFont", "Courier New"},
    {10016, "UseWinSock", "1"},
    {10101, "UseSignature", "1"},
    {10112, "SavePassword", "0"},
    {10201, "MainWindowPosition", "0,0,640,480"},
    {10209, "FilterReportWindowPosition", "10,10,500,300"},
    {10301, "SavePasswordText", nullptr},
    {10304, "BigMessageThreshold", "40960"},
    {10309, "CompactMailbox%", "50"},
    {10311, "QuotePrefix", ">"},
    {10505, "TelnetCommand", "telnet {System} {Port}"},
    {10601, "LogFileName", "vantor.log"},
    {10602, "LogLevel", "0"},
};

TEST(SettingDefinitions, CheckedRowsHaveTheirKeysAndDefaults) {
    for (const SettingCase& c : kSettingCases) {
        SCOPED_TRACE(c.id);
        const SettingDefinition* setting = FindSetting(c.id);
        ASSERT_NE(setting, nullptr);
        ASSERT_NE(StringResource(c.id), nullptr);
        EXPECT_STREQ(StringResource(c.id), c.key);
        if (c.defaultText == nullptr) {
            EXPECT_EQ(setting->defaultText, nullptr);
        } else {
            ASSERT_NE(setting->defaultText, nullptr);
            EXPECT_STREQ(setting->defaultText, c.defaultText);
        }
    }
}

TEST(SettingDefinitions, KeptInTableOrderNotIdOrder) {
    const SettingDefinition* settings = SettingDefinitions();
    const int n = SettingDefinitionCount();
    const std::vector<int> head = {10001, 10016, 10017, 10018, 10002};
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(settings[i].id, head[i]) << "position " << i;
    }
    ASSERT_GE(n, 3);
    EXPECT_EQ(settings[n - 3].id, 10602);
    EXPECT_EQ(settings[n - 2].id, 10601);
    EXPECT_EQ(settings[n - 1].id, 10603);
}

TEST(SettingDefinitions, KeysWithoutSettingsAreStringsOnly) {
    const int stringOnly[] = {10400, 10507, 10508};
    for (int id : stringOnly) {
        SCOPED_TRACE(id);
        EXPECT_NE(StringResource(id), nullptr);
        EXPECT_EQ(FindSetting(id), nullptr);
    }
}

// strings.tsv is the reviewable twin of string_table.inc; both come from the
// same run of extract_strings.py and must agree line for line.
std::string UnescapeTsv(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            switch (next) {
                case 'r': out += '\r'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case '\\': out += '\\'; break;
                default:
                    if (next >= '0' && next <= '7' && i + 2 < field.size()) {
                        out += static_cast<char>(std::stoi(field.substr(i, 3), nullptr, 8));
                        i += 2;
                    } else {
                        out += '\\';
                        out += next;
                    }
            }
        } else {
            out += field[i];
        }
    }
    return out;
}

TEST(StringTable, MatchesTheReviewableTsv) {
    std::ifstream tsv(VANTOR_RESOURCES_DIR "/strings.tsv", std::ios::binary);
    ASSERT_TRUE(tsv.is_open());
    std::string line;
    int rows = 0;
    while (std::getline(tsv, line)) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const int id = std::stoi(line.substr(0, tab));
        SCOPED_TRACE(id);
        const char* text = StringResource(id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), UnescapeTsv(line.substr(tab + 1)));
        ++rows;
    }
    EXPECT_EQ(rows, StringTableSize());
}

}  // namespace
