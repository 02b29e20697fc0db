#pragma once
// Header text as the reader is to see it: the encoded words (RFC 2047) of
// each logical line decoded and its folds joined. Both the header shown of
// a stored message and the header of an enclosed message, stored decoded,
// come from here.
#include <cstddef>
#include <string>
#include <string_view>

// Offset just after the logical header line that starts at `at`: after its
// line feed and after the continuation lines (those beginning with a blank
// or a tab) that follow it; the text's length when the text ends first.
size_t LogicalLineEnd(std::string_view header, size_t at);

// A header (its lines up to and including the empty line) with each
// logical line that holds encoded words decoded, its folds joined into one
// line ending in CR LF. When a line was decoded the whole header comes back
// in UTF-8 (other lines that are not UTF-8 read as Windows-1252);
// otherwise unchanged.
std::string DecodedHeader(std::string_view header);
