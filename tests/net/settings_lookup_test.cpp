// Finding an account's servers from its address: the shipped list of
// providers, autoconfig files from an HTTPS server of the test's own on
// 127.0.0.1 (the AutoconfigBase setting points there), and SRV answers.
#include "net/settings_lookup.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <filesystem>
#include <fstream>
#include <set>

#include "net/connection.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/test_certificates.h"

namespace {

namespace fs = std::filesystem;

// Creates the folders first, since ofstream does not. The temporary stream is closed at the end of
// its statement, so the file is complete before the test asks the server for it.
void WriteServedFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Six servers, chosen so that each rule of ReadAutoconfig has something to work on: an "exchange"
// type and an outgoing "imap" that must be dropped, a POP server in clear that stands before the
// one with SSL, two authentications for one server, and placeholders in user names and in a host
// name.
const char kExampleConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<clientConfig version="1.1">
  <emailProvider id="example.org">
    <domain>example.org</domain>
    <incomingServer type="exchange">
      <hostname>mail.example.org</hostname><port>443</port><socketType>SSL</socketType>
      <authentication>password-cleartext</authentication><username>%EMAILADDRESS%</username>
    </incomingServer>
    <incomingServer type="pop3">
      <hostname>pop.example.org</hostname><port>110</port><socketType>plain</socketType>
      <authentication>password-cleartext</authentication><username>%EMAILLOCALPART%</username>
    </incomingServer>
    <incomingServer type="imap">
      <hostname>imap.%EMAILDOMAIN%</hostname><port>993</port><socketType>SSL</socketType>
      <authentication>OAuth2</authentication><authentication>password-cleartext</authentication>
      <username>%EMAILADDRESS%</username>
    </incomingServer>
    <incomingServer type="pop3">
      <hostname>pop.example.org</hostname><port>995</port><socketType>SSL</socketType>
      <authentication>password-encrypted</authentication><username>%EMAILLOCALPART%</username>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.example.org</hostname><port>587</port><socketType>STARTTLS</socketType>
      <authentication>password-cleartext</authentication><username>%EMAILADDRESS%</username>
    </outgoingServer>
    <outgoingServer type="imap">
      <hostname>wrong.example.org</hostname><port>25</port><socketType>plain</socketType>
    </outgoingServer>
  </emailProvider>
</clientConfig>)";

std::string Describe(const FoundServer& server) {
  // Indexed by the number of the MailProtocol value, so the order here must match the enum. A new
  // protocol needs an entry, or the index runs past the end.
  const char* protocols[] = {"imap", "pop", "smtp"};
  return std::string(protocols[static_cast<int>(server.protocol)]) + " " + server.host + ":" +
         std::to_string(server.port) + (server.secured ? "" : " clear") +
         (server.tlsMode == TlsMode::Implicit ? " implicit" : server.tlsMode == TlsMode::Negotiated ? " starttls" : "") +
         (server.signIn == SignInMethod::OAuth2 ? " oauth:" + server.oauthPreset : "") + " " + server.user;
}

// Keeps the order of the servers, so comparing the result also checks which one is preferred.
std::vector<std::string> Described(const std::vector<FoundServer>& servers) {
  std::vector<std::string> lines;
  for (const FoundServer& server : servers) lines.push_back(Describe(server));
  return lines;
}

// Tests the shipped list as data: a bad row added to it fails here, with the host or domain named
// in the message.
TEST(ProviderListTest, EveryShippedRowReadsAndEveryProviderCanReceiveAndSend) {
  std::string error;
  std::vector<ProviderRow> rows = ReadProviderList(ProviderListText(), &error);
  EXPECT_EQ(error, "");
  // Without this, an empty or badly shortened list would pass, since the loops below would have
  // nothing to check.
  ASSERT_GT(rows.size(), 40u);
  std::map<std::string, std::set<MailProtocol>> protocols;
  for (const ProviderRow& row : rows) {
    // Each shipped row must state how TLS starts and not leave it to a guess from the port.
    EXPECT_NE(row.server.tlsMode, TlsMode::Automatic) << row.server.host;
    // A row describes one server for several domains, and a domain gets its servers from several
    // rows. The set collects the protocols of each domain over all rows.
    for (const std::string& domain : row.domains) protocols[domain].insert(row.server.protocol);
  }
  for (const auto& [domain, offered] : protocols) {
    EXPECT_TRUE(offered.count(MailProtocol::Smtp)) << domain;
    // Either IMAP or POP is enough for receiving; SMTP, checked above, is needed in any case.
    EXPECT_TRUE(offered.count(MailProtocol::Imap) || offered.count(MailProtocol::Pop)) << domain;
  }
}

