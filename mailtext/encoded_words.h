#pragma once
// Header text outside ASCII: the encoded words of RFC 2047
// (=?charset?B?...?= and =?charset?Q?...?=) read for display and written
// for sending.
#include <string>
#include <string_view>

// The text with its encoded words replaced by what they say, in UTF-8: the
// blanks and line folds between two adjacent encoded words go, words of one
// charset are joined before they are converted (so a character split
// between two words survives), and control characters they bring become
// blanks (a decoded word never starts a line of its own). Words that do not
// decode (an unknown charset, a bad base64 or Q text) stay as they came.
// When something was decoded, text around it that is not UTF-8 is read as
// Windows-1252; when nothing was, the text comes back unchanged.
std::string DecodeEncodedWords(std::string_view text);

// An unstructured header value (a Subject) ready for the wire: unchanged
// when it is plain ASCII; otherwise the stretch from its first to its last
// word outside ASCII becomes UTF-8 encoded words, each at most 75
// characters and folded so that no line passes 76 (`column`: where the
// value starts on its line). Text that is not valid UTF-8 is read as
// Windows-1252.
std::string EncodeHeaderText(std::string_view text, size_t column);

// An address list (To, From, Cc) ready for the wire: of each address the
// name in front of its angle brackets, a name that stands alone (no "@"),
// and every comment that hold text outside ASCII become encoded words (a
// quoted name loses its quotes, which encoded words may not stand in); the
// addresses themselves stay as they are (one outside ASCII would need the
// server's SMTPUTF8). `column` as for EncodeHeaderText.
std::string EncodeAddressList(std::string_view list, size_t column);

// An address list (To, From, Cc of a received message) as text to edit:
// the encoded words of each name in front of angle brackets and of each
// comment decoded; a decoded name that holds a character with a meaning in
// addresses (a comma, "@", brackets ...) is quoted, so the list keeps its
// addresses. The addresses themselves and quoted strings stay as they are.
// Text without encoded words comes back unchanged.
std::string DecodeAddressList(std::string_view list);

// One address as a name-addr for the wire: "Name <address>", the name
// quoted (with escapes) when it holds a character with a meaning in
// addresses, and as encoded words when it holds text outside ASCII;
// the bare address when the name is empty or blank. `column` as for
// EncodeHeaderText.
std::string EncodeNameAddr(std::string_view name, std::string_view address, size_t column);
// A From value for the wire: one address followed by a comment, the form
// "address (Real Name)" of the settings, goes as EncodeNameAddr of the
// comment's text and the address; any other value as EncodeAddressList.
std::string EncodeFromValue(std::string_view from, size_t column);
