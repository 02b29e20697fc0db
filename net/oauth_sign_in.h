#pragma once
// Signing in to a mail provider through the browser, and the tokens that
// sign-in gives: the access token (with its expiry) held in memory, the
// refresh token kept as a secret (net/secret_store.h). The store is the
// sessions' AccessTokenSource: it renews a token near its expiry or after
// the server refused it, and never opens the browser by itself.
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "net/oauth_flow.h"
#include "net/sign_in.h"

class OAuthTokenStore : public AccessTokenSource {
 public:
  // `openBrowser` shows the provider's page (the program's opens the
  // desktop's browser; tests drive one of their own).
  explicit OAuthTokenStore(BrowserOpener openBrowser);

  // Signs `server` in through the browser with the provider stored for it
  // (SignInOf), showing progress with Cancel meanwhile. Keeps the tokens.
  // True when signed in; false otherwise, after one alert saying why (none
  // when the user cancelled).
  bool SignIn(MailServer server);

  // A valid access token, renewed first when less than a minute of it is
  // left (or it is gone since the program started). nullopt after one alert
  // saying why; when the cause is that the user must sign in (never signed
  // in, or the provider refused the renewal) that alert is shown once, and
  // later calls return nullopt silently until SignIn succeeds. A renewal
  // the user cancels gives nullopt silently.
  std::optional<std::string> AccessToken(MailServer server) override;
  // Forgets the refused token and renews it once with the refresh token:
  // true when a new one is ready. A refused renewal forgets the refresh
  // token too and tells the user, once, to sign in again.
  bool RenewAfterRefusal(MailServer server) override;

 private:
  struct Held {
    std::string accessToken;  // empty when none is held
    std::optional<std::chrono::steady_clock::time_point> expiry;  // none: use until refused
    std::string issuer;       // the provider that issued it (endpoints and client id)
    bool toldToSignIn = false;
  };
  Held& HeldFor(MailServer server) { return held_[server == MailServer::Pop ? 0 : 1]; }
  // Keeps a granted answer: the access token in memory, a new refresh
  // token (when it came with one) as the secret.
  void Keep(MailServer server, const OAuthProvider& provider, const TokenAnswer& tokens);
  // Renews with the kept refresh token; the new access token, or nullopt
  // after telling the user as AccessToken describes.
  std::optional<std::string> Renew(MailServer server, const OAuthProvider& provider);
  // Once per server until the next sign-in: "sign in (again)".
  void TellToSignIn(MailServer server, const std::string& text);

  BrowserOpener openBrowser_;
  std::array<Held, 2> held_;
};

// Installs `store` (not owned; null removes it) as the sessions' access
// token source and as the store SignInThroughBrowser signs in to.
void InstallOAuthTokenStore(OAuthTokenStore* store);

// The Configuration dialog's Sign In: OAuthTokenStore::SignIn of the
// installed store, so the dialog stores the choice (StoreSignIn) first.
// False when no store is installed.
bool SignInThroughBrowser(MailServer server);