TEST(ProviderListTest, AddressesFindTheirProvidersServers) {
  struct Case {
    const char* address;
    std::vector<std::string> servers;  // empty: not in the list
  };
  const Case cases[] = {
      {"Ann.Smith@GMail.com", {"imap imap.gmail.com:993 implicit oauth:google Ann.Smith@GMail.com",
                              "pop pop.gmail.com:995 implicit oauth:google Ann.Smith@GMail.com",
                              "smtp smtp.gmail.com:465 implicit oauth:google Ann.Smith@GMail.com"}},
      {"bo@hotmail.com.", {"imap outlook.office365.com:993 implicit oauth:microsoft bo@hotmail.com.",
                           "pop outlook.office365.com:995 implicit oauth:microsoft bo@hotmail.com.",
                           "smtp smtp.office365.com:587 starttls oauth:microsoft bo@hotmail.com."}},
      {"c@me.com", {"imap imap.mail.me.com:993 implicit c@me.com", "smtp smtp.mail.me.com:587 starttls c@me.com"}},
      {"d@example.org", {}},
      {"no-domain", {}},
      {"e@gmail.com/../x", {}},
      {"f@mail.gmail.com", {}},  // a subdomain is another domain
  };
  for (const Case& c : cases) {
    std::optional<FoundSettings> found = ProviderListLookup(c.address);
    // Rows without servers end here, because found is then empty and must not be dereferenced
    // below.
    if (c.servers.empty()) {
      EXPECT_FALSE(found) << c.address;
      continue;
    }
    ASSERT_TRUE(found) << c.address;
    EXPECT_EQ(Described(found->servers), c.servers) << c.address;
  }
}

TEST(ProviderListTest, ABrokenRowIsNamed) {
  std::string error;
  std::vector<ProviderRow> rows =
      ReadProviderList("# comment\na.org\timap\timap.a.org\t993\timplicit\tpassword\n\n"
                       "b.org\timap\timap.b.org\t99999\timplicit\tpassword\n",
                       &error);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(error, "line 4: b.org\timap\timap.b.org\t99999\timplicit\tpassword");
}

TEST(AutoconfigFileTest, UsableServersComeOutWithTheAddressFilledInAndClearOnesLast) {
  EXPECT_EQ(Described(ReadAutoconfig(kExampleConfig, "ann@example.org")),
            (std::vector<std::string>{"imap imap.example.org:993 implicit oauth: ann@example.org",
                                      "pop pop.example.org:995 implicit ann",
                                      "smtp smtp.example.org:587 starttls ann@example.org",
                                      "pop pop.example.org:110 clear ann"}));
}

TEST(AutoconfigFileTest, FilesThatCannotBeUsedGiveNothing) {
  // The last file nests its entities tenfold: a has 10 letters, b 100, c 1,000, d 10,000 and e
  // 100,000. The host name uses e ten times and would grow to 1,000,000 letters. The file cut
  // short already holds a host name, yet must give no server either.
  const char* files[] = {
      "",
      "not xml at all",
      "<clientConfig><emailProvider><incomingServer type=\"imap\"><hostname>x.org</hostname>",  // cut short
      // A host that would steer somewhere else, a port out of range.
      "<clientConfig><incomingServer type=\"imap\"><hostname>x.org/evil</hostname><port>993</port>"
      "<socketType>SSL</socketType></incomingServer><incomingServer type=\"imap\"><hostname>x.org</hostname>"
      "<port>0</port><socketType>SSL</socketType></incomingServer></clientConfig>",
      "<!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><clientConfig><incomingServer type=\"imap\">"
      "<hostname>&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;</hostname></incomingServer></clientConfig>",
  };
  for (const char* file : files) EXPECT_TRUE(ReadAutoconfig(file, "a@x.org").empty()) << file;
}

