// Fetching and sending through real servers that require TLS: Dovecot with
// ssl = required and OpenSMTPD with TLS and AUTH, both with certificates
// of a test authority. A relay between client and server keeps what crossed
// the wire, to show that no login and no message text crossed in clear.
// Dovecot also signs in with OAuth 2.0 access tokens.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include "app/ini_file.h"
#include "app/log.h"
#include "app/settings.h"
#include "net/oauth_sign_in.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/secret_store.h"
#include "net/server_security.h"
#include "net/sign_in.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"
#include "tests/net/scripted_tokens.h"
#include "tests/net/tap_relay.h"
#include "tests/net/test_certificates.h"

namespace {

constexpr char kSecretSubject[] = "Hush-hush plans";
constexpr char kSecretBody[] = "The body text stays between us.";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What must never cross in clear from the client: the login and the
// message (the password also in base64, as AUTH and SASL send it).
void ExpectNothingInClear(const std::string& bytes, const std::string& what) {
  for (const char* secret : {"secret", "alice", "USER", "PASS", "AUTH", kSecretSubject, kSecretBody,
                             "AGFsaWNlAHNlY3JldA", "c2VjcmV0", "AGpvAHNlY3JldA"})
    EXPECT_FALSE(Contains(bytes, secret)) << what << " carried \"" << secret << "\" in clear";
}

// Nor from the server: the message.
void ExpectNoMessageInClear(const std::string& bytes, const std::string& what) {
  for (const char* secret : {kSecretSubject, kSecretBody})
    EXPECT_FALSE(Contains(bytes, secret)) << what << " carried \"" << secret << "\" in clear";
}

class SecureServersTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "the servers need root";
    ASSERT_TRUE(certificates_.Make()) << "openssl could not make the test authority";
    setenv("SSL_CERT_FILE", certificates_.caFile.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("XDG_CONFIG_HOME");
    PopPassword().reset();
    MailCheckHooks() = CheckMailHooks{};
    DestroyAllTocs();
    NetTest::TearDown();
  }
  TestCertificates certificates_;
};

class SecureDovecotTest : public SecureServersTest {
 protected:
  void SetUp() override {
    SecureServersTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!DovecotServer::Available()) GTEST_SKIP() << "dovecot is not installed";
    ASSERT_EQ(EnsureSystemMailbox(dir_, Text(kTextIn), kEntrySystem), 1);
    PopPassword() = "secret";
    server_ = certificates_.MakeServer("pop", "IP:127.0.0.2,IP:127.0.0.1");
    ASSERT_FALSE(server_.certFile.empty());
  }
  static std::vector<std::string> Corpus() {
    return {std::string("From: bob@example.org\r\nSubject: ") + kSecretSubject + "\r\n\r\n" + kSecretBody + "\r\n"};
  }
  TestCertificates::Server server_;
};

// STLS on the POP port and implicit TLS on the secure one: the check
// fetches, and the wire shows only the start of the conversation in clear.
TEST_F(SecureDovecotTest, FetchesOverStlsAndImplicitTls) {
  struct Case {
    const char* name;
    TlsMode mode;
    bool implicit;
    std::string clearStart;  // what the client says before TLS
  } cases[] = {
      {"STLS", TlsMode::Automatic, false, "CAPA\r\nSTLS\r\n"},
      {"implicit", TlsMode::Implicit, true, ""},
  };
  size_t fetched = 0;
  for (const Case& c : cases) {
    ui().alerts.clear();
    ASSERT_TRUE(StoreSecurity(MailServer::Pop, {c.mode, true}));
    DovecotServer server;
    ASSERT_TRUE(server.StartSecure(Corpus(), server_.certFile, server_.keyFile)) << c.name;
    TapRelay relay(server.address(), c.implicit ? server.securePort() : server.port());
    SetSettingText(kSettingPopAccount, ("alice@" + Loopback(relay.port())).c_str());
    CheckMail();
    EXPECT_EQ(AlertTexts(), std::vector<std::string>{"You have new mail."}) << c.name;
    EXPECT_EQ(server.MessagesLeft(), 0) << c.name;
    std::vector<std::string> subjects = InSubjects();
    ASSERT_EQ(subjects.size(), ++fetched) << c.name;
    EXPECT_EQ(subjects.back(), kSecretSubject) << c.name;
    std::string fromClient = relay.FromClient();
    EXPECT_EQ(fromClient.rfind(c.clearStart, 0), 0u) << c.name;
    ExpectNothingInClear(fromClient, std::string(c.name) + ": the client");
    ExpectNoMessageInClear(relay.FromServer(), std::string(c.name) + ": the server");
  }
}

