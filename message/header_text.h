#pragma once
// Reading the header of a stored message: hiding the header lines nobody
// wants to read, finding a header's value, finding where the body starts.
#include <optional>
#include <string>
#include <string_view>

// The text with every header line dropped that begins with one of the
// comma-separated names of `tabooList` (compared over the name's length,
// without letter case; blanks are part of a name, empty names match
// nothing). Continuation lines go with their line. The header ends at the
// first line without a colon before its line feed, or at the end of the
// text; everything from there on stays.
std::string FilterHeader(std::string_view text, std::string_view tabooList);
// The value of the header line that begins with `label` (with its colon,
// without letter case): leading blanks and tabs skipped, folded lines joined,
// every CR, LF and tab left out. None when the header has no such line.
std::optional<std::string> HeaderValue(std::string_view label, std::string_view text);
// Offset just after the blank line that ends the header (the text's length
// when there is none).
size_t BodyStart(std::string_view text);
// A header (the text up to BodyStart) as it is shown: each logical line that
// holds encoded words (RFC 2047) has them decoded, its folds joined into one
// line. When a line was decoded the whole header comes back in UTF-8 (other
// lines that are not UTF-8 read as Windows-1252); otherwise unchanged.
std::string ShownHeader(std::string_view header);
// The value of parameter `nameId` (a string-table name, compared without
// letter case) of a Content-Type value, quotes removed; ";" inside quotes
// does not end a parameter. None when the value has no such parameter.
std::optional<std::string> ContentTypeParameter(std::string_view value, int nameId);
