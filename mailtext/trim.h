#pragma once
// Blanks around header values, typed names and address elements.
#include <string>
#include <string_view>

// Space, tab, CR, LF, vertical tab and form feed.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Removes blanks (IsBlank) at both ends.
void TrimSpaces(std::string& text);
std::string TrimmedCopy(std::string_view text);
// The part of `text` without blanks at both ends (a view into it).
std::string_view TrimmedView(std::string_view text);
// The text after its leading blanks; "" for null.
std::string SkipLeadingBlanks(const char* text);
