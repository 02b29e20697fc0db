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
    {kTextVersion, "Version 1.4", "the one id below 100"},
    {kTextMenuCheckMail, "Check &Mail\tCtrl+M", "menu text with a real tab before the shortcut"},
    {kTextMenuCheckMailAt, "Check &Mail (%d:%02d %s)\tCtrl+M", "format directives and tab"},
    {kTextMenuPasteAsQuotation, "Paste As &Quotation\tCtrl+'", "apostrophe in a shortcut"},
    {kTextMenuNext, "&Next\tCtrl+;", "semicolon shortcut"},
    {kTextMenuReplyToAll, "Reply to &All\tCtrl+R", "Reply to All on the key of Reply"},
    {kTextMenuQueueForDelivery, "Qu&eue For Delivery\tCtrl+E", "renamed queue command"},
    {kTextMenuUnread, "Unread", "status name written without quotes"},
    {kTextMenuTransferIn, "-> &In", "Transfer menu head"},
    {kTextMenuMoreWindows, "&0 More Windows...", "window list overflow item"},
    {kTextMime, "MIME", "switch label, also the encoding pop-up"},
    {kTextOpenInMailbox, "Open 'In' Mailbox", "switch label with apostrophes"},
    {kTextTidyAttachmentDir, "Tidy Attachment Dir", "last switch label"},
    {kTextCreatingAMailboxInFolder, "Creating a mailbox in folder \"%s\"", "escaped double quotes"},
    {kTextTransferError,
     "There has been an error transferring your mail.  I said:\r\n    %s\r\n"
     "and then the %s server said:\r\n    %-0.50s",
     "CR LF and indentation"},
    {kTextHiddenPassword, "<shhhh!  Don't tell anyone.>", "password placeholder with two blanks"},
    {kTextNotTransferred,
     "\r\n\r\nWARNING: The remainder of this message has not been transferred.  "
     "Turn off the 'Skip Big Messages' switch and check mail again to get the whole thing.",
     "text that starts with two line ends"},
    {kTextPopPass, "PASS ", "protocol word with its trailing blank"},
    {kTextStatusRead, "Status: R", "header test"},
    {kTextBinHexAnnouncement, "(This file must be converted with BinHex 4.0)\r\n:", "BinHex announcement"},
    {kTextAttachmentConverted, "Attachment Converted: ", "trailing blank"},
    {kTextErrorWithCause, "%s\r\n\r\nCause: %s (%d)", "network error frame"},
    {kTextDateLine, "Date: %0.3s, %02d %0.3s %4d %02d:%02d:%02d %+2.2d00", "Date line format"},
    {kTextUnverified, " (Unverified)", "leading blank"},
    {kTextEndOfData, "\r\n.", "end of message data"},
    {kTextSeparator, "From ???@??? %0.3s %0.3s %02d %02d:%02d:%02d %4d", "question marks kept"},
    {kTextWriteFailed, "Could not write to file '%s'.", "file error"},
    {kTextTheDirectorySpecifiedInThe, "The directory specified in the %s:\r\n\r\n    %s\r\n\r\ndoesn't exist.",
     "several line ends"},
    {kTextANicknameByThisName, "A nickname by this name already exists.\r\nPlease select another one.", "one CR LF"},
    {kTextRe, "Re: ", "subject prefix with blank"},
    {kTextPhQuit, "quit\r\n", "ends in CR LF"},
    {kTextAllFiles, "All Files (*.*)|*.*|", "file dialog filter"},
    {kTextAttribution, "At %s, %s wrote:\r\n", "attribution line"},
    {kTextOpenWindows, "Open Windows", "INI section of the open windows"},
    {kTextOpenWindow, "OpenWindow%d", "INI key of the open windows"},
    {kTextMappings, "[Mappings]", "section header as a text line"},
    {kTextBoundaryFormat, "\r\n--=====================_%ld==_", "MIME boundary"},
    {kTextEnd, "`\r\nend", "uuencode end lines with a grave accent"},
    {kTextBt1100, "BT-1100", "time zone, first of two BT entries"},
    {kTextNzd1300, "NZD+1300", "last time zone"},
    {kTextConnectionCancelled, "connection cancelled", "network cause text"},
    {kTextAuthoritativeAnswerHostNotFound, "Authoritative Answer Host not found", "resolver cause text"},
    {kSectionConfigurations, "Configurations", "section"},
    {kSectionSwitches, "Switches", "section"},
    {kSectionWindowPosition, "Window Position", "section"},
    {kSectionMiscellaneous, "Miscellaneous", "section"},
    {kSectionMappings, "Mappings", "section without settings"},
    {kSectionDialup, "Dialup", "section"},
    {kSectionDebug, "Debug", "section"},
    {kSettingPopAccount, "POPAccount", "first key"},
    {kSettingCompactMailbox, "CompactMailbox%", "key with a per-cent sign"},
    {kSettingTelnetCommand, "TelnetCommand", "dialup key"},
    {kSettingBaudRate, "BaudRate", "key without a setting"},
    {kSettingFlowControl, "FlowControl", "key without a setting"},
    {kSettingLogFileSize, "LogFileSize", "last key"},
};

