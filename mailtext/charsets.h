#pragma once
// Text that mail declares to be in a named character set (a "charset"
// parameter, an encoded word) turned into UTF-8, the form the program shows
// and stores typed text in.
#include <optional>
#include <string>
#include <string_view>

// The bytes of `text`, declared to be in `charset`, as UTF-8. The labels of
// US-ASCII and ISO-8859-1 are read as Windows-1252, as mailers mean them.
// Bytes the charset leaves undefined become U+FFFD. None when the charset is
// unknown here (the caller keeps the text as it came).
std::optional<std::string> Utf8FromCharset(std::string_view charset, std::string_view text);
