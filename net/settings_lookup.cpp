/*
 * Turns a mail address into candidate servers by trying three sources, each less certain to be
 * there than the one before, and stopping at the first that yields a server. FindMailSettings
 * drives the search, and AddressDomain gates it, since the domain it returns is built into URLs
 * and DNS names. FetchAutoconfig and LookUpSrv do the waiting and report failures as text, while
 * ReadProviderList, ReadAutoconfig and ServerFromSrv interpret the data without touching the
 * network. Whatever the source, a host name passes IsHostName and a port lies in 1 to 65535 before
 * a FoundServer is handed on. Failed steps add a line to `tried`; cancelling ends the whole search
 * at once.
 */
#include "net/settings_lookup.h"

#include <QByteArray>
#include <QDnsLookup>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "app/settings.h"
#include "net/connection.h"
#include "net/net_wait.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// The list's text, made part of the program when it is built.
#include "net/mail_providers_text.inc"

// An autoconfig file is a few kilobytes; anything much bigger is not one.
constexpr qint64 kLargestAutoconfig = 256 * 1024;

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char may hold.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece, so
// field counts stay true. The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Compares exactly, so case matters: ReadAutoconfig lowers the type first, while ReadProviderList
// passes the field as it stands and so refuses "IMAP".
std::optional<MailProtocol> ProtocolNamed(std::string_view name) {
  if (name == "imap") return MailProtocol::Imap;
  if (name == "pop" || name == "pop3") return MailProtocol::Pop;
  if (name == "smtp") return MailProtocol::Smtp;
  return std::nullopt;
}

std::optional<int> PortOf(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be the number: "993x" stops early and is refused, "70000" fails the range,
  // and a value too large for an int comes back as an error, as does an empty text.
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

// A host name as a source may give it: letters, digits, "-" and "." only.
bool IsHostName(std::string_view host) {
  // 253 is the longest a DNS name can be in text form. Doubled and trailing dots still pass here,
  // which is why AddressDomain deals with both itself.
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

// Cuts at the last "@", as AddressDomain does, so the two halves always fit together; a text
// without "@" is returned whole.
std::string LocalPart(std::string_view address) {
  size_t at = address.rfind('@');
  return std::string(at == std::string_view::npos ? address : address.substr(0, at));
}

std::string FillPlaceholders(std::string text, std::string_view address) {
  const std::pair<std::string, std::string> fills[] = {
      {"%EMAILADDRESS%", std::string(address)},
      {"%EMAILLOCALPART%", LocalPart(address)},
      {"%EMAILDOMAIN%", AddressDomain(address)},
  };
  for (const auto& [placeholder, value] : fills)
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
      text.replace(at, placeholder.size(), value);
  return text;
}

// Fills the first "%s" with `where` and the next with `outcome`; a format that lacks one simply
// leaves that part out.
std::string Tried(int format, const std::string& where, const std::string& outcome) {
  std::string line = std::string(StringResource(format));
  size_t at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, where);
  at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, outcome);
  return line;
}

