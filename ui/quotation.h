#pragma once
// Paste As Quotation: text taken from the clipboard marked as quoted.
#include <string>
#include <string_view>

// The text with ">" before its first character and after every line feed.
std::string QuotedLines(std::string_view text);
