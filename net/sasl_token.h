#pragma once
// Signing in with an OAuth 2.0 access token over SASL: XOAUTH2 (the form
// the big providers offered first) and OAUTHBEARER (RFC 7628), the error
// status a server sends back for a refused token, and the one renewal a
// refused token gets before the user is told.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/server_security.h"

// Base64 of the SASL PLAIN response (RFC 4616): no authorisation identity,
// the user, the password (POP3 AUTH PLAIN, IMAP AUTHENTICATE PLAIN).
std::string SaslPlainResponse(const std::string& user, const std::string& password);

enum class TokenMechanism { None, XOAuth2, OAuthBearer };

// Of the mechanisms a server offers, the one to use: OAUTHBEARER, the
// standard one, else XOAUTH2; None when it offers neither.
TokenMechanism ChooseTokenMechanism(bool xoauth2Offered, bool oauthBearerOffered);

// The AUTH command of `mechanism` without an initial response
// ("AUTH XOAUTH2"): long tokens do not fit POP3's 255-byte command line.
std::string TokenAuthCommand(TokenMechanism mechanism);

// The client's response, in base64, that carries `token` for `user`:
// XOAUTH2's "user=U ^A auth=Bearer T ^A^A", OAUTHBEARER's GS2 header
// with the user, then host, port and the token. "" for None.
std::string TokenResponse(TokenMechanism mechanism, const std::string& user, const std::string& host, int port,
                          const std::string& token);

// What the client answers an error challenge with, to end the exchange and
// hear the server's refusal: an empty line for XOAUTH2, a single ^A in
// base64 for OAUTHBEARER (RFC 7628 section 3.2.3).
std::string TokenAbortResponse(TokenMechanism mechanism);

// The error a server sends for a refused token (RFC 7628 section 3.2.2, and
// XOAUTH2 alike): base64 of a JSON object.
struct SaslTokenError {
  std::string status;               // "invalid_token", "401", ...
  std::string scope;                // the scope the server wants, when given
  std::string openidConfiguration;  // "openid-configuration", when given
};
// Reads the challenge text (the base64, blanks around it ignored); nullopt
// when it is not base64 of a JSON object whose "status" is a string.
std::optional<SaslTokenError> ReadSaslTokenError(std::string_view challenge);

// How one AUTH exchange with a token ended.
struct TokenAttempt {
  enum Outcome { Accepted, Refused, Failed };
  Outcome outcome = Failed;
  int result = -1;     // Failed: the negative result (told already, or a cancel)
  std::string said;    // Refused: the server's final reply, for the alert
  std::string status;  // Refused: the error challenge's status, "" when none came
};
// One AUTH exchange of a protocol with `token`.
using TokenExchange = std::function<TokenAttempt(const std::string& token)>;

// A valid access token for `server` from the installed source; nullopt
// after the user was told (by the source, or kTextNoTokenSource when none is
// installed).
std::optional<std::string> AccessTokenFor(MailServer server);

// Signs in with `token` through `exchange`; a refused token is renewed
// (RenewAfterRefusal) and tried once more. 1 when accepted; -1 after the
// user was told: a second refusal (kTextTokenRefused, naming the provider
// and what the server said), or a refused renewal (told by the source); a
// failed exchange's result as it is. The tokens are wiped after use.
int SignInWithToken(MailServer server, std::string token, const TokenExchange& exchange);

// The same for a sign-in that is not one of MailServer's (an IMAP
// account's): `renewed` gives the token to try once more after a refusal
// (nullopt after the user was told), the names are those of the alert.
struct TokenRenewal {
  std::function<std::optional<std::string>()> renewed;
  std::string serverName;    // "IMAP"
  std::string providerName;  // "Google"
};
int SignInWithToken(std::string token, const TokenExchange& exchange, const TokenRenewal& renewal);
