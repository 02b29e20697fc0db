// Signing in with an OAuth 2.0 access token: the SASL responses and the
// server's error status, the stored sign-in choice, and the POP3 and SMTP
// conversations against scripted servers behind TLS, line by line.
#include <QByteArray>

#include <cstdlib>

#include "app/ini_file.h"
#include "app/log.h"
#include "app/settings.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/sasl_token.h"
#include "net/server_security.h"
#include "net/sign_in.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "tests/net/fake_mail_drop.h"
#include "tests/net/fake_pop_server.h"
#include "tests/net/net_fixture.h"
#include "tests/net/script_server.h"
#include "tests/net/scripted_tokens.h"
#include "tests/net/test_certificates.h"
#include "tests/net/tls_front.h"

namespace {

using Lines = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Qt's default decoding skips characters outside the base64 alphabet instead of failing, so a
// plain command line can be passed in too and merely gives meaningless bytes.
std::string Decoded(const std::string& base64) { return QByteArray::fromBase64(base64.c_str()).toStdString(); }

// The bearer token a client response carries, "" when it carries none.
std::string TokenIn(const std::string& response) {
  // For "n,a=jo,\x01host=h\x01port=1\x01auth=Bearer tok-fresh\x01\x01" the marker is found after
  // the port, its 12 characters are skipped, and the text up to the next \x01 is "tok-fresh".
  // Without a closing \x01 the count is huge and substr simply stops at the end of the text.
  std::string plain = Decoded(response);
  size_t at = plain.find("auth=Bearer ");
  if (at == std::string::npos) return "";
  at += 12;
  return plain.substr(at, plain.find('\x01', at) - at);
}

// Google's answer to a refused token (its documentation's example).
constexpr char kGoogleRefusal[] =
    "eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xlLmNvbS8ifQ==";
// XOAUTH2 for "jo" with the two tokens of the tests (python3's base64).
constexpr char kXOAuth2Fresh[] = "dXNlcj1qbwFhdXRoPUJlYXJlciB0b2stZnJlc2gBAQ==";
constexpr char kXOAuth2Stale[] = "dXNlcj1qbwFhdXRoPUJlYXJlciB0b2stc3RhbGUBAQ==";

// Compares whole encoded responses, so a change in field order, separators or escaping shows up.
// The expected strings were made outside the program, which keeps an error in its own encoder from
// confirming itself.
TEST(SaslTokenResponses, CarryTheUserAndTheTokenInTheMechanismsForm) {
  struct Case {
    TokenMechanism mechanism;
    std::string user, host;
    int port;
    std::string base64;  // python3's base64 of the expected response
  } cases[] = {
      {TokenMechanism::XOAuth2, "jo", "127.0.0.1", 995, kXOAuth2Fresh},
      // "," and "=" in a GS2 name are escaped (RFC 5801).
      {TokenMechanism::OAuthBearer, "a,b=c", "mail.example.org", 995,
       "bixhPWE9MkNiPTNEYywBaG9zdD1tYWlsLmV4YW1wbGUub3JnAXBvcnQ9OTk1AWF1dGg9QmVhcmVyIFQBAQ=="},
      {TokenMechanism::None, "jo", "h", 1, ""},
  };
  for (const Case& c : cases) {
    // The expected OAUTHBEARER string was made with the short token "T", the XOAUTH2 one with
    // "tok-fresh". For None the token does not matter, as the response must be empty.
    std::string token = c.mechanism == TokenMechanism::OAuthBearer ? "T" : "tok-fresh";
    EXPECT_EQ(TokenResponse(c.mechanism, c.user, c.host, c.port, token), c.base64) << c.user;
  }
  // The abort response is what the client sends after an error challenge, to let the server finish
  // with its refusal. OAUTHBEARER sends a single \x01, which is "AQ==" in base64, while XOAUTH2
  // sends an empty line; the scripted conversations below expect the same two forms.
  EXPECT_EQ(TokenAbortResponse(TokenMechanism::OAuthBearer), "AQ==");
  EXPECT_EQ(Decoded(TokenAbortResponse(TokenMechanism::OAuthBearer)), "\x01");
  EXPECT_EQ(TokenAbortResponse(TokenMechanism::XOAuth2), "");
  EXPECT_EQ(TokenAuthCommand(TokenMechanism::XOAuth2), "AUTH XOAUTH2");
  EXPECT_EQ(TokenAuthCommand(TokenMechanism::OAuthBearer), "AUTH OAUTHBEARER");
}

TEST(SaslTokenResponses, OAuthBearerIsPreferredToXOAuth2) {
  // The first argument says whether XOAUTH2 is offered, the second whether OAUTHBEARER is.
  // Swapping them would go unnoticed in the first and last checks, but not in the two between.
  EXPECT_EQ(ChooseTokenMechanism(true, true), TokenMechanism::OAuthBearer);
  EXPECT_EQ(ChooseTokenMechanism(false, true), TokenMechanism::OAuthBearer);
  EXPECT_EQ(ChooseTokenMechanism(true, false), TokenMechanism::XOAuth2);
  EXPECT_EQ(ChooseTokenMechanism(false, false), TokenMechanism::None);
}

// An error challenge is read only if it is base64 of a JSON object whose status is a string.
// Anything else gives no value rather than a half-filled one, so a number as status counts as
// unreadable. Blanks around the base64 are tolerated, because the rest of a "+ " continuation line
// can carry them.
TEST(SaslTokenError, TheStatusIsReadFromTheBase64Json) {
  struct Case {
    const char* name;
    std::string challenge;
    std::optional<SaslTokenError> expected;
  } cases[] = {
      {"RFC 7628's example",
       "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJleGFtcGxlX3Njb3BlIiwib3BlbmlkLWNvbmZpZ3VyYXRpb24iOiJodHRwczovL2V4"
       "YW1wbGUuY29tLy53ZWxsLWtub3duL29wZW5pZC1jb25maWd1cmF0aW9uIn0=",
       SaslTokenError{"invalid_token", "example_scope", "https://example.com/.well-known/openid-configuration"}},
      {"Google's, after the blank of a continuation", std::string(" ") + kGoogleRefusal + " ",
       SaslTokenError{"401", "https://mail.google.com/", ""}},
      {"a status that is a number", "eyJzdGF0dXMiOjQwMX0=", std::nullopt},
      {"an array", "WyJzdGF0dXMiXQ==", std::nullopt},
      {"no base64", "{\"status\":\"401\"}", std::nullopt},
      {"base64 of no JSON", "bm8ganNvbg==", std::nullopt},
      {"nothing", "  ", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<SaslTokenError> read = ReadSaslTokenError(c.challenge);
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.name;
    // Both sides are known to agree here, so no value read means none was expected and there are
    // no fields to compare.
    if (!read) continue;
    EXPECT_EQ(read->status, c.expected->status) << c.name;
    EXPECT_EQ(read->scope, c.expected->scope) << c.name;
    EXPECT_EQ(read->openidConfiguration, c.expected->openidConfiguration) << c.name;
  }
}

class SignInSettingsTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // Keeps the stored settings under dir_, so the test starts without a stored sign-in, as its
    // first check requires.
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
};

TEST_F(SignInSettingsTest, EachServerKeepsItsMethodAndProvider) {
  // With nothing stored yet, the method falls back to the password.
  EXPECT_EQ(SignInOf(MailServer::Pop).method, SignInMethod::Password);
  ASSERT_TRUE(ProviderPreset("google"));
  ASSERT_TRUE(ProviderPreset("microsoft"));
  // "custom" has no preset to look up: its addresses and scopes have to be supplied by the caller,
  // as is done further down.
  EXPECT_FALSE(ProviderPreset("custom"));
  EXPECT_TRUE(ProviderPreset("google")->clientId.empty());
  EXPECT_TRUE(Contains(ProviderPreset("microsoft")->scopes, "offline_access"));

  // Dereferencing is fine because the assertion above has ended the test if the preset is absent.
  ServerSignIn google{SignInMethod::OAuth2, *ProviderPreset("google")};
  google.provider.clientId = "1234.apps.example";
  google.provider.clientSecret = "very-secret";
  // The second field, the display name, is left empty on purpose; reading the choice back must
  // fill it in.
  ServerSignIn custom{SignInMethod::OAuth2, {"custom", "", "https://auth.example.org/authorize",
                                             "https://auth.example.org/token", "client", "", "mail offline"}};
  ASSERT_TRUE(StoreSignIn(MailServer::Pop, google));
  ASSERT_TRUE(StoreSignIn(MailServer::Smtp, custom));
  ServerSignIn pop = SignInOf(MailServer::Pop);
  EXPECT_EQ(pop.method, SignInMethod::OAuth2);
  // The name comes from the preset, and so does the token address checked next; the test itself
  // only filled in the client's id and secret.
  EXPECT_EQ(pop.provider.name, "Google");
  EXPECT_EQ(pop.provider.tokenUrl, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(pop.provider.clientId, "1234.apps.example");
  EXPECT_EQ(pop.provider.clientSecret, "very-secret");
  ServerSignIn smtp = SignInOf(MailServer::Smtp);
  EXPECT_EQ(smtp.provider.preset, "custom");
  EXPECT_EQ(smtp.provider.name, "auth.example.org");
  EXPECT_EQ(smtp.provider.authorizationUrl, "https://auth.example.org/authorize");
  EXPECT_EQ(smtp.provider.scopes, "mail offline");
  EXPECT_TRUE(smtp.provider.clientSecret.empty());

  // The client secret is sealed, and a store that changes nothing keeps the file.
  std::string file = ReadWholeFile(SettingsPath());
  EXPECT_FALSE(Contains(file, "very-secret"));
  ASSERT_TRUE(StoreSignIn(MailServer::Pop, google));
  // Compared byte for byte, so writing the same secret again in a differently sealed form would
  // fail here, even if it opened to the same text.
  EXPECT_EQ(ReadWholeFile(SettingsPath()), file);

  // Back to the password: the registration stays for the next change of mind.
  ServerSignIn password = google;
  // Only the method changes; the provider's fields are passed along unchanged and must still be
  // readable after the store.
  password.method = SignInMethod::Password;
  ASSERT_TRUE(StoreSignIn(MailServer::Pop, password));
  EXPECT_EQ(SignInOf(MailServer::Pop).method, SignInMethod::Password);
  EXPECT_EQ(SignInOf(MailServer::Pop).provider.clientId, "1234.apps.example");

  // A line break would make a key of its own in the file.
  ServerSignIn injected = custom;
  // Written out as it is, this value would end its own line after "client" and add a second line,
  // "SMTPSignIn=0", which reads as a setting.
  injected.provider.clientId = "client\r\nSMTPSignIn=0";
  EXPECT_FALSE(StoreSignIn(MailServer::Smtp, injected));
  // The refused store must leave the earlier choice whole, so the id is still the one stored with
  // `custom`.
  EXPECT_EQ(SignInOf(MailServer::Smtp).provider.clientId, "client");
}

// The conversations, behind TLS on the client's side: the scripted server
// sees in clear what the client sent through TLS.
class TokenSignInTest : public NetTest {
 protected:
  // Certificates come first, then the environment, then the stored choices, because storing has to
  // find the configuration folder already redirected. Both servers are set to the same provider,
  // so a test only has to pick the protocol.
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(certificates_.Make()) << "openssl could not make the test authority";
    cert_ = certificates_.MakeServer("front", "IP:127.0.0.1");
    ASSERT_FALSE(cert_.certFile.empty());
    setenv("SSL_CERT_FILE", certificates_.caFile.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    PopPassword().reset();
    // Returns 0 without supplying a password and counts the call. Tests then require the count to
    // stay 0, since a token sign-in has no use for a password.
    SetPasswordPrompter([this](const std::string&, const std::string&, const std::string&, std::string&) {
      ++passwordAsks_;
      return 0;
    });
    MailCheckHooks() = CheckMailHooks{};
    // The fake drop notes what is added in record_, which outlives the drop, so a test can look at
    // it after the check is over.
    MailCheckHooks().mailDrop = [this] { return std::make_unique<FakeMailDrop>(PathOf("IN.MBX"), record_); };
    ServerSignIn google{SignInMethod::OAuth2, *ProviderPreset("google")};
    google.provider.clientId = "client";
    ASSERT_TRUE(StoreSignIn(MailServer::Pop, google));
    ASSERT_TRUE(StoreSignIn(MailServer::Smtp, google));
    SetAccessTokenSource(&tokens_);
  }
  void TearDown() override {
    // The source, the prompter and the hooks all refer to members of this fixture and are held
    // outside it, so they are withdrawn before it is destroyed.
    SetAccessTokenSource(nullptr);
    SetPasswordPrompter(nullptr);
    MailCheckHooks() = CheckMailHooks{};
    PopPassword().reset();
    unsetenv("SSL_CERT_FILE");
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
  // One check against `pop` behind TLS (`tls`) or in clear: the lines it was sent.
  Lines Check(FakePop& pop, bool tls = true) {
    // Negotiated lets the client start in clear and look for TLS in what the server offers, which
    // is how the cases without TLS reach their refusal.
    EXPECT_TRUE(StoreSecurity(MailServer::Pop, {tls ? TlsMode::Implicit : TlsMode::Negotiated, false}));
    // The conversation runs on the server's own thread and uses `pop` by reference. Reading `pop`
    // afterwards is sound because Lines() joins that thread before this method returns.
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    TlsFront front(cert_.certFile, cert_.keyFile, server.port());
    // The account has the form user@host:port. With TLS it names the front, which passes the
    // decrypted bytes on to the script server; in clear it names the script server itself.
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(tls ? front.port() : server.port())).c_str());
    CheckMail();
    return server.Lines();
  }
  // A POP server that offers `capa` and takes the tokens in `accepted`; a
  // refused one gets `challenge` (an error challenge; none: "-ERR" at once).
  static void Script(FakePop& pop, const std::string& capa, const std::set<std::string>& accepted,
                     const std::string& challenge) {
    // Remembers that an error challenge is out and its answer is due. The state sits behind a
    // shared pointer because the lambda's captures are const, and copies made when it is stored in
    // `intercept` must share one flag.
    auto ending = std::make_shared<bool>(false);
    pop.messages = {MakeMessage("one")};
    // Returning true means that the line has been answered here, false leaves it to FakePop's own
    // handling. The comma expressions send the answer first and then return true.
    pop.intercept = [=](Peer& peer, const std::string& line) {
      if (line == "CAPA") return peer.Send(capa), true;
      // An empty continuation asks for the response on a line of its own, so the token arrives
      // with the next line.
      if (line.rfind("AUTH ", 0) == 0) return peer.Send("+ \r\n"), true;
      // Tested before looking for a token, since the answer to a challenge, "" or "AQ==", carries
      // none and would otherwise fall through to FakePop.
      if (*ending) {
        *ending = false;
        return peer.Send("-ERR [AUTH] Authentication failed.\r\n"), true;
      }
      std::string token = TokenIn(line);
      // Ordinary commands such as STAT end up here, since they contain no bearer token.
      if (token.empty()) return false;
      if (accepted.count(token)) return peer.Send("+OK Logged in.\r\n"), true;
      if (challenge.empty()) return peer.Send("-ERR [AUTH] Authentication failed.\r\n"), true;
      *ending = true;
      return peer.Send("+ " + challenge + "\r\n"), true;
    };
  }

  TestCertificates certificates_;
  TestCertificates::Server cert_;
  DropRecord record_;
  // Installed by address in SetUp, so tests assign a new script to it instead of replacing the
  // object.
  ScriptedTokens tokens_;
  int passwordAsks_ = 0;
};

constexpr char kBothOffered[] = "+OK\r\nUSER\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\n.\r\n";
constexpr char kXOAuth2Offered[] = "+OK\r\nSASL XOAUTH2\r\n.\r\n";

// A server that offers both mechanisms must get OAUTHBEARER, one with XOAUTH2 alone must get that.
// The good token is taken at the first try, so there is no renewal and no question for a password.
TEST_F(TokenSignInTest, PopSignsInWithTheMechanismOffered) {
  struct Case {
    const char* name;
    std::string capa;
    std::string command;
  } cases[] = {
      {"both offered", kBothOffered, "AUTH OAUTHBEARER"},
      {"XOAUTH2 only", kXOAuth2Offered, "AUTH XOAUTH2"},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    tokens_ = ScriptedTokens({"tok-fresh"});
    FakePop pop;
    Script(pop, c.capa, {"tok-fresh"}, kGoogleRefusal);
    Lines lines = Check(pop);
    // The checks below index up to lines[3]: CAPA, the AUTH command, the response and STAT.
    ASSERT_GE(lines.size(), 4u) << c.name;
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 2), (Lines{"CAPA", c.command})) << c.name;
    EXPECT_EQ(lines[3], "STAT") << c.name;
    EXPECT_EQ(lines.back(), "QUIT") << c.name;
    EXPECT_EQ(record_.added.size(), 1u) << c.name;
    EXPECT_EQ(AlertTexts(), Lines{"You have new mail."}) << c.name;
    EXPECT_EQ(passwordAsks_, 0) << c.name;
    EXPECT_TRUE(tokens_.renewed.empty()) << c.name;
    if (c.command == "AUTH XOAUTH2") {
      EXPECT_EQ(lines[2], kXOAuth2Fresh) << c.name;
    } else {
      std::string account = Text(kSettingPopAccount);
      std::string port = account.substr(account.rfind(':') + 1);
      // The literal is split after "\x01" because a hex escape takes in as many hex digits as
      // follow; the "a" of "auth" would otherwise become part of it.
      EXPECT_EQ(Decoded(lines[2]), "n,a=jo,\x01host=127.0.0.1\x01port=" + port + "\x01" "auth=Bearer tok-fresh\x01\x01")
          << c.name;
    }
    // The record collects what was added, so without a reset the next case would count two
    // messages.
    record_ = DropRecord{};
  }
}

