/*
 * Reads and writes the per-server connection settings in the settings file: TLS mode, required
 * TLS, SMTP user, delete delay and trusted certificate fingerprints. Values are kept as text and
 * checked on each read, so a damaged entry falls back to a default. The storing functions for
 * settings compare with what is there first and skip a write that would change nothing.
 */
#include "net/server_security.h"

#include <strings.h>

#include <charconv>

#include "app/ini_file.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// Used only when no TLS mode is set and the port has to decide.
constexpr int kImplicitPopPort = 995;
constexpr int kImplicitSmtpPort = 465;

// Ids of the key names, not the values stored under them.
struct ServerKeys {
  int mode;
  int requireTls;
};

ServerKeys KeysOf(MailServer server) {
  return server == MailServer::Pop ? ServerKeys{kTextPopTlsModeKey, kTextPopRequireTlsKey}
                                   : ServerKeys{kTextSmtpTlsModeKey, kTextSmtpRequireTlsKey};
}

std::string Section() { return StringResource(kSectionConfigurations); }

std::string ReadKey(int keyId) { return ReadProfileString(SettingsPath(), Section(), Text(keyId), ""); }

bool WriteKey(int keyId, const std::string& value) {
  // A missing key reads as "", so storing "" where there is none succeeds without touching the
  // file.
  if (ReadKey(keyId) == value) return true;
  return WriteProfileString(SettingsPath(), Section(), Text(keyId).c_str(), value.c_str());
}

// A whole number, or `fallback` for anything else.
int NumberOr(const std::string& text, int fallback) {
  int number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "12" gives 12, while "12x", " 12", "" and a number too big for
  // int give the fallback.
  return error == std::errc() && end == text.data() + text.size() ? number : fallback;
}

// The key of a server in the trusted certificates' section: the port first,
// so that no host text can make the line a section or a comment.
std::string TrustKey(const std::string& host, int port) {
  for (unsigned char c : host) {
    if (c < 0x21 || c == 0x7f || c == '=' || c == ';' || c == '[') return "";
  }
  std::string lower = host;
  // Lower case lets one entry serve every spelling: "Mail.Example.org" on 995 becomes
  // "995/mail.example.org".
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return std::to_string(port) + "/" + lower;
}

}  // namespace

ServerSecurity SecurityOf(MailServer server) {
  ServerKeys keys = KeysOf(server);
  ServerSecurity security;
  int mode = NumberOr(ReadKey(keys.mode), 0);
  // Any other number leaves the mode at the default of ServerSecurity.
  if (mode == static_cast<int>(TlsMode::Implicit) || mode == static_cast<int>(TlsMode::Negotiated))
    security.mode = static_cast<TlsMode>(mode);
  security.requireTls = NumberOr(ReadKey(keys.requireTls), 0) != 0;
  return security;
}

// Tells a stored "0" from no entry at all, which SecurityOf reads alike.
bool RequireTlsStored(MailServer server) { return !ReadKey(KeysOf(server).requireTls).empty(); }

bool StoreSecurity(MailServer server, const ServerSecurity& security) {
  ServerKeys keys = KeysOf(server);
  // Only fields that differ are written. Storing requireTls as false where no key exists adds
  // none, so RequireTlsStored stays false. The second write is tried even when the first failed.
  ServerSecurity stored = SecurityOf(server);
  bool ok = true;
  if (stored.mode != security.mode) ok = WriteKey(keys.mode, std::to_string(static_cast<int>(security.mode)));
  if (stored.requireTls != security.requireTls)
    ok = WriteKey(keys.requireTls, security.requireTls ? "1" : "0") && ok;
  return ok;
}

bool UsesImplicitTls(TlsMode mode, MailServer server, int port) {
  if (mode == TlsMode::Implicit) return true;
  if (mode == TlsMode::Negotiated) return false;
  // For POP, 995 gives true and 110 false; 995 for SMTP is false too.
  return port == (server == MailServer::Pop ? kImplicitPopPort : kImplicitSmtpPort);
}

std::string StoredSmtpUser() { return ReadKey(kTextSmtpUserKey); }

bool StoreSmtpUser(const std::string& user) { return WriteKey(kTextSmtpUserKey, user); }

std::string SmtpLoginUser() {
  std::string user = StoredSmtpUser();
  if (!user.empty()) return user;
  std::string account = Text(kSettingPopAccount);
  size_t at = account.rfind('@');
  return at == std::string::npos ? "" : account.substr(0, at);
}

int DeleteAfterDays() {
  int days = NumberOr(ReadKey(kTextDeleteAfterDaysKey), 0);
  return days > 0 && days <= kLongestDeleteDelay ? days : 0;
}

bool StoreDeleteAfterDays(int days) {
  // Compares with the checked value: an unreadable entry already counts as 0, so storing 0 leaves
  // it in place.
  if (days == DeleteAfterDays()) return true;
  return WriteKey(kTextDeleteAfterDaysKey, std::to_string(days));
}

std::string TrustedFingerprint(const std::string& host, int port) {
  std::string key = TrustKey(host, port);
  // "" means either no entry or a host that TrustKey turns down.
  if (key.empty()) return "";
  return ReadProfileString(SettingsPath(), Text(kTextTrustedCertificatesSection), key, "");
}

bool TrustFingerprint(const std::string& host, int port, const std::string& fingerprint) {
  std::string key = TrustKey(host, port);
  if (key.empty()) return false;
  return WriteProfileString(SettingsPath(), Text(kTextTrustedCertificatesSection), key.c_str(), fingerprint.c_str());
}
