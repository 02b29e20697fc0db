#pragma once
// The separator line that begins every message of a mailbox file ("From ",
// a word, a weekday and a date), and how to tell a line of text from one.
// Whatever writes a line into a mailbox puts a ">" before a line that would
// pass as a separator, or the mailbox would split there.

// The start of every separator line (case-sensitive): the mailbox format's
// own word, not a text of the program.
inline constexpr char kSeparatorStart[] = "From ";
inline constexpr int kSeparatorStartLength = 5;

// Readers of a mailbox look at this many bytes of a line at most to tell a
// separator: what lies beyond never makes a line one, nor stops it being one.
inline constexpr int kSeparatorExaminedLength = 511;

// The date of a separator line as written, not yet checked against the
// calendar. `month` counts from 0.
struct SeparatorDateFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// True when the C string `text` is a separator line: "From ", two words (the
// sender and a weekday, not checked), then "Mon D H:M:S Y" with a known
// month; anything may follow. `fields` gets the date read.
bool ScanSeparatorLine(const char* text, SeparatorDateFields& fields);

// The two readers ScanSeparatorLine is made of, apart for tests that hold
// them against each other. The first takes only the form nearly every
// separator line has ("Mon Dec 23 04:34:00 1996" after the two words, one
// blank between fields) at a few compares; false means "not that form", and
// the second, which reads every form, decides.
bool ScanSeparatorLineCommonForm(const char* text, SeparatorDateFields& fields);
bool ScanSeparatorLineAnyForm(const char* text, SeparatorDateFields& fields);

// True when the line (`length` bytes, its line end may follow or be
// included) is a separator line. Only its first kSeparatorExaminedLength
// bytes count, up to a CR, LF or NUL, as the readers of a mailbox see it.
bool IsSeparatorLine(const char* line, int length);