// A refused token is renewed and tried again on the same connection; a
// second refusal is told once, with the provider and the server's status,
// and the mail stays on the server.
TEST_F(TokenSignInTest, ARefusedTokenIsRenewedOnceThenTold) {
  struct Case {
    const char* name;
    // Handed out in turn: the first at sign-in, the second at the renewal. With only "tok-stale"
    // in the list the renewal itself fails, and the user is told to sign in again instead of
    // reading the server's refusal.
    std::vector<std::string> tokens;
    // When empty, the server refuses with -ERR at once, so the empty abort line is missing from
    // the expected conversation and the second AUTH follows the first response directly.
    std::string challenge;
    Lines login;       // the lines up to the end of the sign-in
    bool fetched;
    std::string alert;  // the one alert, "" for the new-mail notice
  } cases[] = {
      {"renewed and taken", {"tok-stale", "tok-fresh"}, kGoogleRefusal,
       {"CAPA", "AUTH XOAUTH2", kXOAuth2Stale, "", "AUTH XOAUTH2", kXOAuth2Fresh, "STAT"}, true, ""},
      {"refused at once, renewed and taken", {"tok-stale", "tok-fresh"}, "",
       {"CAPA", "AUTH XOAUTH2", kXOAuth2Stale, "AUTH XOAUTH2", kXOAuth2Fresh, "STAT"}, true, ""},
      {"refused twice", {"tok-stale", "tok-other"}, kGoogleRefusal,
       {"CAPA", "AUTH XOAUTH2", kXOAuth2Stale, "", "AUTH XOAUTH2",
        "dXNlcj1qbwFhdXRoPUJlYXJlciB0b2stb3RoZXIBAQ==", "", "QUIT"},
       false,
       "The POP server refused the OAuth 2.0 sign-in through Google, also with a renewed access token:\r\n"
       "-ERR [AUTH] Authentication failed. (status 401)"},
      {"the renewal refused", {"tok-stale"}, kGoogleRefusal, {"CAPA", "AUTH XOAUTH2", kXOAuth2Stale, "", "QUIT"},
       false, ScriptedTokens::kSignInAgain},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    record_ = DropRecord{};
    tokens_ = ScriptedTokens(c.tokens);
    FakePop pop;
    Script(pop, kXOAuth2Offered, {"tok-fresh"}, c.challenge);
    Lines lines = Check(pop);
    if (c.fetched) {
      // After a successful sign-in only the beginning is compared, as the lines for fetching mail
      // follow. A refused check is compared whole, which proves that no STAT or other command
      // slips in before QUIT.
      ASSERT_GE(lines.size(), c.login.size()) << c.name;
      EXPECT_EQ(Lines(lines.begin(), lines.begin() + c.login.size()), c.login) << c.name;
      EXPECT_EQ(AlertTexts(), Lines{"You have new mail."}) << c.name;
      EXPECT_EQ(record_.added.size(), 1u) << c.name;
    } else {
      EXPECT_EQ(lines, c.login) << c.name;
      EXPECT_EQ(AlertTexts(), Lines{c.alert}) << c.name;
      EXPECT_TRUE(record_.added.empty()) << c.name;
      // A failed sign-in must not cost the user mail: nothing was added locally and nothing may be
      // deleted on the server.
      EXPECT_TRUE(pop.deleted.empty()) << c.name;
    }
    // One renewal for the POP server in each case, including the one where the renewal brings no
    // token.
    EXPECT_EQ(tokens_.renewed, std::vector<MailServer>{MailServer::Pop}) << c.name;
    // The connection must have been given up on the failing paths too, or it would still be
    // claimed when the next check begins.
    EXPECT_EQ(ClaimedConnection(), nullptr) << c.name;
  }
}