// Compares complete strings, so a lost blank fails the row. A null result ends the test there,
// because building a std::string from a null pointer is undefined; a wrong text is recorded and
// the loop goes on.
TEST(StringResource, TrickyEntriesHoldTheirRealCharacters) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(std::to_string(c.id) + ": " + c.why);
        const char* text = StringResource(c.id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), std::string(c.expected));
    }
}

// Priorities run from 1 to 5 and find their names by arithmetic: priority 1 reads
// kTextFirstPriority itself, priority 5 the id four further on. The five ids therefore have to
// stay adjacent and in this order.
TEST(StringResource, PriorityNamesAreConsecutive) {
    const char* names[] = {"(Highest)", "(High)", "(Normal)", "(Low)", "(Lowest)"};
    for (int priority = 1; priority <= 5; ++priority) {
        SCOPED_TRACE(priority);
        const char* text = StringResource(kTextFirstPriority + priority - 1);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, names[priority - 1]);
    }
}

TEST(StringResource, PhSeparatorIsSixtyDashesAndLineEnd) {
    const char* text = StringResource(kTextPhSeparator);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(60, '-') + "\r\n");
}

// An id without an entry must give a null pointer, not an empty text. The ids go from a negative
// one to 65535, the largest 16-bit value, and to 100000 beyond it.
TEST(StringResource, UnknownIdsGiveNull) {
    const int absent[] = {-1, 1, 99, 202, 208, 1102, 9999, 10799, 65535, 100000};
    for (int id : absent) {
        SCOPED_TRACE(id);
        EXPECT_EQ(StringResource(id), nullptr);
    }
}

// EXPECT_EQ on two const char pointers compares addresses. The lookup therefore has to hand out
// the table's own text and not a copy, even one that reads the same.
TEST(StringResource, FindsEveryTableEntryByItsId) {
    const StringEntry* table = StringTable();
    for (int i = 0; i < StringTableSize(); ++i) {
        SCOPED_TRACE(table[i].id);
        EXPECT_EQ(StringResource(table[i].id), table[i].text);
    }
}

// Comparing neighbours is enough for the whole table: if each id is greater than the one before
// it, the ids are sorted and none occurs twice. Two equal ids in a row fail because the comparison
// is strict.
TEST(StringTable, IdsAreUniqueSortedAndTextsPresent) {
    const StringEntry* table = StringTable();
    const int size = StringTableSize();
    ASSERT_GT(size, kTextMenuSpecial);
    for (int i = 0; i < size; ++i) {
        SCOPED_TRACE(table[i].id);
        ASSERT_NE(table[i].text, nullptr);
        EXPECT_NE(table[i].text[0], '\0');
        if (i > 0) {
            EXPECT_LT(table[i - 1].id, table[i].id);
        }
    }
}

// The count is a fixed number, so adding or removing a setting means changing it here too.
TEST(SettingDefinitions, TableHasNinetySixUniqueSettings) {
    ASSERT_EQ(SettingDefinitionCount(), 96);
    std::set<int> seen;
    const SettingDefinition* settings = SettingDefinitions();
    for (int i = 0; i < SettingDefinitionCount(); ++i) {
        SCOPED_TRACE(settings[i].id);
        // insert returns false as its second part when the id was already in the set, so a
        // duplicate is reported at its second occurrence.
        EXPECT_TRUE(seen.insert(settings[i].id).second);
        EXPECT_GE(settings[i].id, kSettingPopAccount);
        EXPECT_LE(settings[i].id, kSettingLastImapAccount);
        EXPECT_NE(settings[i].id % kTextMenuFile, 0) << "a section number is not a setting";
    }
}

TEST(SettingDefinitions, EverySettingHasAKeyAndASection) {
    const SettingDefinition* settings = SettingDefinitions();
    for (int i = 0; i < SettingDefinitionCount(); ++i) {
        SCOPED_TRACE(settings[i].id);
        const char* key = StringResource(settings[i].id);
        // Integer division drops the remainder and multiplying back gives the id of the section
        // the setting belongs to. With a divisor of 100, for illustration, 1234 would become 12
        // and then 1200.
        const char* section = StringResource(settings[i].id / kTextMenuFile * kTextMenuFile);
        ASSERT_NE(key, nullptr);
        ASSERT_NE(section, nullptr);
        // Fewer than 64 characters means at most 63, so a key or section name fits in 64 bytes
        // together with its ending NUL.
        EXPECT_LT(std::string(key).size(), 64u);
        EXPECT_LT(std::string(section).size(), 64u);
    }
}

// Searches row by row, because the settings are not kept in id order. The result points into the
// settings table and is not to be freed; null means the id has no setting.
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