// GET of `url` over HTTPS, waiting as for the network: 1 with `body`, 0 when
// it gave nothing usable (`outcome` says why), kNetCancelled.
int FetchAutoconfig(QNetworkAccessManager& manager, const QUrl& url, QByteArray& body, std::string& outcome) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // A longer chain of redirects ends as a network error and is reported through the error branch
  // below.
  request.setMaximumRedirectsAllowed(3);
  // The caller owns the reply that get() returns, so the unique_ptr frees it on every return path.
  // `manager` must outlive it, which holds because FindMailSettings keeps the manager for the
  // whole search.
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  bool tooBig = false;
  // Stops a large download while it is running rather than after it has filled memory. The flag is
  // set before abort(), because aborting finishes the reply and ends the wait below, where the
  // flag tells this case from other errors.
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 received, qint64) {
    if (received > kLargestAutoconfig && !tooBig) {
      tooBig = true;
      reply->abort();
    }
  });
  // A fresh timer for this request, so time spent on an earlier address does not shorten this one.
  int waited = NetWaitUntil([&] { return reply->isFinished(); }, NetTimerStart());
  if (waited != kWaitReady) {
    reply->abort();
    if (waited == kWaitCancelled) return kNetCancelled;
    outcome = std::string(StringResource(kTextLookupTimedOut));
    return 0;
  }
  // Must come before the error test: an aborted reply also carries an error, whose "cancelled"
  // text would hide the real reason.
  if (tooBig) {
    outcome = std::string(StringResource(kTextLookupTooLarge));
    return 0;
  }
  // HTTP failures such as 404 arrive here too, since Qt reports them as reply errors.
  if (reply->error() != QNetworkReply::NoError) {
    outcome = reply->errorString().toStdString();
    return 0;
  }
  // A redirect that left HTTPS is refused by the policy above; this checks the end.
  if (reply->url().scheme() != QLatin1String("https")) {
    outcome = std::string(StringResource(kTextLookupNotSecure));
    return 0;
  }
  body = reply->readAll();
  return 1;
}

// SRV records of `name`, waiting as for the network: 1 (possibly none), kNetCancelled.
int LookUpSrv(const std::string& name, std::vector<SrvRecord>& records, std::string& outcome) {
  // Every failure but cancelling returns 1 with `records` untouched and the reason in `outcome`,
  // so the caller treats a failed query like an empty answer and moves on to the next service.
  QDnsLookup lookup(QDnsLookup::SRV, QString::fromStdString(name));
  std::string nameserver = Text(kSettingLookupNameserver);
  if (!nameserver.empty()) {
    QHostAddress address(QString::fromStdString(nameserver));
    // QHostAddress does not resolve names, so a setting that is not a numeric address is null
    // here, and the query is given up rather than sent to the system's own name server.
    if (address.isNull()) {
      outcome = std::string(StringResource(kTextLookupBadNameserver));
      return 1;
    }
    lookup.setNameserver(address);
  }
  // The name server has to be set before this call, which starts the query; the wait below lets it
  // finish.
  lookup.lookup();
  int waited = NetWaitUntil([&] { return lookup.isFinished(); }, NetTimerStart());
  if (waited != kWaitReady) {
    lookup.abort();
    if (waited == kWaitCancelled) return kNetCancelled;
    outcome = std::string(StringResource(kTextLookupTimedOut));
    return 1;
  }
  if (lookup.error() != QDnsLookup::NoError) {
    outcome = lookup.errorString().toStdString();
    return 1;
  }
  for (const QDnsServiceRecord& record : lookup.serviceRecords())
    records.push_back({record.target().toStdString(), record.port(), record.priority(), record.weight()});
  return 1;
}

}  // namespace

// The pointer leads into `servers` and is no longer valid once that vector changes. The order of
// the vector decides which server counts as best.
const FoundServer* FoundSettings::First(MailProtocol protocol) const {
  for (const FoundServer& server : servers)
    if (server.protocol == protocol) return &server;
  return nullptr;
}

std::string AddressDomain(std::string_view address) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos) return "";
  std::string domain = Lower(address.substr(at + 1));
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  if (domain.find('.') == std::string::npos || domain.find("..") != std::string::npos || !IsHostName(domain))
    return "";
  return domain;
}

// Expects an address whose domain AddressDomain accepts, which FindMailSettings checks first;
// otherwise the default hosts would be built around an empty name. The domain can be joined in as
// text because its characters are restricted; the address is not, so it goes through QUrlQuery.
std::vector<std::string> AutoconfigUrls(std::string_view address) {
  std::string domain = AddressDomain(address);
  std::string base = Text(kSettingAutoconfigBase);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("emailaddress"), QString::fromStdString(std::string(address)));
  std::vector<std::string> bases;
  // Only HTTPS: a settings file from anywhere else could send the password elsewhere.
  if (!base.empty() && base.rfind("https://", 0) != 0) base.clear();
  if (!base.empty()) {
    // With or without a final slash the setting gives the same addresses: a base ending in "/ac"
    // leads to "/ac/mail/config-v1.1.xml".
    if (base.back() != '/') base += '/';
    bases = {base + "mail/config-v1.1.xml", base + ".well-known/autoconfig/mail/config-v1.1.xml"};
  } else {
    bases = {"https://autoconfig." + domain + "/mail/config-v1.1.xml",
             "https://" + domain + "/.well-known/autoconfig/mail/config-v1.1.xml"};
  }
  std::vector<std::string> urls;
  for (const std::string& url : bases) {
    QUrl parsed(QString::fromStdString(url));
    parsed.setQuery(query);
    urls.push_back(parsed.toString(QUrl::FullyEncoded).toStdString());
  }
  return urls;
}

