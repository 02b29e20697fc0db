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
