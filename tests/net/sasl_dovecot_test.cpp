// Signing in with an OAuth 2.0 access token to the real Dovecot: its oauth2
// password database asks the tests' authorization server (introspection)
// whether a token is good, so XOAUTH2 and OAUTHBEARER, the server's error
// challenge and the renewal after a refusal meet a real POP3 server.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "app/settings.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/server_security.h"
#include "net/sign_in.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"
#include "tests/net/scripted_tokens.h"
#include "tests/net/tap_relay.h"
#include "tests/net/test_certificates.h"

namespace {

using Lines = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Puts a real Dovecot, the authorization server it asks and a scripted token source around the
// mail client under test. The environment variables are set before the sign-in and security
// choices are stored, so that those choices go into a configuration folder under dir_.
class DovecotTokenTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // A skip or a failed assertion here leaves out the test body, but GoogleTest still runs
    // TearDown, which therefore has to cope with a setup that stopped halfway.
    if (!DovecotServer::Available()) GTEST_SKIP() << "dovecot is not installed (or not root)";
    if (!OAuthTestServer::Available()) GTEST_SKIP() << "python3 is missing";
    ASSERT_TRUE(certificates_.Make()) << "openssl could not make the test authority";
    // The client dials the relay but is shown Dovecot's certificate, so the certificate has to
    // cover the loopback address dialled.
    server_ = certificates_.MakeServer("pop", "IP:127.0.0.2,IP:127.0.0.1");
    ASSERT_FALSE(server_.certFile.empty());
    setenv("SSL_CERT_FILE", certificates_.caFile.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    ASSERT_EQ(EnsureSystemMailbox(dir_, Text(kTextIn), kEntrySystem), 1);
    ASSERT_TRUE(authorization_.Start(std::string(VANTOR_TEST_DIR) + "/oauth_server.py"));
    ServerSignIn google{SignInMethod::OAuth2, *ProviderPreset("google")};
    google.provider.clientId = "client";
    ASSERT_TRUE(StoreSignIn(MailServer::Pop, google));
    ASSERT_TRUE(StoreSecurity(MailServer::Pop, {TlsMode::Implicit, true}));
    SetAccessTokenSource(&tokens_);
  }
  void TearDown() override {
    // The source was installed as a plain pointer to the member tokens_, so it is taken back
    // before the fixture is destroyed.
    SetAccessTokenSource(nullptr);
    unsetenv("SSL_CERT_FILE");
    unsetenv("XDG_CONFIG_HOME");
    PopPassword().reset();
    MailCheckHooks() = CheckMailHooks{};
    DestroyAllTocs();
    NetTest::TearDown();
  }
  // Dovecot with TLS required and its oauth2 password database for the
  // SASL mechanisms given, holding one message for alice.
  bool StartDovecot(DovecotServer& dovecot, const std::string& mechanisms) {
    std::string oauth2 = authorization_.dir + "/dovecot-oauth2.conf.ext";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before Dovecot is started with it.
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

  TestCertificates certificates_;
  TestCertificates::Server server_;
  OAuthTestServer authorization_;
  ScriptedTokens tokens_;
};

TEST_F(DovecotTokenTest, FetchesWithAGoodTokenAndRenewsARefusedOneOnce) {
  struct Case {
    const char* name;
    // Becomes Dovecot's whole list of mechanisms: with "xoauth2" alone, OAUTHBEARER is not offered
    // and the client has to use XOAUTH2.
    std::string mechanisms;
    std::vector<std::string> tokens;  // what the source hands out, in turn
    bool fetched;
    // With {"tok-stale", "tok-fresh"} the first token is refused, one renewal brings the second
    // and the sign-in succeeds, so the count is 1. The "refused twice" case also stays at 1, which
    // shows that a second refusal starts no further renewal.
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
  // "tok-stale" is deliberately not registered here, so introspection finds no such token and
  // Dovecot refuses it.
  ASSERT_TRUE(authorization_.SetToken("tok-fresh", "alice"));
  // Given to alice first and to nobody next, so that the server has known this token and yet no
  // longer accepts it.
  ASSERT_TRUE(authorization_.SetToken("tok-revoked", "alice"));
  ASSERT_TRUE(authorization_.SetToken("tok-revoked", ""));
  for (const Case& c : cases) {
    ui().alerts.clear();
    // Assigned in place: the pointer installed in SetUp keeps pointing at the same object, now
    // with this case's tokens.
    tokens_ = ScriptedTokens(c.tokens);
    DovecotServer dovecot;
    ASSERT_TRUE(StartDovecot(dovecot, c.mechanisms)) << c.name;
    TapRelay relay(dovecot.address(), dovecot.securePort());
    SetSettingText(kSettingPopAccount, ("alice@" + Loopback(relay.port())).c_str());
    CheckMail();
    // The message is built only when the check fails, and that can be because there is no alert at
    // all, hence the test before taking element 0.
    ASSERT_EQ(AlertTexts().size(), 1u) << c.name << ": " << (AlertTexts().empty() ? "" : AlertTexts()[0]);
    EXPECT_TRUE(Contains(AlertTexts()[0], c.alert)) << c.name << ": " << AlertTexts()[0];
    // A successful check takes the one message off the server; a refused sign-in must leave it
    // there.
    EXPECT_EQ(dovecot.MessagesLeft(), c.fetched ? 0 : 1) << c.name;
    EXPECT_EQ(tokens_.renewed.size(), c.renewals) << c.name;
    for (const std::string& token : c.tokens)
      EXPECT_FALSE(Contains(relay.FromClient(), token)) << c.name << ": " << token << " crossed in clear";
    DestroyAllTocs();
  }
}

}  // namespace