// Without TLS this server takes no password: the proof that the login
// above went over TLS, not around it.
TEST_F(SecureDovecotTest, TheServerRefusesAPasswordInClear) {
  DovecotServer server;
  ASSERT_TRUE(server.StartSecure(Corpus(), server_.certFile, server_.keyFile));
  TapRelay relay(server.address(), server.port());
  // A plain login, tried by another client that skips STLS.
  std::string reply;
  int status = RunProgram({"python3", "-c",
                           "import poplib,sys\n"
                           "p=poplib.POP3('127.0.0.1'," + std::to_string(relay.port()) + ")\n"
                           "try:\n p.user('alice')\n p.pass_('secret')\n print('accepted')\n"
                           "except poplib.error_proto as e:\n print('refused', e)\n"},
                          &reply);
  EXPECT_EQ(status, 0) << reply;
  EXPECT_TRUE(Contains(reply, "refused")) << reply;
  EXPECT_EQ(server.MessagesLeft(), 1);
}

// A certificate that does not verify: the alert names the problem and the
// fingerprint, and with Cancel nothing of the login is sent.
TEST_F(SecureDovecotTest, ACertificateThatDoesNotVerifyStopsTheCheck) {
  TestCertificates otherAuthority;
  ASSERT_TRUE(otherAuthority.Make());
  struct Case {
    const char* name;
    std::string names;
    bool expired;
    bool unknownAuthority;
    std::string problem;
  } cases[] = {
      {"unknown authority", "IP:127.0.0.2,IP:127.0.0.1", false, true, "it was issued by an unknown authority"},
      {"wrong host", "IP:127.0.0.9,DNS:mail.example.org", false, false, "it was issued for another host"},
      {"expired", "IP:127.0.0.2,IP:127.0.0.1", true, false, "it has expired"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ui().alerts.clear();
    ui().answers = {1};  // Cancel
    TestCertificates::Server certificate =
        certificates_.MakeServer("case" + std::to_string(n++), c.names, c.expired);
    ASSERT_FALSE(certificate.certFile.empty()) << c.name;
    setenv("SSL_CERT_FILE", (c.unknownAuthority ? otherAuthority.caFile : certificates_.caFile).c_str(), 1);
    DovecotServer server;
    ASSERT_TRUE(server.StartSecure(Corpus(), certificate.certFile, certificate.keyFile)) << c.name;
    TapRelay relay(server.address(), server.port());
    SetSettingText(kSettingPopAccount, ("alice@" + Loopback(relay.port())).c_str());
    CheckMail();
    ASSERT_EQ(AlertTexts().size(), 1u) << c.name;
    std::string alert = AlertTexts()[0];
    EXPECT_TRUE(Contains(alert, c.problem)) << c.name << ": " << alert;
    std::string fingerprint = TestCertificates::Fingerprint(certificate.certFile);
    ASSERT_FALSE(fingerprint.empty());
    EXPECT_TRUE(Contains(alert, fingerprint)) << c.name << ": " << alert;
    EXPECT_EQ(ui().alerts[0].buttons, (std::vector<std::string>{"Cancel", "&Trust"})) << c.name;
    // Return cancels: trusting needs the Trust button or its mnemonic.
    EXPECT_EQ(ui().alerts[0].defaultButton, 1) << c.name;
    EXPECT_EQ(server.MessagesLeft(), 1) << c.name;
    EXPECT_EQ(relay.FromClient().substr(0, 12), "CAPA\r\nSTLS\r\n") << c.name;
    ExpectNothingInClear(relay.FromClient(), c.name);
    EXPECT_EQ(TrustedFingerprint("127.0.0.1", relay.port()), "") << c.name;
  }
}

// Trust: the fingerprint is kept for that server and the check goes on; the
// next check goes through without asking; a different certificate asks again.
TEST_F(SecureDovecotTest, ATrustedCertificateIsAskedForOnce) {
  TestCertificates otherAuthority;
  ASSERT_TRUE(otherAuthority.Make());
  setenv("SSL_CERT_FILE", otherAuthority.caFile.c_str(), 1);
  DovecotServer server;
  ASSERT_TRUE(server.StartSecure({"Subject: one\r\n\r\n1\r\n", "Subject: two\r\n\r\n2\r\n"}, server_.certFile,
                                 server_.keyFile));
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  TapRelay relay(server.address(), server.port());
  SetSettingText(kSettingPopAccount, ("alice@" + Loopback(relay.port())).c_str());
  std::string fingerprint = TestCertificates::Fingerprint(server_.certFile);

  // Another certificate was trusted for this server before.
  ASSERT_TRUE(TrustFingerprint("127.0.0.1", relay.port(), "00:11:22"));
  ui().answers = {2};  // Trust
  CheckMail();
  ASSERT_EQ(AlertTexts().size(), 2u);
  EXPECT_TRUE(Contains(AlertTexts()[0], fingerprint)) << AlertTexts()[0];
  EXPECT_EQ(AlertTexts()[1], "You have new mail.");
  EXPECT_EQ(TrustedFingerprint("127.0.0.1", relay.port()), fingerprint);
  EXPECT_TRUE(Contains(ReadWholeFile(SettingsPath()), fingerprint));
  EXPECT_EQ(InSubjects(), (std::vector<std::string>{"one", "two"}));

  ui().alerts.clear();
  CheckMail();
  EXPECT_TRUE(AlertTexts().empty()) << AlertTexts()[0];
}

// Dovecot's oauth2 password database asks the tests' authorization server
// (introspection) whether a token is good, so XOAUTH2 and OAUTHBEARER, the
// server's error challenge and the renewal after a refusal meet a real
// POP3 server.
class DovecotTokenTest : public SecureDovecotTest {
 protected:
  void SetUp() override {
    SecureDovecotTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!OAuthTestServer::Available()) GTEST_SKIP() << "python3 is missing";
    ASSERT_TRUE(authorization_.Start(std::string(VANTOR_TEST_DIR) + "/oauth_server.py"));
    ServerSignIn google{SignInMethod::OAuth2, *ProviderPreset("google")};
    google.provider.clientId = "client";
    ASSERT_TRUE(StoreSignIn(MailServer::Pop, google));
    ASSERT_TRUE(StoreSecurity(MailServer::Pop, {TlsMode::Implicit, true}));
    SetAccessTokenSource(&tokens_);
  }
  void TearDown() override {
    SetAccessTokenSource(nullptr);
    SecureDovecotTest::TearDown();
  }
  // Dovecot with TLS required and its oauth2 password database for the
  // SASL mechanisms given, holding one message for alice.
  bool StartDovecot(DovecotServer& dovecot, const std::string& mechanisms) {
    std::string oauth2 = authorization_.dir + "/dovecot-oauth2.conf.ext";
    std::ofstream(oauth2) << "introspection_url = " << authorization_.IntrospectionUrl()
                          << "\nintrospection_mode = post\nforce_introspection = yes\n"
                             "username_attribute = username\nactive_attribute = active\nactive_value = true\n";
    // No delay after a refusal: the renewal is tried at once.
    dovecot.settings = "auth_failure_delay = 0\nauth_mechanisms = " + mechanisms +
                       "\npassdb {\n  driver = oauth2\n  mechanisms = " + mechanisms + "\n  args = " + oauth2 +
                       "\n}\n";
    return dovecot.StartSecure({"From: bob@example.org\r\nSubject: by token\r\n\r\nHello.\r\n"}, server_.certFile,
                               server_.keyFile);
  }

  OAuthTestServer authorization_;
  ScriptedTokens tokens_;
};

