#pragma once
// Fixed words of the stored formats that the string table does not carry:
// the TOC version mark, file-name extensions, the description-line layout and
// the English month and weekday names of separator lines and dates.
namespace store_names {

inline constexpr char kTocVersion[] = "1.0a15";
inline constexpr char kSeparatorStart[] = "From ";  // every separator line begins so (case-sensitive)
inline constexpr int kSeparatorStartLength = 5;
inline constexpr char kMailboxExtension[] = ".MBX";
inline constexpr char kFolderExtension[] = ".FOL";
inline constexpr char kTocExtension[] = "toc";   // replaces everything after the last "."
inline constexpr char kMbxExtension[] = "mbx";   // RenameToc: TOC path back to mailbox path
inline constexpr char kTempExtension[] = ".tmp";
inline constexpr char kNewFileSuffix[] = ".new";  // a file written whole before it replaces the old one
inline constexpr char kDescriptionLineFormat[] = "%s,%s,%c";
inline constexpr char kCompactTempFormat[] = "%s%s.tmp";
inline constexpr char kSystemFileIn[] = "IN.MBX";
inline constexpr char kSystemFileOut[] = "OUT.MBX";
inline constexpr char kSystemFileTrash[] = "TRASH.MBX";
inline constexpr char kTitleDateSeparator[] = ", ";
inline constexpr char kTransferPrefix[] = "-> ";
// The mailbox window's status column, one character per status 0-9; code 7
// is drawn as a filled dot.
inline constexpr char kStatusGlyphs[11] = "\x07 RFD \x07QS-";

// Log lines of the TOC space check (log category 128).
inline constexpr const char* kSpaceCheckTests[3] = {"Off < 0", "Len <= 0", "Off + Len > TotalSpace"};
inline constexpr char kSpaceCheckLogFormat[] = "%s: Off=%ld,Len=%ld: %s,%s,%s";

inline constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace store_names
