/*
 * Strips blanks by narrowing a view from both ends, which the in-place and copying forms then turn
 * into a string.
 */
#include "mailtext/trim.h"

std::string_view TrimmedView(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && IsBlank(text[start])) ++start;
  return text.substr(start, end - start);
}

void TrimSpaces(std::string& text) {
  std::string_view kept = TrimmedView(text);
  // The view points into text, so the offset is taken before either erase; the tail goes first
  // because cutting the front would shift it.
  size_t start = static_cast<size_t>(kept.data() - text.data());
  // In place: every indexed sender and subject comes through here.
  text.erase(start + kept.size());
  text.erase(0, start);
}

std::string TrimmedCopy(std::string_view text) { return std::string(TrimmedView(text)); }

std::string SkipLeadingBlanks(const char* text) {
  if (!text) return "";
  while (IsBlank(*text)) ++text;
  return text;
}
