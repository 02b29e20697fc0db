#pragma once
// The choices about secure connections and logins that each server keeps
// in VANTOR.INI, beside the settings of the Configurations section, and
// the certificates the user chose to trust. A file without these keys
// behaves as the program always did: TLS when the server offers it, plain
// text otherwise, mail left on the server until the user deletes it.
#include <string>

enum class MailServer { Pop, Smtp };

enum class TlsMode {
  // Implicit TLS on the protocol's secure port (995, 465), otherwise TLS
  // when the server offers it (STLS, STARTTLS).
  Automatic = 0,
  // TLS from the first byte, whatever the port.
  Implicit = 1,
  // TLS only when the server offers it, even on a secure port.
  Negotiated = 2,
};

struct ServerSecurity {
  TlsMode mode = TlsMode::Automatic;
  // Passwords never cross in clear: a server that offers no TLS is refused.
  bool requireTls = false;
};

// The stored choices of `server`; defaults for keys that are missing or
// hold no known value.
ServerSecurity SecurityOf(MailServer server);
// True when the file holds a Require TLS key for `server` (the dialog
// proposes the box ticked only for a file that has none yet).
bool RequireTlsStored(MailServer server);
// Writes the choices whose stored value differs. False when the file
// could not be written.
bool StoreSecurity(MailServer server, const ServerSecurity& security);

// Whether a connection on `port` starts TLS before the greeting.
bool UsesImplicitTls(TlsMode mode, MailServer server, int port);

// The user name for SMTP AUTH: the SMTPUser key, else the user part of the
// POP account ("" when neither gives one).
std::string SmtpLoginUser();
std::string StoredSmtpUser();
bool StoreSmtpUser(const std::string& user);

// Days after which a message left on the server is deleted there, counted
// from the day its id was first seen; 0 (the default) never. A stored value
// outside 0 to kLongestDeleteDelay counts as 0.
constexpr int kLongestDeleteDelay = 3650;
int DeleteAfterDays();
bool StoreDeleteAfterDays(int days);

// The SHA-256 fingerprint the user trusts for `host` and `port`, "" when none.
std::string TrustedFingerprint(const std::string& host, int port);
// Keeps `fingerprint` as the one trusted for `host` and `port`, replacing
// an earlier one. False when the host name cannot be a key of the file
// (it holds "=", ";", "[" or a control character) or the file could not
// be written.
bool TrustFingerprint(const std::string& host, int port, const std::string& fingerprint);
