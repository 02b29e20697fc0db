#pragma once
// Finding an account's servers from its e-mail address, as the user would
// otherwise look them up in the provider's help pages: first in the list of
// the largest providers that ships with the program, then in the provider's
// autoconfig file over HTTPS (at autoconfig.<domain>, then at
// <domain>/.well-known), then in the DNS SRV records of RFC 6186 and RFC
// 8314. Nothing found is stored: the Configuration dialog shows it and the
// user chooses.
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "net/server_security.h"
#include "net/sign_in.h"

enum class MailProtocol { Imap, Pop, Smtp };

struct FoundServer {
  MailProtocol protocol = MailProtocol::Imap;
  std::string host;
  int port = 0;
  TlsMode tlsMode = TlsMode::Automatic;
  // TLS from the first byte or by STARTTLS: false only for a server the
  // source offers in clear alone.
  bool secured = true;
  SignInMethod signIn = SignInMethod::Password;
  std::string oauthPreset;  // "google", "microsoft" or "" with OAuth2
  std::string user;         // the login, the address's place-holders filled in
};

struct FoundSettings {
  std::vector<FoundServer> servers;  // best first within each protocol
  // Where they came from, for the dialog: the list of providers, the
  // autoconfig address, or the SRV names; "" when nothing was found.
  std::string source;
  // Every place asked, in order, with what it gave ("nothing", the error).
  std::vector<std::string> tried;
  // The first server of `protocol`, null when none was found.
  const FoundServer* First(MailProtocol protocol) const;
};

// The part after the last "@", lower case, without a trailing dot; "" when
// the address has none, or when it cannot be a host name (a domain is
// letters, digits, "-" and "." only: nothing else may steer a URL or a DNS
// name built from it).
std::string AddressDomain(std::string_view address);

// The servers the shipped list of providers gives for `address`
// (matched by its domain); nullopt when the list has no such domain.
std::optional<FoundSettings> ProviderListLookup(std::string_view address);
// The shipped list's text (tests check every row).
std::string ProviderListText();
// Reads the list: rows of tab-separated domains (comma-separated), protocol
// (imap, pop, smtp), host, port, TLS (implicit, starttls), sign-in
// (password, google, microsoft); "#" lines and blank lines skipped. A row
// that does not read is an error: `error` names its line (for the test of
// the shipped list) and the result holds the rows read before it.
struct ProviderRow {
  std::vector<std::string> domains;
  FoundServer server;
};
std::vector<ProviderRow> ReadProviderList(std::string_view text, std::string* error = nullptr);

// A config-v1.1.xml file (the autoconfig format) read into servers for
// `address`: its incoming imap and pop3 servers and outgoing smtp ones,
// %EMAILADDRESS%, %EMAILLOCALPART% and %EMAILDOMAIN% filled in. Servers
// the program cannot use (another protocol, an unknown socket type or
// authentication) are left out; a file that is not such XML gives none.
std::vector<FoundServer> ReadAutoconfig(std::string_view xml, std::string_view address);

// The two places an autoconfig file is asked for (the AutoconfigBase
// setting's when it is an https URL), the address in the query.
std::vector<std::string> AutoconfigUrls(std::string_view address);

// One SRV answer: the record's target "." means the service is not offered.
struct SrvRecord {
  std::string target;
  int port = 0;
  int priority = 0;
  int weight = 0;
};
// The server a service's SRV records give (lowest priority, then highest
// weight), nullopt when there are none or the first says ".". `implicitTls`
// is the service's kind (_imaps, _pop3s, _submissions).
std::optional<FoundServer> ServerFromSrv(MailProtocol protocol, bool implicitTls, std::vector<SrvRecord> records,
                                         std::string_view address);

// The whole search for `address`, waiting as for a network operation
// (Escape cancels, the NetworkTimeout setting limits each step): the list,
// then autoconfig over HTTPS only, then SRV. 1 with `found` filled (some
// servers); 0 when nothing was found (`found.tried` says what was asked);
// kNetCancelled when the user cancelled. Nothing is told: the dialog shows
// the result. The AutoconfigBase setting, when set, is an https URL that
// replaces both autoconfig hosts (for tests and for a site's own server);
// the LookupNameserver setting, when set, is the address the SRV queries go to.
int FindMailSettings(std::string_view address, FoundSettings& found);
