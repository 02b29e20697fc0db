#include "mailtext/trim.h"

void TrimSpaces(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && IsBlank(text[start])) ++start;
  text = text.substr(start, end - start);
}

std::string TrimmedCopy(std::string_view text) {
  std::string copy(text);
  TrimSpaces(copy);
  return copy;
}

std::string SkipLeadingBlanks(const char* text) {
  if (!text) return "";
  while (IsBlank(*text)) ++text;
  return text;
}
