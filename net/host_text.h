#pragma once
// The host text of a server setting: a name or an address in square brackets
// (IPv4 or IPv6), optionally followed by ":port", which then takes the place
// of the service look-up ("mail.example.org:1110", "[::1]:2525").
#include <string>

struct HostText {
  std::string host;     // the name, or the address between the brackets
  bool literal = false; // the text was in brackets
  int port = -1;        // the port given after ":", -1 when none
};

// Returns 1, or 0 when a "[" has no matching "]".
int ParseHostText(const std::string& text, HostText& out);

// The host text without its ":port": "mail.example.org:1110" gives
// "mail.example.org", "[::1]:1110" gives "[::1]"; a text without a port
// comes back as it is.
std::string HostWithoutPort(const std::string& text);

// The server of a service that runs on the machine of the POP account
// (the password server, Ph): `serverSetting` when it is not empty, else the
// host of `popAccount` (user@host) without the POP port, which belongs to
// POP alone; "" when neither names a host.
std::string ServerOrPopHost(const std::string& serverSetting, const std::string& popAccount);
