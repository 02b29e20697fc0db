#pragma once
// How the program signs in to each mail server: with the password, or with
// an OAuth 2.0 access token the provider issued (SASL XOAUTH2 or
// OAUTHBEARER, over TLS only).
#include <optional>
#include <string>

#include "net/server_security.h"

enum class SignInMethod { Password = 0, OAuth2 = 1 };

// The provider a server signs in through. The program carries no client of
// its own: the client id (and the secret, for providers that want one) is
// the user's or the distributor's registration.
struct OAuthProvider {
  std::string preset;            // "google", "microsoft" or "custom"
  std::string name;              // shown in alerts ("Google", or the custom host)
  std::string authorizationUrl;  // the page the browser opens
  std::string tokenUrl;          // where codes and refresh tokens are exchanged
  std::string clientId;
  std::string clientSecret;      // a secret: never logged, kept as passwords are
  std::string scopes;            // space-separated
};

struct ServerSignIn {
  SignInMethod method = SignInMethod::Password;
  OAuthProvider provider;        // meaningful when method is OAuth2
};

// The stored choice of `server`; Password for a file that has none.
ServerSignIn SignInOf(MailServer server);
// Writes the choice. False when the file could not be written.
bool StoreSignIn(MailServer server, const ServerSignIn& signIn);

// The same for a sign-in kept in a section of its own (an IMAP account's),
// under the keys without a server's name ("SignIn", "OAuthClientID").
ServerSignIn SignInInSection(const std::string& section);
bool StoreSignInInSection(const std::string& section, const ServerSignIn& signIn);

// The endpoints and mail scopes of a named preset ("google", "microsoft"),
// with clientId and clientSecret left empty; nullopt for any other name.
std::optional<OAuthProvider> ProviderPreset(const std::string& preset);

// Where the POP and SMTP sessions get their access tokens. The program
// installs the one that signs in through the browser and renews tokens;
// tests install their own.
class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  // A valid access token for `server`, renewed first when it is near or past
  // its expiry. nullopt when none can be had without the user signing in
  // through the browser: the user has then been told, and the caller skips
  // the conversation (it never waits on a browser).
  virtual std::optional<std::string> AccessToken(MailServer server) = 0;
  // The server refused the token AccessToken gave. Renews it once: true when
  // a new token is ready; false when the renewal was refused too (revoked or
  // expired), after telling the user once to sign in again.
  virtual bool RenewAfterRefusal(MailServer server) = 0;
};

// The source the sessions use; null (the default) when none is installed,
// and a session that signs in with OAuth 2.0 then tells the user and stops.
void SetAccessTokenSource(AccessTokenSource* source);
AccessTokenSource* InstalledAccessTokenSource();
