#pragma once
// Names and addresses compared the way mail treats them: A to Z count as a to
// z, every other byte as itself, whatever the locale says.
#include <string_view>

// Inline: the mailbox parser calls it for every byte of the header names it compares.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Byte-wise comparison with LowerAscii applied to both sides; <0, 0 or >0.
// A text that is a prefix of the other sorts first.
int CompareNoCase(std::string_view a, std::string_view b);