TEST_F(DovecotTokenTest, FetchesWithAGoodTokenAndRenewsARefusedOneOnce) {
  struct Case {
    const char* name;
    std::string mechanisms;
    std::vector<std::string> tokens;  // what the source hands out, in turn
    bool fetched;
    size_t renewals;
    std::string alert;
  } cases[] = {
      {"OAUTHBEARER", "xoauth2 oauthbearer", {"tok-fresh"}, true, 0, "You have new mail."},
      {"XOAUTH2, renewed", "xoauth2", {"tok-stale", "tok-fresh"}, true, 1, "You have new mail."},
      {"OAUTHBEARER, renewed", "oauthbearer", {"tok-stale", "tok-fresh"}, true, 1, "You have new mail."},
      {"refused twice", "xoauth2 oauthbearer", {"tok-stale", "tok-revoked"}, false, 1,
       "The POP server refused the OAuth 2.0 sign-in through Google, also with a renewed access token:\r\n"
       "-ERR [AUTH] Authentication failed. (status invalid_token)"},
  };
  ASSERT_TRUE(authorization_.SetToken("tok-fresh", "alice"));
  ASSERT_TRUE(authorization_.SetToken("tok-revoked", "alice"));
  ASSERT_TRUE(authorization_.SetToken("tok-revoked", ""));
  for (const Case& c : cases) {
    ui().alerts.clear();
    tokens_ = ScriptedTokens(c.tokens);
    DovecotServer dovecot;
    ASSERT_TRUE(StartDovecot(dovecot, c.mechanisms)) << c.name;
    TapRelay relay(dovecot.address(), dovecot.securePort());
    SetSettingText(kSettingPopAccount, ("alice@" + Loopback(relay.port())).c_str());
    CheckMail();
    ASSERT_EQ(AlertTexts().size(), 1u) << c.name << ": " << (AlertTexts().empty() ? "" : AlertTexts()[0]);
    EXPECT_TRUE(Contains(AlertTexts()[0], c.alert)) << c.name << ": " << AlertTexts()[0];
    EXPECT_EQ(dovecot.MessagesLeft(), c.fetched ? 0 : 1) << c.name;
    EXPECT_EQ(tokens_.renewed.size(), c.renewals) << c.name;
    for (const std::string& token : c.tokens)
      EXPECT_FALSE(Contains(relay.FromClient(), token)) << c.name << ": " << token << " crossed in clear";
    DestroyAllTocs();
  }
}

