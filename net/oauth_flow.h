#pragma once
// The two exchanges with an OAuth 2.0 provider: the authorization code
// flow through the user's browser with a loopback redirect (RFC 8252) and
// PKCE (RFC 7636), and the renewal of an access token with the refresh
// token. Both wait as the network waits do (Escape and the progress
// window's Cancel stop them) and tell the user nothing: the caller words
// the outcome.
#include <functional>
#include <string>
#include <string_view>

#include "net/net_wait.h"
#include "net/sign_in.h"
#include "net/token_answer.h"

// Opens `url` in the user's browser. False when no browser could be started.
using BrowserOpener = std::function<bool(const std::string& url)>;

enum class OAuthOutcome {
  Granted,        // tokens holds the access token (and perhaps a refresh token)
  Cancelled,      // the user cancelled the wait
  TimedOut,       // the browser or the token endpoint took too long
  NoLoopback,     // no port on 127.0.0.1 could be opened for the redirect
  BrowserFailed,  // the opener could not show the page
  Denied,         // the redirect carried an error (access_denied and the like)
  WrongState,     // the redirect's state was not this sign-in's
  Refused,        // the token endpoint answered with an error (invalid_grant ...)
  BadAnswer,      // the token endpoint's answer was no token answer
  Unreachable,    // the token endpoint could not be reached
};

struct OAuthResult {
  OAuthOutcome outcome = OAuthOutcome::Cancelled;
  TokenAnswer tokens;  // when Granted
  // For the user: the provider's error code and description, or the
  // network's error. Never a token, a code or the verifier.
  std::string detail;
};

// A PKCE pair: a fresh verifier of 43 characters from a secure random
// source and its S256 challenge.
struct PkcePair {
  std::string verifier;
  std::string challenge;
};
PkcePair NewPkcePair();
// BASE64URL(SHA-256(verifier)) without padding.
std::string PkceChallenge(std::string_view verifier);

// The authorization code flow: listens on 127.0.0.1 on a free port, has
// `openBrowser` show the provider's page, waits up to `pageDeadline` for
// the redirect (checking its state), then exchanges the code and the PKCE
// verifier for tokens within the NetworkTimeout.
OAuthResult AuthorizeThroughBrowser(const OAuthProvider& provider, const BrowserOpener& openBrowser,
                                    const NetDeadline& pageDeadline);

// Exchanges `refreshToken` for a new access token (and, from providers that
// rotate them, a new refresh token) within the NetworkTimeout.
OAuthResult RenewAccessToken(const OAuthProvider& provider, const std::string& refreshToken);