// No token goes where it could be read or where nobody takes it, and a
// check without a token is told and skipped before connecting.
TEST_F(TokenSignInTest, NoTokenIsSentInClearOrToAServerThatDoesNotTakeIt) {
  struct Case {
    const char* name;
    bool tls;
    std::string capa;
    Lines sent;
    // A "*" stands for the port, which changes from run to run; the text on either side of it is
    // looked for separately.
    std::string alert;
  } cases[] = {
      {"no TLS offered", false, "+OK\r\nSASL XOAUTH2\r\nUSER\r\n.\r\n", {"CAPA", "QUIT"},
       "The POP server 127.0.0.1:* offers no secure connection (TLS): an OAuth 2.0 sign-in is sent only over TLS"},
      {"no mechanism offered", true, "+OK\r\nSASL PLAIN\r\nUSER\r\n.\r\n", {"CAPA", "QUIT"},
       "offers no OAuth 2.0 sign-in (XOAUTH2 or OAUTHBEARER)"},
      {"no CAPA", true, "-ERR unknown\r\n", {"CAPA", "QUIT"}, "offers no OAuth 2.0 sign-in"},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    // A token the server would accept is ready, so its absence from the conversation is the
    // client's decision and not a lack of tokens.
    tokens_ = ScriptedTokens({"tok-fresh"});
    FakePop pop;
    Script(pop, c.capa, {"tok-fresh"}, "");
    // The whole conversation is compared: after CAPA the client may only leave, without an AUTH
    // command and without falling back to USER.
    EXPECT_EQ(Check(pop, c.tls), c.sent) << c.name;
    ASSERT_EQ(AlertTexts().size(), 1u) << c.name;
    std::string alert = AlertTexts()[0];
    // With a "*", start and end are the parts around it. Without one, find gives npos: start is
    // the whole text, and npos + 1 wraps to 0, so end is the whole text as well and the check is
    // only made twice.
    std::string start = c.alert.substr(0, c.alert.find('*'));
    std::string end = c.alert.substr(c.alert.find('*') + 1);
    EXPECT_TRUE(Contains(alert, start) && Contains(alert, end)) << c.name << ": " << alert;
    EXPECT_EQ(passwordAsks_, 0) << c.name;
  }
}

