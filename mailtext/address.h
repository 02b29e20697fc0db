#pragma once
// Address texts as they appear in header fields and settings: comma-separated
// elements, each possibly with a comment in parentheses (comments nest), a
// phrase in double quotes and an address in angle brackets.
#include <string>
#include <string_view>

// The part that names the person: a comment, a quoted phrase (without its
// quotes), the address inside lone angle brackets, or the text unchanged.
// A redirected sender ("... (by way of ...)") gives the sender's name only.
std::string DisplayName(std::string_view text);
// The mailbox address alone: comments dropped, the text inside the first
// angle brackets, trimmed.
std::string BareAddress(std::string_view text);
// 1 when an element of `list` (elements end at commas, CRs and LFs outside
// comments and quotes) reduced with BareAddress equals `address` without
// regard to ASCII letter case; 0 otherwise.
int AddressListContains(std::string_view address, std::string_view list);
// True for the characters that end an element of an address list outside
// comments and quotes: comma, CR and LF.
inline bool IsAddressListSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }
// Deletes the characters that may not stand in a proposed file name.
void CleanFileName(std::string& text);