std::string ProviderListText() { return kMailProvidersText; }

std::vector<ProviderRow> ReadProviderList(std::string_view text, std::string* error) {
  std::vector<ProviderRow> rows;
  int lineNumber = 0;
  for (std::string_view line : Split(text, '\n')) {
    // Counted before comments and blank lines are skipped, so the number in an error matches the
    // line in the text.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields = Split(line, '\t');
    ProviderRow row;
    // The size is tested before a field is read. With any other count both values are empty, and
    // the && below stops before it reaches fields[2].
    std::optional<MailProtocol> protocol = fields.size() == 6 ? ProtocolNamed(fields[1]) : std::nullopt;
    std::optional<int> port = fields.size() == 6 ? PortOf(fields[3]) : std::nullopt;
    bool good = protocol && port && IsHostName(fields[2]);
    if (good) {
      // Nothing is trimmed, so a space after a comma, or a comma at the end that leaves an empty
      // piece, makes the whole row bad.
      for (std::string_view domain : Split(fields[0], ','))
        if (IsHostName(domain)) row.domains.push_back(Lower(domain));
        else good = false;
      row.server.protocol = *protocol;
      row.server.host = std::string(fields[2]);
      row.server.port = *port;
      if (fields[4] == "implicit") row.server.tlsMode = TlsMode::Implicit;
      else if (fields[4] == "starttls") row.server.tlsMode = TlsMode::Negotiated;
      else good = false;
      // The field is stored as the preset name, so it has to match the names ProviderPreset in
      // net/sign_in.cpp knows.
      if (fields[5] == "google" || fields[5] == "microsoft") {
        row.server.signIn = SignInMethod::OAuth2;
        row.server.oauthPreset = std::string(fields[5]);
      } else if (fields[5] != "password") {
        good = false;
      }
    }
    // Reading ends here instead of skipping the row, so the rows after it are lost as well;
    // ProviderListLookup passes no `error` and just sees a shorter list.
    if (!good) {
      if (error) *error = "line " + std::to_string(lineNumber) + ": " + std::string(line.substr(0, 80));
      return rows;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<FoundSettings> ProviderListLookup(std::string_view address) {
  std::string domain = AddressDomain(address);
  if (domain.empty()) return std::nullopt;
  FoundSettings found;
  for (const ProviderRow& row : ReadProviderList(kMailProvidersText)) {
    // The match is exact: a row for "example.org" does not serve "mail.example.org". A domain
    // usually needs several rows, one for each protocol, and their order in the list becomes the
    // order of preference.
    if (std::find(row.domains.begin(), row.domains.end(), domain) == row.domains.end()) continue;
    FoundServer server = row.server;
    server.user = std::string(address);
    found.servers.push_back(std::move(server));
  }
  if (found.servers.empty()) return std::nullopt;
  found.source = std::string(StringResource(kTextLookupProviderList));
  return found;
}

std::vector<FoundServer> ReadAutoconfig(std::string_view xml, std::string_view address) {
  std::vector<FoundServer> servers;
  // The QByteArray copies the text, so the reader does not depend on the caller's buffer.
  QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
  std::optional<FoundServer> server;  // the server element being read, when the program can use it
  bool usable = false;
  QString hostname, port, socketType, authentication, username;
  QString* field = nullptr;
  while (!reader.atEnd()) {
    QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QStringView name = reader.name();
      if (name == QLatin1String("incomingServer") || name == QLatin1String("outgoingServer")) {
        std::string type = Lower(reader.attributes().value(QLatin1String("type")).toString().toStdString());
        std::optional<MailProtocol> protocol = ProtocolNamed(type);
        bool outgoing = name == QLatin1String("outgoingServer");
        // The element and the type must agree: smtp inside incomingServer, or imap inside
        // outgoingServer, is not usable.
        usable = protocol && (outgoing == (*protocol == MailProtocol::Smtp));
        // Set even for an unusable server, because a filled `server` also means "inside a server
        // element"; `usable` alone decides at the end tag whether it is kept.
        server = FoundServer{};
        if (usable) server->protocol = *protocol;
        hostname.clear(), port.clear(), socketType.clear(), authentication.clear(), username.clear();
      } else if (server) {
        // Chooses where the text that follows is collected, which may arrive in several pieces.
        // The first authentication with text wins: OAuth2 followed by password-cleartext stays
        // OAuth2. Unknown elements get nullptr, so their text is dropped.
        field = name == QLatin1String("hostname")         ? &hostname
                : name == QLatin1String("port")           ? &port
                : name == QLatin1String("socketType")     ? &socketType
                : name == QLatin1String("username")       ? &username
                : name == QLatin1String("authentication") && authentication.isEmpty() ? &authentication
                                                                                      : nullptr;
      }
    } else if (token == QXmlStreamReader::Characters && field) {
      *field += reader.text();
    } else if (token == QXmlStreamReader::EndElement) {
      // Without this the white space between elements would be appended to the last value read.
      field = nullptr;
      const QStringView name = reader.name();
      if (!server || (name != QLatin1String("incomingServer") && name != QLatin1String("outgoingServer"))) continue;
      std::string host = Lower(FillPlaceholders(hostname.trimmed().toStdString(), address));
      std::optional<int> portNumber = PortOf(port.trimmed().toStdString());
      std::string socket = Lower(socketType.trimmed().toStdString());
      std::string auth = Lower(authentication.trimmed().toStdString());
      // A missing or unknown socket type makes the server unusable, so TLS is never guessed. With
      // "plain" the mode stays Automatic and `secured` records that the source offers no TLS.
      if (socket == "ssl" || socket == "tls") server->tlsMode = TlsMode::Implicit;
      else if (socket == "starttls") server->tlsMode = TlsMode::Negotiated;
      else if (socket == "plain") server->secured = false;
      else usable = false;
      // A missing authentication counts as a password, which is the default of `signIn`.
      if (auth == "oauth2") server->signIn = SignInMethod::OAuth2;
      else if (auth != "password-cleartext" && auth != "password-encrypted" && auth != "plain" && !auth.empty())
        usable = false;
      if (usable && portNumber && IsHostName(host)) {
        server->host = host;
        server->port = *portNumber;
        server->user = FillPlaceholders(username.trimmed().toStdString(), address);
        if (server->user.empty()) server->user = std::string(address);
        servers.push_back(*server);
      }
      server.reset();
    }
  }
  // An error anywhere discards the servers read before it too, so a file cut off halfway gives
  // nothing rather than part of its list.
  if (reader.hasError()) return {};
  // Servers in clear come last, whatever order the file gave.
  std::stable_partition(servers.begin(), servers.end(), [](const FoundServer& s) { return s.secured; });
  return servers;
}

std::optional<FoundServer> ServerFromSrv(MailProtocol protocol, bool implicitTls, std::vector<SrvRecord> records,
                                         std::string_view address) {
  if (records.empty()) return std::nullopt;
  // `records` is a copy, so sorting leaves the caller's order alone. Of priority 10 weight 5,
  // priority 10 weight 20 and priority 20 weight 90, the second comes first.
  std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
  });
  std::string target = Lower(records.front().target);
  while (!target.empty() && target.back() == '.') target.pop_back();
  // A target of "." is empty once its dots are stripped and ends here. Just the first record is
  // considered: if it cannot be used, the later ones are not tried.
  if (target.empty() || !IsHostName(target) || records.front().port < 1 || records.front().port > 65535)
    return std::nullopt;
  FoundServer server;
  server.protocol = protocol;
  server.host = target;
  server.port = records.front().port;
  server.tlsMode = implicitTls ? TlsMode::Implicit : TlsMode::Negotiated;
  server.user = std::string(address);
  return server;
}

