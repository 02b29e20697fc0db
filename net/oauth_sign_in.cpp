#include "net/oauth_sign_in.h"

#include <QUrl>
#include <utility>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"

namespace {

// Renewing this much before the expiry leaves the token good for the whole
// conversation it is fetched for.
constexpr std::chrono::seconds kRenewalMargin{60};
// Time enough to type a password and a second factor on the provider's page.
constexpr std::chrono::minutes kPageLimit{10};

OAuthTokenStore* installedStore = nullptr;

Secret RefreshTokenOf(MailServer server) {
  return server == MailServer::Pop ? Secret::PopRefreshToken : Secret::SmtpRefreshToken;
}

std::string ProviderName(const OAuthProvider& provider) {
  if (!provider.name.empty()) return provider.name;
  QString host = QUrl(QString::fromStdString(provider.authorizationUrl)).host();
  return host.isEmpty() ? provider.authorizationUrl : host.toStdString();
}

// A token belongs to the registration and the endpoints it came from: a
// changed choice in the Configuration dialog makes the held one useless.
std::string IssuerOf(const OAuthProvider& provider) {
  return provider.tokenUrl + '\n' + provider.authorizationUrl + '\n' + provider.clientId;
}

// The provider of `server` when it signs in with OAuth 2.0 and names a
// client; nullopt after telling the user what is missing.
std::optional<OAuthProvider> ChosenProvider(MailServer server) {
  ServerSignIn signIn = SignInOf(server);
  if (signIn.method != SignInMethod::OAuth2) {
    AlertOK(Text(kTextOAuthNotChosen));
    return std::nullopt;
  }
  if (signIn.provider.clientId.empty()) {
    AlertOK(FormatText(kTextOAuthNoClientId, ProviderName(signIn.provider).c_str()));
    return std::nullopt;
  }
  return signIn.provider;
}

// The progress line for a wait: an entry of its own inside a check's or a
// send's progress window, else a window of its own.
class ProgressLine {
 public:
  explicit ProgressLine(const std::string& text) : nested_(ProgressActive()) {
    if (nested_) ProgressPush();
    else ProgressOpen();
    Progress(-1, text.c_str(), -1);
  }
  ~ProgressLine() {
    if (nested_) ProgressPop();
    else ProgressClose();
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  bool nested_;
};

// The alert for an outcome other than Granted and Cancelled.
std::string FailureText(const OAuthResult& result, const std::string& name) {
  const char* detail = result.detail.c_str();
  switch (result.outcome) {
    case OAuthOutcome::NoLoopback: return FormatText(kTextOAuthNoLoopback, name.c_str());
    case OAuthOutcome::BrowserFailed: return FormatText(kTextOAuthBrowserFailed, name.c_str());
    case OAuthOutcome::Denied: return FormatText(kTextOAuthDenied, name.c_str(), detail);
    case OAuthOutcome::WrongState: return FormatText(kTextOAuthWrongState, name.c_str());
    case OAuthOutcome::Refused: return FormatText(kTextOAuthTokenRefused, name.c_str(), detail);
    case OAuthOutcome::BadAnswer: return FormatText(kTextOAuthBadAnswer, name.c_str(), detail);
    case OAuthOutcome::TimedOut: return FormatText(kTextOAuthTimedOut, name.c_str());
    case OAuthOutcome::Unreachable: return FormatText(kTextOAuthUnreachable, name.c_str(), detail);
    case OAuthOutcome::Granted:
    case OAuthOutcome::Cancelled: break;
  }
  return {};
}

}  // namespace

OAuthTokenStore::OAuthTokenStore(BrowserOpener openBrowser) : openBrowser_(std::move(openBrowser)) {}

bool OAuthTokenStore::SignIn(MailServer server) {
  std::optional<OAuthProvider> provider = ChosenProvider(server);
  if (!provider) return false;
  std::string name = ProviderName(*provider);
  OAuthResult result;
  {
    ProgressLine line(FormatText(kTextOAuthWaitingForPage, name.c_str()));
    NetDeadline pageDeadline;
    pageDeadline.limited = true;
    pageDeadline.end = std::chrono::steady_clock::now() + kPageLimit;
    result = AuthorizeThroughBrowser(*provider, openBrowser_, pageDeadline);
  }
  if (result.outcome == OAuthOutcome::Cancelled) return false;
  if (result.outcome != OAuthOutcome::Granted) {
    AlertOK(FailureText(result, name));
    return false;
  }
  Held& held = HeldFor(server);
  held.toldToSignIn = false;
  if (result.tokens.refreshToken.empty()) {
    // A refresh token from an earlier sign-in may belong to another
    // registration; this sign-in holds only until its access token expires.
    ForgetSecret(RefreshTokenOf(server));
    AlertOK(FormatText(kTextOAuthNoRefreshToken, name.c_str()));
  }
  Keep(server, *provider, result.tokens);
  return true;
}

void OAuthTokenStore::Keep(MailServer server, const OAuthProvider& provider, const TokenAnswer& tokens) {
  Held& held = HeldFor(server);
  held.accessToken = tokens.accessToken;
  held.issuer = IssuerOf(provider);
  held.expiry.reset();
  if (tokens.expiresIn) held.expiry = std::chrono::steady_clock::now() + std::chrono::seconds(*tokens.expiresIn);
  if (!tokens.refreshToken.empty() && !StoreSecret(RefreshTokenOf(server), tokens.refreshToken))
    AlertOK(FormatText(kTextOAuthTokenNotKept, ProviderName(provider).c_str()));
}

void OAuthTokenStore::TellToSignIn(MailServer server, const std::string& text) {
  Held& held = HeldFor(server);
  if (held.toldToSignIn) return;
  held.toldToSignIn = true;
  AlertOK(text);
}

std::optional<std::string> OAuthTokenStore::Renew(MailServer server, const OAuthProvider& provider) {
  std::string name = ProviderName(provider);
  std::optional<std::string> refreshToken = ReadSecret(RefreshTokenOf(server));
  if (!refreshToken || refreshToken->empty()) {
    TellToSignIn(server, FormatText(kTextOAuthNotSignedIn, name.c_str()));
    return std::nullopt;
  }
  OAuthResult result;
  {
    ProgressLine line(FormatText(kTextOAuthRenewing, name.c_str()));
    result = RenewAccessToken(provider, *refreshToken);
  }
  switch (result.outcome) {
    case OAuthOutcome::Granted:
      Keep(server, provider, result.tokens);
      return HeldFor(server).accessToken;
    case OAuthOutcome::Refused:
      // Revoked or expired: only a new sign-in helps, and the dead token
      // must not be tried again at every check.
      ForgetSecret(RefreshTokenOf(server));
      TellToSignIn(server, FormatText(kTextOAuthSignInAgain, name.c_str(), result.detail.c_str()));
      return std::nullopt;
    case OAuthOutcome::Cancelled:
      return std::nullopt;
    default:
      // The refresh token stays: the next check tries again.
      AlertOK(FailureText(result, name));
      return std::nullopt;
  }
}

std::optional<std::string> OAuthTokenStore::AccessToken(MailServer server) {
  ServerSignIn signIn = SignInOf(server);
  if (signIn.method != SignInMethod::OAuth2) return std::nullopt;
  Held& held = HeldFor(server);
  if (held.toldToSignIn) return std::nullopt;
  if (held.issuer != IssuerOf(signIn.provider)) held.accessToken.clear();
  bool fresh = !held.accessToken.empty() &&
               (!held.expiry || std::chrono::steady_clock::now() + kRenewalMargin < *held.expiry);
  if (fresh) return held.accessToken;
  held.accessToken.clear();
  return Renew(server, signIn.provider);
}

bool OAuthTokenStore::RenewAfterRefusal(MailServer server) {
  ServerSignIn signIn = SignInOf(server);
  Held& held = HeldFor(server);
  held.accessToken.clear();
  if (signIn.method != SignInMethod::OAuth2 || held.toldToSignIn) return false;
  return Renew(server, signIn.provider).has_value();
}

void InstallOAuthTokenStore(OAuthTokenStore* store) {
  installedStore = store;
  SetAccessTokenSource(store);
}

bool SignInThroughBrowser(MailServer server) { return installedStore && installedStore->SignIn(server); }