// A sample of settings, two of them without a default. Null and "0" are different cases: "0" is a
// default text, null says there is none.
const SettingCase kSettingCases[] = {
    {kSettingPopAccount, "POPAccount", nullptr},
    {kSettingScreenFont, "ScreenFont", "Courier New"},
    {kSettingUseWinSock, "UseWinSock", "1"},
    {kSwitchUseSignature, "UseSignature", "1"},
    {kSwitchSavePassword, "SavePassword", "0"},
    {kSettingMainWindowPosition, "MainWindowPosition", "0,0,640,480"},
    {kSettingFilterReportWindowPosition, "FilterReportWindowPosition", "10,10,500,300"},
    {kSettingSavePasswordText, "SavePasswordText", nullptr},
    {kSettingBigMessageThreshold, "BigMessageThreshold", "40960"},
    {kSettingCompactMailbox, "CompactMailbox%", "50"},
    {kSettingQuotePrefix, "QuotePrefix", ">"},
    {kSettingTelnetCommand, "TelnetCommand", "telnet {System} {Port}"},
    {kSettingLogFileName, "LogFileName", "vantor.log"},
    {kSettingLogLevel, "LogLevel", "0"},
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

// Fixes the first five and the last three positions. The middle is not checked, so a swap there
// goes unnoticed by this test.
TEST(SettingDefinitions, KeptInTableOrderNotIdOrder) {
    const SettingDefinition* settings = SettingDefinitions();
    const int n = SettingDefinitionCount();
    const std::vector<int> head = {kSettingPopAccount, kSettingUseWinSock, kSettingUseDialup, kSettingOffline, kSettingRealName};
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(settings[i].id, head[i]) << "position " << i;
    }
    ASSERT_GE(n, 3);
    EXPECT_EQ(settings[n - 3].id, kSettingLogLevel);
    EXPECT_EQ(settings[n - 2].id, kSettingLogFileName);
    EXPECT_EQ(settings[n - 1].id, kSettingLogFileSize);
}

// A string id alone does not make a setting. Giving one of these ids a definition breaks this test
// as well as the fixed count.
TEST(SettingDefinitions, KeysWithoutSettingsAreStringsOnly) {
    const int stringOnly[] = {kSectionMappings, kSettingBaudRate, kSettingFlowControl};
    for (int id : stringOnly) {
        SCOPED_TRACE(id);
        EXPECT_NE(StringResource(id), nullptr);
        EXPECT_EQ(FindSetting(id), nullptr);
    }
}

// strings.tsv is the source the table is compiled from; the compiled table
// must carry every row's text, and every setting row's default, unchanged.
std::string UnescapeTsv(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash starts an escape only if a character follows it; one at the very end of the
        // field is kept as it is.
        if (field[i] == '\\' && i + 1 < field.size()) {
            // Moving i on consumes the character after the backslash. Two backslashes followed by
            // n thus give one backslash and the letter n, not a line end.
            const char next = field[++i];
            switch (next) {
                case 'r': out += '\r'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case '\\': out += '\\'; break;
                default:
                    // An octal escape takes three characters, so two more must follow the first
                    // digit; a shorter one at the end of the field keeps its backslash.
                    if (next >= '0' && next <= '7' && i + 2 < field.size()) {
                        // For \101, i stands on the first digit, substr gives 101, and base 8
                        // makes that 65, the letter A.
                        out += static_cast<char>(std::stoi(field.substr(i, 3), nullptr, 8));
                        // Leaves i on the third digit; the loop's own increment then steps past
                        // it.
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

TEST(StringTable, MatchesTheTsvItIsMadeFrom) {
    // The directory macro has to be a string literal, as it is joined to the file name by literal
    // concatenation. Binary mode keeps the bytes unchanged, so a CR before the line end would stay
    // in the last field.
    std::ifstream tsv(VANTOR_RESOURCES_DIR "/strings.tsv", std::ios::binary);
    ASSERT_TRUE(tsv.is_open());
    std::string line;
    int rows = 0, settingRows = 0;
    while (std::getline(tsv, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Cuts at real tab characters, so a tab inside a text has to be written as \t in the file,
        // or it would split the field.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        // Three fields make a plain string row, and a fourth holds a setting's default. This check
        // has to come before fields[2] and fields[3] are read.
        ASSERT_TRUE(fields.size() == 3 || fields.size() == 4) << line;
        const int id = std::stoi(fields[0]);
        SCOPED_TRACE(id);
        const char* text = StringResource(id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), UnescapeTsv(fields[2]));
        if (fields.size() == 4) {
            const SettingDefinition* setting = FindSetting(id);
            ASSERT_NE(setting, nullptr);
            // A lone dash is compared before unescaping and stands for no default. A default that
            // really is a dash would have to be written \055, which UnescapeTsv turns into
            // character 45.
            if (fields[3] == "-") {
                EXPECT_EQ(setting->defaultText, nullptr);
            } else {
                ASSERT_NE(setting->defaultText, nullptr);
                EXPECT_EQ(std::string(setting->defaultText), UnescapeTsv(fields[3]));
            }
            ++settingRows;
        }
        ++rows;
    }
    // Each row was found in the table above, so equal counts mean that no compiled entry lacks a
    // row, provided the file repeats no id.
    EXPECT_EQ(rows, StringTableSize());
    EXPECT_EQ(settingRows, SettingDefinitionCount());
}

}  // namespace
