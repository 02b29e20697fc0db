#include "net/sign_in.h"

#include <QUrl>

#include "app/ini_file.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr const char* kGooglePreset = "google";
constexpr const char* kMicrosoftPreset = "microsoft";
constexpr const char* kCustomPreset = "custom";

// Where a sign-in is kept: the keys of `section` named by the key formats
// with `prefix` ("POPSignIn" in the Configurations section, "SignIn" in an
// IMAP account's own).
struct SignInPlace {
  std::string section;
  std::string prefix;
};

SignInPlace PlaceOf(MailServer server) {
  return {StringResource(kSectionConfigurations),
          LoadText(server == MailServer::Pop ? kTextPopServerName : kTextSmtpServerName)};
}

std::string KeyOf(const SignInPlace& place, int keyFormat) { return FormatText(keyFormat, place.prefix.c_str()); }

std::string ReadKey(const SignInPlace& place, int keyFormat) {
  return ReadProfileString(SettingsPath(), place.section, KeyOf(place, keyFormat), "");
}

// A line break in a value would end the line and start another key of the file.
bool FitsOneLine(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

bool WriteKey(const SignInPlace& place, int keyFormat, const std::string& value) {
  if (ReadKey(place, keyFormat) == value) return true;
  std::string key = KeyOf(place, keyFormat);
  return WriteProfileString(SettingsPath(), place.section, key.c_str(), value.empty() ? nullptr : value.c_str());
}

// A custom provider is shown by the host the browser signs in at.
std::string CustomName(const OAuthProvider& provider) {
  for (const std::string& url : {provider.authorizationUrl, provider.tokenUrl}) {
    std::string host = QUrl(QString::fromStdString(url)).host().toStdString();
    if (!host.empty()) return host;
  }
  return std::string();
}

}  // namespace

std::optional<OAuthProvider> ProviderPreset(const std::string& preset) {
  OAuthProvider provider;
  provider.preset = preset;
  if (preset == kGooglePreset) {
    provider.name = Text(kTextGoogleName);
    provider.authorizationUrl = "https://accounts.google.com/o/oauth2/v2/auth";
    provider.tokenUrl = "https://oauth2.googleapis.com/token";
    // Google's one scope for POP, IMAP and SMTP.
    provider.scopes = "https://mail.google.com/";
    return provider;
  }
  if (preset == kMicrosoftPreset) {
    provider.name = Text(kTextMicrosoftName);
    provider.authorizationUrl = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
    provider.tokenUrl = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
    // offline_access is what brings a refresh token.
    provider.scopes =
        "https://outlook.office.com/POP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access";
    return provider;
  }
  return std::nullopt;
}

namespace {

ServerSignIn ReadSignIn(const SignInPlace& server) {
  ServerSignIn signIn;
  if (ReadKey(server, kTextSignInMethodKey) == "1") signIn.method = SignInMethod::OAuth2;
  // The provider stays for a server signing in with the password, so that
  // going back to OAuth 2.0 finds the registration as it was.
  OAuthProvider& provider = signIn.provider;
  std::string preset = ReadKey(server, kTextOAuthPresetKey);
  if (preset.empty() && signIn.method == SignInMethod::Password) return signIn;
  if (std::optional<OAuthProvider> known = ProviderPreset(preset)) {
    provider = *known;
  } else {
    provider.preset = kCustomPreset;
    provider.authorizationUrl = ReadKey(server, kTextOAuthAuthorizationUrlKey);
    provider.tokenUrl = ReadKey(server, kTextOAuthTokenUrlKey);
    provider.scopes = ReadKey(server, kTextOAuthScopesKey);
    provider.name = CustomName(provider);
  }
  provider.clientId = ReadKey(server, kTextOAuthClientIdKey);
  std::string sealed = ReadKey(server, kTextOAuthClientSecretKey);
  if (!sealed.empty()) provider.clientSecret = UnscramblePassword(sealed);
  return signIn;
}

bool WriteSignIn(const SignInPlace& server, const ServerSignIn& signIn) {
  const OAuthProvider& provider = signIn.provider;
  for (const std::string* value : {&provider.authorizationUrl, &provider.tokenUrl, &provider.clientId,
                                   &provider.clientSecret, &provider.scopes})
    if (!FitsOneLine(*value)) return false;
  bool oauth = signIn.method == SignInMethod::OAuth2;
  bool preset = ProviderPreset(provider.preset).has_value();
  // Nothing chosen yet: a file that never had OAuth 2.0 gets no keys of it.
  bool unset = provider.preset.empty() && provider.clientId.empty() && provider.clientSecret.empty() &&
               provider.authorizationUrl.empty() && provider.tokenUrl.empty() && provider.scopes.empty();
  bool custom = !preset && !unset;
  // The sealed form differs on every write: a secret that did not change
  // keeps the line the file has.
  std::string sealedSecret = ReadKey(server, kTextOAuthClientSecretKey);
  if (provider.clientSecret.empty()) {
    sealedSecret.clear();
  } else if (UnscramblePassword(sealedSecret) != provider.clientSecret) {
    sealedSecret = ScramblePassword(provider.clientSecret);
    if (sealedSecret.empty()) return false;
  }
  bool ok = WriteKey(server, kTextSignInMethodKey, oauth ? "1" : "");
  ok = WriteKey(server, kTextOAuthPresetKey, unset ? "" : preset ? provider.preset : kCustomPreset) && ok;
  ok = WriteKey(server, kTextOAuthAuthorizationUrlKey, custom ? provider.authorizationUrl : "") && ok;
  ok = WriteKey(server, kTextOAuthTokenUrlKey, custom ? provider.tokenUrl : "") && ok;
  ok = WriteKey(server, kTextOAuthScopesKey, custom ? provider.scopes : "") && ok;
  ok = WriteKey(server, kTextOAuthClientIdKey, provider.clientId) && ok;
  ok = WriteKey(server, kTextOAuthClientSecretKey, sealedSecret) && ok;
  return ok;
}

}  // namespace

ServerSignIn SignInOf(MailServer server) { return ReadSignIn(PlaceOf(server)); }
bool StoreSignIn(MailServer server, const ServerSignIn& signIn) { return WriteSignIn(PlaceOf(server), signIn); }

ServerSignIn SignInInSection(const std::string& section) { return ReadSignIn({section, ""}); }
bool StoreSignInInSection(const std::string& section, const ServerSignIn& signIn) {
  return WriteSignIn({section, ""}, signIn);
}

namespace {
AccessTokenSource*& InstalledSource() {
  static AccessTokenSource* source = nullptr;
  return source;
}
}  // namespace

void SetAccessTokenSource(AccessTokenSource* source) { InstalledSource() = source; }

AccessTokenSource* InstalledAccessTokenSource() { return InstalledSource(); }
