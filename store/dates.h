#pragma once
// Dates of separator lines and "Date:" headers, and the date text shown in
// the mailbox window. Date values are signed 32-bit seconds since 1970.
#include <cstdint>
#include <string>
#include <vector>

struct Summary;

// Separator form: "From " word weekday "Mon D H:M:S Y"; header form: the
// first of "D Mon Y H:M[:S]" or "D-Mon-Y H:M:S.hh". Read as local time.
// Two-digit years below 70 are 20xx. Returns 0 for text that is not a date
// (or a date outside the 32-bit range).
int32_t ReadDate(const char* text, bool separatorForm);

// The fields of a "Date:" value as written, not yet checked against the
// calendar (month from 0). ReadDate's header form is read by the first
// reader, which takes only the form nearly every message has ("Tue, 10 Dec
// 2024 00:06:12 +0100": one blank between fields, seconds given) at a few
// compares and says false for anything else, then by the second, which
// reads every form; they are apart for tests that hold them against each
// other. False for text that is no date.
struct HeaderDateFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool ScanHeaderDateCommonForm(const char* text, HeaderDateFields& fields);
bool ScanHeaderDateAnyForm(const char* text, HeaderDateFields& fields);

// Sets the summary's date text from its date (empty for date 0). With a
// "Date:" header line, the zone written after its last blank is shown and
// the date value is moved by the zone's offset (numeric, or a name of the
// zone table), so that dates from different zones sort against each other.
void MakeDateText(Summary* summary, const char* headerLine);
// The same for a summary whose texts are set together later: `text` gets
// the date text as SetDateText would keep it, and `date` is moved as the
// summary's date would be.
void MakeDateText(int32_t& date, const char* headerLine, std::string& text);
// True when a date text MakeDateText wrote ends in a zone it moved the date
// by: the date, read as local time, is then the moment's clock in UTC.
bool DateTextHasZone(const char* dateText);

// The date text's format, read once for all the dates written with it:
// writing every date of a large mailbox through snprintf, or reading the
// format again for each, cost more than reading the date. It takes %d,
// %Nd, %0Nd, %s and %%, the numbers and the texts each given in the order
// the format names them; a format with anything else, or naming more than
// `numberCount` numbers or `textCount` texts, is not Usable (snprintf
// writes it then).
class DateTextFormat {
 public:
  DateTextFormat(const std::string& format, int numberCount, int textCount);
  bool Usable() const { return usable_; }
  // As snprintf(out, size, format, ...) writes it: cut to size - 1 bytes, a NUL after.
  void Write(char* out, size_t size, const int* numbers, const char* const* texts) const;

 private:
  struct Piece {
    enum Kind { kLiteral, kNumber, kText } kind = kLiteral;
    int width = 0;
    bool zeros = false;
    int index = 0;  // of the number or text
    std::string literal;
  };
  std::vector<Piece> pieces_;
  bool usable_ = true;
};

// A date text of the form MakeDateText gives, stored when years were shown
// with two digits ("10:05 AM 3/15/94 -0800"), with its year written out
// ("3/15/1994"; 70 to 99 are 19xx, 0 to 69 20xx), in the position DateOrder
// gives. Other texts, and a widened text longer than `size` - 1, stay as
// they are. `text` holds at most `size` bytes with its NUL.
void WidenDateTextYear(char* text, int size);

// Order of day, month and year in date texts: 0 month/day/year, 1
// day/month/year, 2 year/month/day; from the system locale's short date format.
int DateOrder();
// While one lives, the time zone (TZ) and the date order are taken as they
// were when the first began, instead of being asked again for every date:
// a walk over a mailbox reads two dates per message. A change made between
// two holds is seen by the next.
class DateSettingsHold {
 public:
  DateSettingsHold();
  ~DateSettingsHold();
  DateSettingsHold(const DateSettingsHold&) = delete;
  DateSettingsHold& operator=(const DateSettingsHold&) = delete;
};

// Replaces the locale's order (tests); -1 goes back to the locale.
void SetDateOrderForTesting(int order);

// True when the line is a separator line ("From ", a word, a weekday, and a
// date that scans with a known month); `date` gets its value, which may be 0.
bool ReadSeparatorDate(const char* text, int32_t& date);