// Queued mail does not wait for a check that signs in with a token: such
// a check asks for no password, and it may fail without holding mail back.
TEST_F(TokenSignInTest, ACheckWithoutATokenIsToldAndSkipped) {
  SetSettingNumber(kSwitchSendOnCheck, 1);
  int sends = 0;
  // Mail is reported as due throughout, so whether it is sent depends only on how the check treats
  // it.
  MailCheckHooks().queuedMailDue = [] { return true; };
  MailCheckHooks().sendQueued = [&sends] { ++sends; };
  struct Case {
    const char* name;
    // False takes the token source away altogether, which must give a different message from a
    // source that is there but has no token.
    bool installed;
    std::string alert;
  } cases[] = {
      {"the source has none", true, ScriptedTokens::kSignInAgain},
      {"no source", false,
       "The POP server is set to sign in with OAuth 2.0, which this copy of the program cannot do. "
       "Choose Password for it in the Configuration dialog."},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    // An empty script makes the source fail at the first request, before a connection is worth
    // opening.
    tokens_ = ScriptedTokens();
    SetAccessTokenSource(c.installed ? &tokens_ : nullptr);
    // Nothing listens there: a connection would be one more alert.
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(FreeLoopbackPort())).c_str());
    CheckMail();
    EXPECT_EQ(AlertTexts(), Lines{c.alert}) << c.name;
    EXPECT_EQ(passwordAsks_, 0) << c.name;
    EXPECT_EQ(ClaimedConnection(), nullptr) << c.name;
    // The queued mail still goes out exactly once, although the check itself got no further than
    // its alert.
    EXPECT_EQ(sends, 1) << c.name;
    sends = 0;
  }
}