// Records are target, port, priority and weight. The lowest priority wins, then the highest
// weight: b has priority 20 and drops out, a and c share 10, and c wins with weight 50 against 5.
// The port comes from the winning record (994), and the dot that ends the target is removed. A
// target of "." means that the service is not offered.
TEST(SrvAnswerTest, TheBestRecordGivesTheServer) {
  struct Case {
    std::vector<SrvRecord> records;
    bool implicitTls;
    std::string server;  // "" none
  };
  const Case cases[] = {
      {{{"b.example.org.", 993, 20, 0}, {"a.example.org.", 993, 10, 5}, {"c.example.org.", 994, 10, 50}},
       true,
       "imap c.example.org:994 implicit ann@example.org"},
      {{{"mail.example.org", 143, 0, 0}}, false, "imap mail.example.org:143 starttls ann@example.org"},
      {{{".", 0, 0, 0}}, true, ""},  // not offered
      {{}, true, ""},
      {{{"bad host.example.org", 993, 0, 0}}, true, ""},
  };
  for (const Case& c : cases) {
    // An SRV record does not say how TLS starts, so the caller passes it in: true gives
    // "implicit", false gives "starttls".
    std::optional<FoundServer> server = ServerFromSrv(MailProtocol::Imap, c.implicitTls, c.records, "ann@example.org");
    EXPECT_EQ(server ? Describe(*server) : "", c.server);
  }
}

TEST_F(NetTest, AutoconfigIsAskedOnlyOverHttps) {
  const std::string query = "?emailaddress=ann@example.org";
  // The order matters, because the lookup asks the places one after the other: first the
  // provider's autoconfig host, then the well-known path on the domain itself.
  EXPECT_EQ(AutoconfigUrls("ann@example.org"),
            (std::vector<std::string>{"https://autoconfig.example.org/mail/config-v1.1.xml" + query,
                                      "https://example.org/.well-known/autoconfig/mail/config-v1.1.xml" + query}));
  // This base has no slash at its end and the one in the fixture below has; both must join to the
  // path with exactly one.
  SetSettingText(kSettingAutoconfigBase, "https://127.0.0.1:8443/base");
  EXPECT_EQ(AutoconfigUrls("ann@example.org")[1],
            "https://127.0.0.1:8443/base/.well-known/autoconfig/mail/config-v1.1.xml" + query);
  // A base in clear is not used: the provider's own places are asked.
  SetSettingText(kSettingAutoconfigBase, "http://127.0.0.1:8080/");
  EXPECT_EQ(AutoconfigUrls("ann@example.org")[0], "https://autoconfig.example.org/mail/config-v1.1.xml" + query);
}

