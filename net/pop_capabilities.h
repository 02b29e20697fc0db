#pragma once
// What a POP3 server says it can do: the CAPA listing (RFC 2449) and the
// APOP timestamp of its greeting (RFC 1939).
#include <string>

struct PopCapabilities {
  bool listed = false;     // the server answered CAPA; without it nothing is known
  bool stls = false;       // STLS (RFC 2595)
  bool user = false;       // USER/PASS
  bool saslPlain = false;  // SASL PLAIN (RFC 5034)
  bool saslXOAuth2 = false;      // SASL XOAUTH2: an OAuth 2.0 access token
  bool saslOAuthBearer = false;  // SASL OAUTHBEARER (RFC 7628)
  bool pipelining = false; // PIPELINING (RFC 2449): commands may be sent before earlier answers came

  // Takes one line of the CAPA listing (without its line end).
  void AddLine(const std::string& line);
  // Whether USER/PASS may be tried: offered, or a server that lists nothing.
  bool UserLogin() const { return user || !listed || !saslPlain; }
};

// The timestamp of an APOP greeting ("<1896.697170952@dbc.mtview.ca.us>",
// brackets included), or "" when the greeting has none.
std::string ApopTimestamp(const std::string& greeting);
