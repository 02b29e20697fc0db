#include "mailtext/separator_line.h"

#include <cstring>
#include <string>

#include "mailtext/date_scanner.h"

bool ScanSeparatorLine(const char* text, SeparatorDateFields& fields) {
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
  text.resize(strcspn(text.c_str(), "\r\n"));
  SeparatorDateFields fields;
  return ScanSeparatorLine(text.c_str(), fields);
}