// The lookup over the network, against the test's HTTPS server.
class SettingsLookupTest : public NetTest {
 protected:
  // The order is fixed by what each step needs: the certificates come before the server that uses
  // them, the CA is trusted before a request is made, and the port is known only once the server
  // has printed it. The base setting can therefore be written only near the end.
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(certificates_.Make());
    TestCertificates::Server server = certificates_.MakeServer("autoconfig", "IP:127.0.0.1,DNS:localhost");
    ASSERT_FALSE(server.certFile.empty());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Qt's default TLS configuration is shared by the whole process. The copy is taken before the
    // test's CA is added, so TearDown can put it back and later tests do not go on trusting that
    // CA.
    original_ = tls;
    tls.addCaCertificates(QString::fromStdString(certificates_.caFile));
    QSslConfiguration::setDefaultConfiguration(tls);
    root_ = fs::path(certificates_.dir) / "www";
    fs::create_directories(root_);
    server_.start("python3", {QString(VANTOR_TEST_DIR) + "/https_files.py", QString::fromStdString(root_.string()),
                              QString::fromStdString(server.certFile), QString::fromStdString(server.keyFile)});
    // Waits up to ten seconds for the script's first output, which is the port it listens on.
    ASSERT_TRUE(server_.waitForReadyRead(10000));
    // toInt gives 0 for text that is no number, so the check below also catches an error message
    // printed in place of the port.
    port_ = server_.readLine().trimmed().toInt();
    ASSERT_GT(port_, 0);
    SetSettingText(kSettingAutoconfigBase, ("https://127.0.0.1:" + std::to_string(port_) + "/").c_str());
    // Nothing answers DNS there: every SRV query fails at once.
    SetSettingText(kSettingLookupNameserver, "127.0.0.9");
  }
  void TearDown() override {
    server_.kill();
    // kill only sends the signal; this waits until the process is really gone.
    server_.waitForFinished();
    QSslConfiguration::setDefaultConfiguration(original_);
    NetTest::TearDown();
  }
  // The paths the server was asked for, one per line, from a log that lies beside the served
  // folder and not in it. Without a log file the list is empty, which the test that needs no
  // network relies on.
  std::vector<std::string> Requests() {
    std::ifstream in(root_.parent_path() / "requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TestCertificates certificates_;
  QSslConfiguration original_;
  QProcess server_;
  fs::path root_;
  int port_ = 0;
};

TEST_F(SettingsLookupTest, TheAutoconfigFileIsFetchedOverHttpsWithTheAddress) {
  WriteServedFile(root_ / "mail/config-v1.1.xml", kExampleConfig);
  FoundSettings found;
  ASSERT_EQ(FindMailSettings("ann@example.org", found), 1);
  // The source names the place without the query, so the address does not appear in it.
  EXPECT_EQ(found.source, "https://127.0.0.1:" + std::to_string(port_) + "/mail/config-v1.1.xml");
  ASSERT_NE(found.First(MailProtocol::Imap), nullptr);
  EXPECT_EQ(Describe(*found.First(MailProtocol::Imap)), "imap imap.example.org:993 implicit oauth: ann@example.org");
  // Exactly one request: once the first place has given servers, the second is not asked.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/mail/config-v1.1.xml?emailaddress=ann@example.org"}));
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(SettingsLookupTest, TheWellKnownPlaceIsAskedWhenTheFirstHasNothing) {
  WriteServedFile(root_ / ".well-known/autoconfig/mail/config-v1.1.xml", kExampleConfig);
  FoundSettings found;
  ASSERT_EQ(FindMailSettings("ann@example.org", found), 1);
  EXPECT_EQ(found.source,
            "https://127.0.0.1:" + std::to_string(port_) + "/.well-known/autoconfig/mail/config-v1.1.xml");
  ASSERT_EQ(found.tried.size(), 2u);  // the list, then the first place
  // Only places that gave nothing are in tried; the one that answered is in source.
  EXPECT_NE(found.tried[1].find("/mail/config-v1.1.xml: "), std::string::npos) << found.tried[1];
}

TEST_F(SettingsLookupTest, AFailureSaysEveryPlaceThatWasAsked) {
  // The file is served but cannot be read. That counts as nothing found, and the search goes on to
  // the next places instead of stopping with an error.
  WriteServedFile(root_ / "mail/config-v1.1.xml", "<clientConfig>garbage");
  FoundSettings found;
  ASSERT_EQ(FindMailSettings("ann@example.org", found), 0);
  EXPECT_TRUE(found.servers.empty());
  ASSERT_EQ(found.tried.size(), 9u);  // the list, two autoconfig places, six SRV names
  EXPECT_EQ(found.tried[0], "the program's list of mail providers: nothing found");
  EXPECT_NE(found.tried[1].find("config-v1.1.xml: nothing found"), std::string::npos) << found.tried[1];
  // rfind with position 0 is a test for the beginning of the text. The entries keep the order of
  // asking: 0 is the list, 1 and 2 the autoconfig places, 3 to 8 the SRV names. What follows the
  // colon is left open for the SRV entries.
  EXPECT_EQ(found.tried[3].rfind("_imaps._tcp.example.org: ", 0), 0u) << found.tried[3];
  EXPECT_EQ(found.tried[8].rfind("_submission._tcp.example.org: ", 0), 0u) << found.tried[8];
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(SettingsLookupTest, TheListAnswersWithoutTheNetwork) {
  FoundSettings found;
  ASSERT_EQ(FindMailSettings("ann@gmail.com", found), 1);
  EXPECT_EQ(found.source, "the program's list of mail providers");
  // gmail.com is in the shipped list, so the HTTPS server must not have seen a single request.
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
