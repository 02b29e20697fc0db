/*
 * Splits a server text into host and port by its shape: brackets first, then a single colon, else
 * a bare host; the functions after the parser use that result to drop a port or to take the host
 * from an account.
 */
#include "net/host_text.h"

#include <algorithm>

namespace {

// A port number alone (1 to 65535), or -1.
int PortOf(const std::string& digits) {
  // At most five digits keep stoi from overflowing; 99999 gets through here and fails the range
  // test below.
  if (digits.empty() || digits.size() > 5) return -1;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  int port = std::stoi(digits);
  return port >= 1 && port <= 65535 ? port : -1;
}

}  // namespace

int ParseHostText(const std::string& text, HostText& out) {
  out = HostText{};
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return 0;
    out.literal = true;
    out.host = text.substr(1, close - 1);
    std::string rest = text.substr(close + 1);
    if (rest.size() > 1 && rest[0] == ':') out.port = PortOf(rest.substr(1));
    return 1;
  }
  // One colon only: an unbracketed IPv6 address keeps all of its colons.
  size_t colon = text.find(':');
  if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    // Without a valid port the colon stays in the name: "name:99999" comes back whole as the host.
    int port = PortOf(text.substr(colon + 1));
    if (port > 0) {
      out.host = text.substr(0, colon);
      out.port = port;
      return 1;
    }
  }
  out.host = text;
  return 1;
}

std::string HostWithoutPort(const std::string& text) {
  HostText parsed;
  if (!ParseHostText(text, parsed) || parsed.port < 0) return text;
  return parsed.literal ? "[" + parsed.host + "]" : parsed.host;
}

std::string ServerOrPopHost(const std::string& serverSetting, const std::string& popAccount) {
  if (!serverSetting.empty()) return serverSetting;
  // The last "@" counts: "a@b@host:110" gives "host".
  size_t at = popAccount.rfind('@');
  return at == std::string::npos ? std::string() : HostWithoutPort(popAccount.substr(at + 1));
}
