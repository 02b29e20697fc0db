#pragma once
// The answer of an OAuth 2.0 token endpoint (RFC 6749 sections 5.1 and
// 5.2): a JSON object with the access token, its lifetime and perhaps a
// refresh token, or an error code.
#include <optional>
#include <string>
#include <string_view>

struct TokenAnswer {
  std::string accessToken;
  std::optional<long> expiresIn;  // seconds; nullopt when the answer gives none usable
  std::string refreshToken;       // empty when none was issued
  std::string error;              // "invalid_grant" and the like; empty on success
  std::string errorDescription;   // the server's words for the error, for the user
};

// Reads `body`. nullopt when it is not a JSON object, or an object that
// carries neither an access token nor an error (garbage, an HTML page, a
// token of the wrong type). An object with "error" gives the error even
// when other members are there too. Members of the wrong JSON type count as
// missing; expires_in is taken as a number or a string of digits (both are
// seen in the wild) and only when positive.
std::optional<TokenAnswer> ReadTokenAnswer(std::string_view body);