TEST_F(TokenSignInTest, TheTokenNeverReachesTheLog) {
  // Both directions are switched on, because the response goes out and a server's answer comes in;
  // a token could show up in either.
  SetSettingNumber(kSettingLogLevel, kLogSent | kLogReceived);
  LogOpen();
  tokens_ = ScriptedTokens({"tok-stale", "tok-fresh"});
  FakePop pop;
  // The stale token is refused first, so the log covers an error challenge and a renewal as well
  // as a plain success.
  Script(pop, kBothOffered, {"tok-fresh"}, kGoogleRefusal);
  Lines lines = Check(pop);
  // Closed before the file is read, so that the log is complete by then.
  LogClose();
  std::string log = ReadFile("vantor.log");
  EXPECT_TRUE(Contains(log, "AUTH OAUTHBEARER")) << log;
  // The placeholder proves that the response line was logged in masked form and not just left out.
  EXPECT_TRUE(Contains(log, LogPasswordPlaceholder())) << log;
  ASSERT_GE(lines.size(), 3u);
  // Searching for the bare tokens would miss one inside base64, so the encoded response, lines[2],
  // is searched for as well.
  for (const std::string& secret : {std::string("tok-stale"), std::string("tok-fresh"), lines[2]})
    EXPECT_FALSE(Contains(log, secret)) << secret;
  for (const auto& alert : AlertTexts()) EXPECT_FALSE(Contains(alert, "tok-")) << alert;
}