int FindMailSettings(std::string_view address, FoundSettings& found) {
  found = FoundSettings{};
  std::string domain = AddressDomain(address);
  if (domain.empty()) {
    found.tried.push_back(std::string(StringResource(kTextLookupNoDomain)));
    return 0;
  }
  if (std::optional<FoundSettings> listed = ProviderListLookup(address)) {
    found = std::move(*listed);
    return 1;
  }
  found.tried.push_back(Tried(kTextLookupTriedFormat, std::string(StringResource(kTextLookupProviderList)),
                              std::string(StringResource(kTextLookupNothing))));

  // Declared outside the loop so that both requests share it and it outlives their replies.
  QNetworkAccessManager manager;
  for (const std::string& url : AutoconfigUrls(address)) {
    QByteArray body;
    std::string outcome;
    int fetched = FetchAutoconfig(manager, QUrl(QString::fromStdString(url)), body, outcome);
    if (fetched == kNetCancelled) return kNetCancelled;
    // The query holds the user's address, so it is removed from what the dialog shows.
    std::string shown = QUrl(QString::fromStdString(url)).toString(QUrl::RemoveQuery).toStdString();
    if (fetched == 1) {
      // A file that arrives but holds no usable server counts as nothing found, and the search
      // goes on to the next address.
      std::vector<FoundServer> servers = ReadAutoconfig(std::string_view(body.constData(), body.size()), address);
      if (!servers.empty()) {
        found.servers = std::move(servers);
        found.source = shown;
        return 1;
      }
      outcome = std::string(StringResource(kTextLookupNothing));
    }
    found.tried.push_back(Tried(kTextLookupTriedFormat, shown, outcome));
  }

  struct Service {
    const char* prefix;
    MailProtocol protocol;
    bool implicitTls;
  };
  // Implicit TLS first for each protocol (RFC 8314).
  const Service services[] = {
      {"_imaps._tcp.", MailProtocol::Imap, true},        {"_imap._tcp.", MailProtocol::Imap, false},
      {"_pop3s._tcp.", MailProtocol::Pop, true},         {"_pop3._tcp.", MailProtocol::Pop, false},
      {"_submissions._tcp.", MailProtocol::Smtp, true},  {"_submission._tcp.", MailProtocol::Smtp, false},
  };
  std::vector<std::string> names;
  for (const Service& service : services) {
    // Relies on each secure service standing just before its plain one in the table: once _imaps
    // gives a server, _imap is neither asked nor listed in `tried`.
    if (found.First(service.protocol)) continue;  // the secure record already gave one
    std::string name = service.prefix + domain;
    std::vector<SrvRecord> records;
    std::string outcome;
    // On cancelling, `found` may already hold servers from earlier services but no source, so
    // callers must go by the return value.
    if (LookUpSrv(name, records, outcome) == kNetCancelled) return kNetCancelled;
    if (std::optional<FoundServer> server = ServerFromSrv(service.protocol, service.implicitTls, records, address)) {
      found.servers.push_back(std::move(*server));
      names.push_back(name);
    } else {
      // An empty `outcome` means the query itself worked but gave no record that could be used.
      found.tried.push_back(
          Tried(kTextLookupTriedFormat, name, outcome.empty() ? std::string(StringResource(kTextLookupNothing)) : outcome));
    }
  }
  if (found.servers.empty()) return 0;
  // Gives, for example, "_imaps._tcp.example.org, _submissions._tcp.example.org".
  for (size_t i = 0; i < names.size(); ++i) found.source += (i ? ", " : "") + names[i];
  return 1;
}