class SecureSmtpTest : public SecureServersTest {
 protected:
  void SetUp() override {
    SecureServersTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetSettingText(kSettingPopAccount, "jo@mailhost");
    SetSettingText(kSettingTimeZone, "CET-1");
    server_ = certificates_.MakeServer("smtp", "IP:127.0.0.1");
    ASSERT_FALSE(server_.certFile.empty());
  }
  void TearDown() override {
    SmtpServicesInUse() = SmtpServices{};
    SecureServersTest::TearDown();
  }
  static SmtpMessage Message() {
    SmtpMessage m;
    m.to = "Ann <ann@example.org>";
    m.from = "Jo <jo@mailhost>";
    m.subject = kSecretSubject;
    m.body = std::string(kSecretBody) + "\r\n";
    m.date = 1700000000;
    return m;
  }
  template <class Server>
  static std::vector<std::string> Delivered(const Server& server, size_t count) {
    std::vector<std::string> delivered;
    for (int i = 0; i < 1500 && (delivered = server.Delivered()).size() < count; ++i) usleep(20000);
    return delivered;
  }
  // One message sent through `port` behind a relay, with the log on: 1 when
  // sent; what crossed the wire from the client, and the log.
  int SendThrough(int port, std::string& fromClient, std::string& log) {
    TapRelay relay("127.0.0.1", port);
    SetSettingNumber(kSettingLogLevel, kLogSent | kLogReceived);
    LogOpen();
    SmtpSession session;
    int result = -1;
    if (session.Open(Loopback(relay.port())) == 1 && session.Hello() >= 200 && session.Authenticated()) {
      SmtpMessage m = Message();
      result = session.SendMessage(m);
    }
    session.Close();
    LogClose();
    fromClient = relay.FromClient();
    log = ReadFile("vantor.log");
    remove(PathOf("vantor.log").c_str());
    return result;
  }
  static std::string Script() { return std::string(VANTOR_TEST_DIR) + "/tls_smtp_server.py"; }
  TestCertificates::Server server_;
};