// SMTP: a server that offers `mechanisms` over TLS and takes the tokens in
// `accepted`; a refused one gets an error challenge, or with
// `refuseAtOnce` a 535 at once.
struct TokenSmtp {
  std::string mechanisms = "XOAUTH2 OAUTHBEARER";
  std::set<std::string> accepted{"tok-fresh"};
  bool refuseAtOnce = false;

  // Answers by the kind of line, and the order of the tests matters: the answer to an error
  // challenge may be empty, so `ending` is looked at before the token. Lines that match nothing
  // else get 250.
  void Serve(Peer& peer) {
    peer.Send("220 mail.example.org ESMTP\r\n");
    std::string line;
    bool ending = false;
    // Also ends when the client closes without QUIT, as it does after a refused sign-in.
    while (peer.ReadLine(line)) {
      if (line.rfind("EHLO ", 0) == 0) {
        // The hyphen after 250 announces further lines and the blank marks the last. The
        // mechanisms stand behind PLAIN, so the client has to pick its own out of the list.
        // STARTTLS is not offered.
        peer.Send("250-mail.example.org\r\n250-AUTH PLAIN " + mechanisms + "\r\n250 8BITMIME\r\n");
      } else if (line.rfind("AUTH ", 0) == 0) {
        peer.Send("334 \r\n");
      } else if (ending) {
        ending = false;
        peer.Send("535 5.7.8 Username and Password not accepted.\r\n");
      } else if (!TokenIn(line).empty()) {
        if (accepted.count(TokenIn(line))) {
          peer.Send("235 2.7.0 Accepted\r\n");
        } else if (refuseAtOnce) {
          peer.Send("535 5.7.3 Authentication unsuccessful\r\n");
        } else {
          // The refusal takes two steps: this challenge carries the status, and the 535 follows
          // once the client has answered it.
          ending = true;
          peer.Send(std::string("334 ") + kGoogleRefusal + "\r\n");
        }
      } else if (line == "QUIT") {
        peer.Send("221 bye\r\n");
        return;
      } else {
        peer.Send("250 ok\r\n");
      }
    }
  }
};

