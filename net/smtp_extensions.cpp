/*
 * Turns the lines of an EHLO reply into capability flags, one line per call. Flags are set and
 * never cleared here, so lines add up and unknown keywords leave no trace.
 */
#include "net/smtp_extensions.h"

#include <strings.h>

#include <charconv>
#include <sstream>

namespace {
bool Is(const std::string& word, const char* keyword) { return strcasecmp(word.c_str(), keyword) == 0; }
}  // namespace

void SmtpExtensions::AddKeywordLine(const std::string& line) {
  std::istringstream words(line);
  std::string keyword;
  if (!(words >> keyword)) return;
  if (Is(keyword, "STARTTLS")) {
    startTls = true;
  } else if (Is(keyword, "8BITMIME")) {
    eightBitMime = true;
  } else if (Is(keyword, "AUTH")) {
    for (std::string mechanism; words >> mechanism;) {
      if (Is(mechanism, "PLAIN")) authPlain = true;
      else if (Is(mechanism, "LOGIN")) authLogin = true;
      else if (Is(mechanism, "XOAUTH2")) authXOAuth2 = true;
      else if (Is(mechanism, "OAUTHBEARER")) authOAuthBearer = true;
    }
  } else if (Is(keyword, "SIZE")) {
    size = true;
    std::string limit;
    long number = 0;
    if (words >> limit) {
      auto [end, error] = std::from_chars(limit.data(), limit.data() + limit.size(), number);
      // The whole word must be a positive number: "SIZE 35882577" stores 35882577, while "SIZE",
      // "SIZE 0" and "SIZE 10k" set the flag but leave sizeLimit as it was.
      if (error == std::errc() && end == limit.data() + limit.size() && number > 0) sizeLimit = number;
    }
  }
}