// STARTTLS with AUTH PLAIN and implicit TLS with AUTH LOGIN: the message
// arrives marked as sent by a logged-in sender, only EHLO and STARTTLS
// crossed in clear, and the log keeps the conversation but no credentials.
TEST_F(SecureSmtpTest, SendsOverTlsWithTheRightPassword) {
  if (!ScriptedTlsSmtpServer::Available()) GTEST_SKIP() << "python3 with its ssl module is missing";
  struct Case {
    const char* name;
    TlsMode mode;
    bool implicit;
    const char* mechanisms;
    const char* logged;  // the AUTH line as the log shows it
  } cases[] = {
      {"STARTTLS, PLAIN", TlsMode::Automatic, false, "PLAIN LOGIN", "AUTH PLAIN <shhhh!"},
      {"implicit, LOGIN", TlsMode::Implicit, true, "LOGIN", "AUTH LOGIN"},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    PopPassword() = "secret";
    ASSERT_TRUE(StoreSecurity(MailServer::Smtp, {c.mode, true}));
    ScriptedTlsSmtpServer server;
    ASSERT_TRUE(server.Start(Script(), server_.certFile, server_.keyFile, "jo", "secret", c.mechanisms, c.implicit))
        << c.name;
    std::string fromClient, log;
    EXPECT_EQ(SendThrough(server.port(), fromClient, log), 1) << c.name;
    EXPECT_TRUE(AlertTexts().empty()) << c.name << ": " << AlertTexts()[0];
    std::vector<std::string> delivered = Delivered(server, 1);
    ASSERT_EQ(delivered.size(), 1u) << c.name;
    EXPECT_TRUE(Contains(delivered[0], kSecretBody)) << c.name;
    EXPECT_TRUE(Contains(delivered[0], "X-Sender: jo@mailhost\n")) << c.name << delivered[0];
    if (!c.implicit) {
      EXPECT_EQ(fromClient.rfind("EHLO ", 0), 0u) << c.name;
      EXPECT_TRUE(Contains(fromClient, "\r\nSTARTTLS\r\n")) << c.name;
    }
    ExpectNothingInClear(fromClient, std::string(c.name) + ": the client");
    EXPECT_TRUE(Contains(log, c.logged)) << c.name << log;
    for (const char* secret : {"AGpvAHNlY3JldA", "c2VjcmV0", "am8="})
      EXPECT_FALSE(Contains(log, secret)) << c.name << " logged " << secret;
  }
}

TEST_F(SecureSmtpTest, AWrongPasswordIsRefusedClearlyAndForgotten) {
  if (!ScriptedTlsSmtpServer::Available()) GTEST_SKIP() << "python3 with its ssl module is missing";
  PopPassword() = "wrong";
  ScriptedTlsSmtpServer server;
  ASSERT_TRUE(server.Start(Script(), server_.certFile, server_.keyFile, "jo", "secret", "PLAIN", false));
  SmtpSession session;
  ASSERT_EQ(session.Open(Loopback(server.port())), 1);
  EXPECT_LT(session.Hello(), 0);
  session.Close();
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_TRUE(Contains(AlertTexts()[0], "The SMTP server refused the user name or password")) << AlertTexts()[0];
  EXPECT_FALSE(Contains(AlertTexts()[0], "wrong"));
  EXPECT_FALSE(PopPassword().has_value());
  EXPECT_TRUE(server.Delivered().empty());
}

