#pragma once
// What an SMTP server announced in its EHLO reply (RFC 5321): the service
// extensions the program uses.
#include <string>

struct SmtpExtensions {
  bool extended = false;    // the server took EHLO (HELO gives nothing)
  bool startTls = false;    // STARTTLS (RFC 3207)
  bool authPlain = false;   // AUTH PLAIN (RFC 4954, 4616)
  bool authLogin = false;   // AUTH LOGIN
  bool authXOAuth2 = false;      // AUTH XOAUTH2: an OAuth 2.0 access token
  bool authOAuthBearer = false;  // AUTH OAUTHBEARER (RFC 7628)
  bool eightBitMime = false;  // 8BITMIME (RFC 6152)
  bool size = false;        // SIZE (RFC 1870)
  long sizeLimit = 0;       // its limit in bytes; 0: none declared

  // Takes one line of the EHLO reply, without its code and separator
  // ("AUTH PLAIN LOGIN", "SIZE 35882577"). The first line (the greeting
  // of the reply) names the server and is not to be given.
  void AddKeywordLine(const std::string& line);
};
