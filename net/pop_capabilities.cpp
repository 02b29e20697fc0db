/*
 * Turns CAPA lines into flags that are only ever set, so lines may come in any order or twice, and
 * cuts the APOP timestamp out of a greeting without keeping state.
 */
#include "net/pop_capabilities.h"

#include <strings.h>

#include <sstream>

// Leaves `listed` alone: until the caller sets it, UserLogin stays true whatever the lines say.
void PopCapabilities::AddLine(const std::string& line) {
  std::istringstream words(line);
  std::string name;
  if (!(words >> name)) return;
  if (strcasecmp(name.c_str(), "STLS") == 0) stls = true;
  else if (strcasecmp(name.c_str(), "USER") == 0) user = true;
  else if (strcasecmp(name.c_str(), "PIPELINING") == 0) pipelining = true;
  else if (strcasecmp(name.c_str(), "SASL") == 0) {
    // "SASL PLAIN XOAUTH2" sets both flags; unknown mechanisms are passed over.
    for (std::string mechanism; words >> mechanism;)
      if (strcasecmp(mechanism.c_str(), "PLAIN") == 0) saslPlain = true;
      else if (strcasecmp(mechanism.c_str(), "XOAUTH2") == 0) saslXOAuth2 = true;
      else if (strcasecmp(mechanism.c_str(), "OAUTHBEARER") == 0) saslOAuthBearer = true;
  }
}

std::string ApopTimestamp(const std::string& greeting) {
  size_t open = greeting.find('<');
  if (open == std::string::npos) return "";
  // Searching from `open` skips an earlier ">": "+OK a> <1@b>" gives "<1@b>".
  size_t close = greeting.find('>', open);
  if (close == std::string::npos) return "";
  std::string stamp = greeting.substr(open, close - open + 1);
  // RFC 1939: a msg-id, which holds an "@"; no blanks or controls, which
  // would change what the digest covers.
  if (stamp.find('@') == std::string::npos) return "";
  // Unsigned, so that bytes from 0x80 up don't compare as negative and count as controls.
  for (unsigned char c : stamp)
    if (c <= ' ' || c == 0x7f) return "";
  return stamp;
}