// The same with OpenSMTPD, where its TLS works: the OpenSMTPD of Debian 12
// fails every handshake under OpenSSL 3 ("EVP lib" in its log), and the
// test then says so instead of passing.
TEST_F(SecureSmtpTest, OpenSmtpdTakesMailOverTlsWithAuth) {
  if (!SmtpdServer::Available()) GTEST_SKIP() << "OpenSMTPD is not installed";
  SmtpdServer server;
  ASSERT_TRUE(server.StartSecure(server_.certFile, server_.keyFile, "jo", "secret"));
  std::string probe;
  RunProgram({"openssl", "s_client", "-starttls", "smtp", "-connect", Loopback(server.port()), "-CAfile",
              certificates_.caFile},
             &probe, "QUIT\r\n");
  bool handshake = Contains(probe, ", Cipher is ") && !Contains(probe, "Cipher is (NONE)") &&
                   !Contains(probe, "alert internal error");
  if (!handshake) {
    std::string said;
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);)
      if (Contains(line, "Cipher is") || Contains(line, ":error:")) said += line + "\n";
    GTEST_SKIP() << "this OpenSMTPD cannot complete a TLS handshake; openssl s_client says:\n" << said;
  }
  PopPassword() = "secret";
  ASSERT_TRUE(StoreSecurity(MailServer::Smtp, {TlsMode::Automatic, true}));
  std::string fromClient, log;
  EXPECT_EQ(SendThrough(server.port(), fromClient, log), 1);
  EXPECT_TRUE(AlertTexts().empty()) << AlertTexts()[0];
  std::vector<std::string> delivered = Delivered(server, 1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(Contains(delivered[0], "X-Sender: jo@mailhost\n")) << delivered[0];
  ExpectNothingInClear(fromClient, "the client");
}

// The whole way: signed in once through the browser (a stand-in that follows
// the provider's page to the loopback redirect), the token store's access
// token fetches from the real Dovecot, an expired one is renewed without
// asking, and a revoked sign-in is told once, naming the provider.
TEST_F(DovecotTokenTest, ASignInThroughTheBrowserFetchesAndRenewsWithoutAsking) {
  ServerSignIn custom{SignInMethod::OAuth2, {}};
  custom.provider.preset = "custom";
  custom.provider.authorizationUrl = authorization_.Url("/authorize");
  custom.provider.tokenUrl = authorization_.Url("/token");
  custom.provider.clientId = "vantor-test-client";
  custom.provider.scopes = "mail";
  ASSERT_TRUE(StoreSignIn(MailServer::Pop, custom));
  QNetworkAccessManager browser;
  OAuthTokenStore store([&browser](const std::string& url) {
    QNetworkReply* reply = browser.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return true;
  });
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  SetAccessTokenSource(&store);
  DovecotServer dovecot;
  ASSERT_TRUE(StartDovecot(dovecot, "xoauth2 oauthbearer"));
  TapRelay relay(dovecot.address(), dovecot.securePort());
  SetSettingText(kSettingPopAccount, ("alice@" + Loopback(relay.port())).c_str());
  const std::string message = "From: bob@example.org\r\nSubject: again\r\n\r\nHello.\r\n";
  auto check = [&](const char* step) {
    ui().alerts.clear();
    CheckMail();
    DestroyAllTocs();
    return AlertTexts().size() == 1 ? AlertTexts()[0] : std::string(step) + ": " + std::to_string(AlertTexts().size()) + " alerts";
  };
  EXPECT_EQ(check("fresh"), "You have new mail.");
  EXPECT_EQ(dovecot.MessagesLeft(), 0);

  // Expired at the provider: Dovecot refuses it, the store renews it.
  authorization_.Control("expire=all");
  ASSERT_TRUE(dovecot.AddMessage(0, message));
  EXPECT_EQ(check("expired"), "You have new mail.");
  EXPECT_EQ(dovecot.MessagesLeft(), 0);
  EXPECT_TRUE(Contains(authorization_.Control(""), "\"refresh_grants\": 1,"));

  // Revoked: the renewal is refused, the user asked once to sign in again,
  // the mail left on the server.
  authorization_.Control("revoke=all");
  ASSERT_TRUE(dovecot.AddMessage(0, message));
  EXPECT_TRUE(Contains(check("revoked"), "no longer accepts the sign-in")) << AlertTexts().size();
  EXPECT_EQ(dovecot.MessagesLeft(), 1);
  EXPECT_EQ(check("told already"), "told already: 0 alerts");
  EXPECT_EQ(dovecot.MessagesLeft(), 1);
  EXPECT_FALSE(Contains(relay.FromClient(), "at+")) << "a token crossed in clear";
  SetAccessTokenSource(&tokens_);
  ForgetSecret(Secret::PopRefreshToken);
}

}  // namespace
