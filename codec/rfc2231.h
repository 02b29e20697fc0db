#pragma once
// MIME parameter values in the forms of RFC 2231: name*=charset'language'%xx...
// and values split over name*0, name*1, ... (a piece whose name ends in
// "*" is %-encoded), as mailers write file names outside ASCII; read, and
// written for the names of files sent.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using MimeParameters = std::vector<std::pair<std::string, std::string>>;

// The value of the parameter `name` (names compared without letter case),
// the one reader of every MIME parameter (boundary, charset, name, ...):
// its extended form when there is one (name*, or the pieces name*0,
// name*1, ... joined in the order of their numbers, up to the first one
// missing; a piece name*N* is %-encoded), in UTF-8 when the charset it
// names is known and as its bytes otherwise; without an extended form the
// plain name= value as it came. None when the parameters have neither.
std::optional<std::string> ParameterValue(const MimeParameters& parameters, std::string_view name);
// The same for a parameter that names a file: a plain value has its encoded
// words (RFC 2047, which many mailers use there) decoded.
std::optional<std::string> FileNameParameterValue(const MimeParameters& parameters, std::string_view name);

// The extended form of a UTF-8 value for a parameter "name*=": the charset
// (`charset`), an empty language, and every byte that is not a letter, a
// digit or one of !#$&+-.^_`|~ written as %XX (upper-case hex).
std::string ExtendedParameterValue(std::string_view charset, std::string_view utf8);