// Runs the sign-in inside SmtpSession::Hello over TLS, with a token taken at once, renewed after
// either form of refusal, refused twice, not renewable, or without a usable mechanism.
TEST_F(TokenSignInTest, SmtpSignsInWithATokenRenewedOnce) {
  struct Case {
    const char* name;
    std::string mechanisms;
    bool refuseAtOnce;
    std::vector<std::string> tokens;
    // A "*" marks a line that is not compared. Refused sign-ins end without QUIT, whereas a server
    // with no fitting mechanism still gets one.
    Lines sent;  // after EHLO
    bool authenticated;
    std::string alert;
  } cases[] = {
      {"XOAUTH2", "XOAUTH2", false, {"tok-fresh"}, {"AUTH XOAUTH2", kXOAuth2Fresh, "QUIT"}, true, ""},
      {"renewed after an error challenge", "XOAUTH2", false, {"tok-stale", "tok-fresh"},
       {"AUTH XOAUTH2", kXOAuth2Stale, "", "AUTH XOAUTH2", kXOAuth2Fresh, "QUIT"}, true, ""},
      {"renewed after a 535", "XOAUTH2", true, {"tok-stale", "tok-fresh"},
       {"AUTH XOAUTH2", kXOAuth2Stale, "AUTH XOAUTH2", kXOAuth2Fresh, "QUIT"}, true, ""},
      {"refused twice", "XOAUTH2", false, {"tok-stale", "tok-other"},
       {"AUTH XOAUTH2", kXOAuth2Stale, "", "AUTH XOAUTH2", "dXNlcj1qbwFhdXRoPUJlYXJlciB0b2stb3RoZXIBAQ==", ""},
       false,
       "The SMTP server refused the OAuth 2.0 sign-in through Google, also with a renewed access token:\r\n"
       "535 5.7.8 Username and Password not accepted. (status 401)"},
      {"OAUTHBEARER refused, its renewal too", "OAUTHBEARER", false, {"tok-stale"},
       {"AUTH OAUTHBEARER", "*", "AQ=="}, false, ScriptedTokens::kSignInAgain},
      {"no mechanism offered", "LOGIN", false, {"tok-fresh"}, {"QUIT"}, false,
       "The SMTP server 127.0.0.1:* offers no OAuth 2.0 sign-in (XOAUTH2 or OAUTHBEARER). "
       "Choose Password for it in the Configuration dialog."},
  };
  ASSERT_TRUE(StoreSecurity(MailServer::Smtp, {TlsMode::Implicit, false}));
  // The user in the responses comes from the POP account: "jo@mailhost" gives the "jo" for which
  // the expected strings were made.
  SetSettingText(kSettingPopAccount, "jo@mailhost");
  for (const Case& c : cases) {
    ui().alerts.clear();
    tokens_ = ScriptedTokens(c.tokens);
    TokenSmtp smtp;
    smtp.mechanisms = c.mechanisms;
    smtp.refuseAtOnce = c.refuseAtOnce;
    ScriptServer server([&](Peer& peer, int) { smtp.Serve(peer); });
    TlsFront front(cert_.certFile, cert_.keyFile, server.port());
    SmtpSession session;
    ASSERT_EQ(session.Open(Loopback(front.port())), 1) << c.name;
    int hello = session.Hello();
    // Hello gives a positive result only when the sign-in succeeded, and Authenticated() has to
    // agree with it.
    EXPECT_EQ(hello > 0, c.authenticated) << c.name;
    EXPECT_EQ(session.Authenticated(), c.authenticated) << c.name;
    // Closing comes before Lines(), which waits for the conversation to end; with the session
    // still open the server would sit in its read until that timed out.
    session.Close();
    Lines lines = server.Lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0].rfind("EHLO ", 0), 0u) << c.name;
    // The EHLO line carries a host name that the table cannot know, so it is checked by its
    // beginning and then dropped.
    lines.erase(lines.begin());
    ASSERT_EQ(lines.size(), c.sent.size()) << c.name;
    // The sizes were asserted equal, so one index serves both lists. The skipped "*" is the
    // OAUTHBEARER response, which contains the front's changing port.
    for (size_t i = 0; i < lines.size(); ++i)
      if (c.sent[i] != "*") EXPECT_EQ(lines[i], c.sent[i]) << c.name << " line " << i;
    if (c.alert.empty()) {
      EXPECT_TRUE(AlertTexts().empty()) << c.name << ": " << AlertTexts()[0];
    } else {
      ASSERT_EQ(AlertTexts().size(), 1u) << c.name;
      std::string start = c.alert.substr(0, c.alert.find('*'));
      // Without a "*" the end is empty, and an empty text is found in every string, so only start
      // decides.
      std::string end = c.alert.find('*') == std::string::npos ? "" : c.alert.substr(c.alert.find('*') + 1);
      EXPECT_TRUE(Contains(AlertTexts()[0], start) && Contains(AlertTexts()[0], end))
          << c.name << ": " << AlertTexts()[0];
    }
    EXPECT_EQ(ClaimedConnection(), nullptr) << c.name;
  }
}

TEST_F(TokenSignInTest, SmtpSendsNoTokenInClear) {
  // Negotiated over a server that offers no STARTTLS leaves the connection in clear.
  ASSERT_TRUE(StoreSecurity(MailServer::Smtp, {TlsMode::Negotiated, false}));
  tokens_ = ScriptedTokens({"tok-fresh"});
  TokenSmtp smtp;
  ScriptServer server([&](Peer& peer, int) { smtp.Serve(peer); });
  SmtpSession session;
  ASSERT_EQ(session.Open(Loopback(server.port())), 1);
  EXPECT_LT(session.Hello(), 0);
  session.Close();
  Lines lines = server.Lines();
  // Just EHLO and QUIT: no AUTH command was sent, let alone a token.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "QUIT");
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_TRUE(Contains(AlertTexts()[0], "an OAuth 2.0 sign-in is sent only over TLS")) << AlertTexts()[0];
  // The source is not even asked, so the lack of TLS is noticed before a token is fetched.
  EXPECT_TRUE(tokens_.asked.empty());
}

}  // namespace
