/*
 * Decides whether text is a mailbox separator line and reads its date. IsSeparatorLine turns a
 * counted line into a bounded C string and hands it to ScanSeparatorLine, which tries the strict
 * fixed-offset reader first and the scanner-based one only when that fails. The fields are
 * meaningful only after a true result, since a failed read may leave them partly filled.
 */
#include "mailtext/separator_line.h"

#include <cstring>
#include <string>

#include "mailtext/date_scanner.h"

bool ScanSeparatorLineCommonForm(const char* text, SeparatorDateFields& fields) {
  fields = SeparatorDateFields{};
  if (!text || strncmp(text, kSeparatorStart, kSeparatorStartLength) != 0) return false;
  const char* p = SkipDateWord(SkipDateWord(text + kSeparatorStartLength));
  // "Mon dd hh:mm:ss yyyy", the day also " d" or "d"; each number is ended by
  // a byte that is no digit, as the general reader reads a number to its end.
  for (int i = 0; i < 3; ++i)
    if (!p[i] || IsDateSpace(p[i])) return false;
  if (p[3] != ' ') return false;
  const char* q = p + 4;
  // Skipping one more blank lets "Dec  3", "Dec 3" and "Dec 23" all reach the day's first digit.
  if (*q == ' ') ++q;
  if (!IsDateDigit(q[0])) return false;
  int dayDigits = IsDateDigit(q[1]) ? 2 : 1;
  DateDigits(q, dayDigits, fields.day);
  q += dayDigits;
  // The offsets count from the blank after the day: in " 04:34:00 1996" the colons are at 3 and 6
  // and the year at 10 to 13. A fifth year digit at 14 rejects the form.
  if (q[0] != ' ' || !DateDigits(q + 1, 2, fields.hour) || q[3] != ':' || !DateDigits(q + 4, 2, fields.minute) ||
      q[6] != ':' || !DateDigits(q + 7, 2, fields.second) || q[9] != ' ' || !DateDigits(q + 10, 4, fields.year) ||
      IsDateDigit(q[14]))
    return false;
  fields.month = MonthIndex(p);
  return fields.month >= 0;
}

bool ScanSeparatorLine(const char* text, SeparatorDateFields& fields) {
  return ScanSeparatorLineCommonForm(text, fields) || ScanSeparatorLineAnyForm(text, fields);
}

bool ScanSeparatorLineAnyForm(const char* text, SeparatorDateFields& fields) {
  fields = SeparatorDateFields{};
  if (!text || strncmp(text, kSeparatorStart, kSeparatorStartLength) != 0) return false;
  char month[4] = {};
  DateScanner scan(SkipDateWord(SkipDateWord(text + kSeparatorStartLength)));
  if (!(scan.Word(month, 3) && scan.Number(fields.day) && scan.Number(fields.hour) && scan.Literal(':') &&
        scan.Number(fields.minute) && scan.Literal(':') && scan.Number(fields.second) && scan.Number(fields.year)))
    return false;
  fields.month = MonthIndex(month);
  return fields.month >= 0;
}

bool IsSeparatorLine(const char* line, int length) {
  if (length < kSeparatorStartLength || memcmp(line, kSeparatorStart, kSeparatorStartLength) != 0) return false;
  std::string text(line, static_cast<size_t>(std::min(length, kSeparatorExaminedLength)));
  // Cuts at the first CR, LF or NUL, so nothing behind a line end can complete the date.
  text.resize(strcspn(text.c_str(), "\r\n"));
  SeparatorDateFields fields;
  return ScanSeparatorLine(text.c_str(), fields);
}
