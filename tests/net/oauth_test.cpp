// The sign-in through the browser and the token store, against the tests'
// own authorization server (tests/net/oauth_server.py) on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/oauth_flow.h"
#include "net/oauth_sign_in.h"
#include "net/secret_store.h"
#include "net/sign_in.h"
#include "net/token_answer.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"
#include "tests/net/script_server.h"

namespace {

// SetUp starts the server with this id and Provider() sends it;
// ChangingTheProviderDropsTheHeldToken is refused for using another.
constexpr char kClientId[] = "vantor-test-client";
// A custom provider is named after its host.
constexpr char kProviderName[] = "127.0.0.1";

std::string Script() { return std::string(VANTOR_TEST_DIR) + "/oauth_server.py"; }

// Text that is no JSON object gives an empty object, whose members then read as 0, false or an
// empty string instead of failing.
QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

// ---- The token endpoint's answer

TEST(TokenAnswerTest, ReadsWhatTheEndpointSays) {
  // One body and what must be read from it. Where `read` is false the loop stops after the first
  // check, so the later columns matter only for bodies that are read.
  struct Case {
    const char* name;
    const char* body;
    bool read;
    const char* accessToken;
    std::optional<long> expiresIn;
    const char* refreshToken;
    const char* error;
  };
  // A lifetime may come as a number or as digits in a string ("120" reads as 120). One that cannot
  // be used is dropped while the token is kept, and 1e300 is cut to 366 * 24 * 3600 = 31622400
  // seconds. A body that cannot be parsed, or holds neither a usable bearer token nor an error,
  // gives no answer at all.
  const Case cases[] = {
      {"full answer", R"({"access_token":"a+/=","token_type":"Bearer","expires_in":3599,"refresh_token":"r"})", true,
       "a+/=", 3599, "r", ""},
      {"no type, lifetime as text", R"({"access_token":"a","expires_in":"120"})", true, "a", 120, "", ""},
      {"no lifetime", R"({"access_token":"a","token_type":"bearer"})", true, "a", std::nullopt, "", ""},
      {"lifetime of the wrong kind", R"({"access_token":"a","expires_in":"soon"})", true, "a", std::nullopt, "", ""},
      {"lifetime not positive", R"({"access_token":"a","expires_in":-5})", true, "a", std::nullopt, "", ""},
      {"lifetime beyond a year is cut", R"({"access_token":"a","expires_in":1e300})", true, "a", 366L * 24 * 3600,
       "", ""},
      {"refresh token of the wrong type", R"({"access_token":"a","refresh_token":7})", true, "a", std::nullopt, "",
       ""},
      {"error wins over a token", R"({"error":"invalid_grant","error_description":"revoked","access_token":"a"})",
       true, "", std::nullopt, "", "invalid_grant"},
      {"not a bearer token", R"({"access_token":"a","token_type":"mac"})", false, "", std::nullopt, "", ""},
      {"empty object", "{}", false, "", std::nullopt, "", ""},
      {"access token of the wrong type", R"({"access_token":12})", false, "", std::nullopt, "", ""},
      {"array", R"([{"access_token":"a"}])", false, "", std::nullopt, "", ""},
      {"html page", "<html><body>Service unavailable</body></html>", false, "", std::nullopt, "", ""},
      {"cut short", R"({"access_token":"a","expi)", false, "", std::nullopt, "", ""},
      {"empty", "", false, "", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    std::optional<TokenAnswer> answer = ReadTokenAnswer(c.body);
    // Asserted rather than expected, so a mismatch ends the test before an absent answer could be
    // dereferenced below.
    ASSERT_EQ(answer.has_value(), c.read) << c.name;
    if (!answer) continue;
    EXPECT_EQ(answer->accessToken, c.accessToken) << c.name;
    EXPECT_EQ(answer->expiresIn, c.expiresIn) << c.name;
    EXPECT_EQ(answer->refreshToken, c.refreshToken) << c.name;
    EXPECT_EQ(answer->error, c.error) << c.name;
  }
  // The table has no column for the description, so it is checked here on a body of its own.
  EXPECT_EQ(ReadTokenAnswer(R"({"error":"invalid_grant","error_description":"revoked"})")->errorDescription,
            "revoked");
}

// ---- PKCE

TEST(PkceTest, ChallengeIsTheS256OfTheVerifier) {
  // RFC 7636 appendix B.
  EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, EachPairIsFreshAndUsable) {
  PkcePair first = NewPkcePair();
  PkcePair second = NewPkcePair();
  EXPECT_NE(first.verifier, second.verifier);
  for (const PkcePair& pair : {first, second}) {
    // 43 characters is what 32 bytes make in base64url without padding (256 bits / 6, rounded up),
    // and the shortest verifier PKCE allows.
    EXPECT_EQ(pair.verifier.size(), 43u);
    // The characters PKCE allows in a verifier; none of them needs escaping in a form body.
    EXPECT_EQ(pair.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos);
    // Shows that each pair's halves belong together; the test above pins PkceChallenge itself to a
    // known value.
    EXPECT_EQ(pair.challenge, PkceChallenge(pair.verifier));
  }
}

// ---- Signing in and renewing against the tests' authorization server

class OAuthSignInTest : public NetTest {
 protected:
  // The server must be running before ChooseOAuth, because Provider() builds its addresses from
  // it. Each test then begins with OAuth chosen for both mail servers but with neither signed in.
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(server_.Start(Script(), kClientId));
    SetSettingNumber(kSettingNetworkTimeout, 5);
    ChooseOAuth(MailServer::Pop);
    ChooseOAuth(MailServer::Smtp);
  }
  // Forgets both refresh tokens so that none is carried into the next test, and leaves the base
  // fixture, which was set up first, until last.
  void TearDown() override {
    ForgetSecret(Secret::PopRefreshToken);
    ForgetSecret(Secret::SmtpRefreshToken);
    server_.Stop();
    NetTest::TearDown();
  }

  // The provider as a user would enter it by hand, with both addresses taken from the server
  // started in SetUp. The scopes are one string separated by a space, which the first sign-in test
  // finds unchanged in the page's query.
  OAuthProvider Provider() const {
    OAuthProvider provider;
    provider.preset = "custom";
    provider.authorizationUrl = server_.Url("/authorize");
    provider.tokenUrl = server_.Url("/token");
    provider.clientId = kClientId;
    provider.scopes = "mail offline";
    return provider;
  }
  // Without a provider it stores the default one from Provider(). A failing ASSERT_TRUE here marks
  // the test as failed but returns only from this helper, so the caller goes on.
  void ChooseOAuth(MailServer server, const std::optional<OAuthProvider>& provider = std::nullopt) {
    ServerSignIn signIn;
    signIn.method = SignInMethod::OAuth2;
    signIn.provider = provider ? *provider : Provider();
    ASSERT_TRUE(StoreSignIn(server, signIn));
  }

  // Stands for the user's browser: loads the page and follows its
  // redirects, the last one to the program's loopback address.
  BrowserOpener Browser() {
    // The opener starts the request and returns at once; the page arrives later, while SignIn
    // pumps the event loop. It captures the fixture, so a store holding it must not outlive the
    // test.
    return [this](const std::string& url) {
      openedUrls_.push_back(url);
      // Where the redirect will come to, and whether only 127.0.0.1 takes
      // it there (Qt's handler listens on every address unless told).
      int port = QUrl(QUrlQuery(QUrl(QString::fromStdString(url))).queryItemValue("redirect_uri", QUrl::FullyDecoded))
                     .port();
      // Probed at this moment because the program's listener has to be up by the time the browser
      // is sent to the provider, and need not be there once the sign-in is over.
      loopbackOnly_ = PortAccepts(port, "127.0.0.1") && !PortAccepts(port, SpareLoopbackAddress().c_str());
      QNetworkReply* reply = browser_.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
      // Runs when the last response has been read, so the page kept is the one at the end of the
      // redirects. The reply is deleted later because this handler is called from its own signal.
      QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        shownPage_ = reply->readAll().toStdString();
        reply->deleteLater();
      });
      return true;
    };
  }

  // Sends the query to the server's control address and parses the state it answers with. Tests
  // pass settings such as "expires_in=30" to change how the server behaves, and nothing when they
  // only want to read.
  QJsonObject State(const std::string& query = "") const { return Json(server_.Control(query)); }
  // Asks the server afresh on each call, so two calls around a step show what that step did. A
  // name the server does not report counts as 0.
  int Count(const char* name) const { return State()["counts"].toObject()[name].toInt(); }
  // Keeps the order of the server's list, which LastIssued relies on to find the newest value.
  std::vector<std::string> Issued(const char* kind) const {
    std::vector<std::string> values;
    for (const QJsonValue& value : State()["issued"].toObject()[kind].toArray())
      values.push_back(value.toString().toStdString());
    return values;
  }
  // Gives an empty string when nothing was issued. Compared with an optional token that is still a
  // mismatch for std::nullopt, so a missing token cannot pass as equal.
  std::string LastIssued(const char* kind) const {
    std::vector<std::string> values = Issued(kind);
    return values.empty() ? "" : values.back();
  }

  OAuthTestServer server_;
  QNetworkAccessManager browser_;
  // One entry for each time a store called Browser(); an empty list shows that no page was opened.
  std::vector<std::string> openedUrls_;
  std::string shownPage_;  // what the browser showed last: the program's loopback page
  // Set when Browser() is called, so it stays false if no page was ever opened.
  bool loopbackOnly_ = false;
};

TEST_F(OAuthSignInTest, SignsInThroughTheBrowserWithPkceAndKeepsTheTokens) {
  OAuthTokenStore store(Browser());
  // SignIn returns only after the redirect has come in and the code has been exchanged, so the
  // checks below read finished results.
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  EXPECT_TRUE(AlertTexts().empty());
  // The page asked for: a loopback redirect on a port of its own, the state
  // and an S256 challenge (the server also checked the verifier).
  ASSERT_EQ(openedUrls_.size(), 1u);
  QUrlQuery query(QUrl(QString::fromStdString(openedUrls_[0])));
  QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
  EXPECT_EQ(redirect.host(), "127.0.0.1");
  EXPECT_GT(redirect.port(), 0);
  // A port other than the server's shows that the redirect leads to the program's own listener.
  EXPECT_NE(redirect.port(), server_.port());
  EXPECT_TRUE(loopbackOnly_);
  EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
  EXPECT_GE(query.queryItemValue("state").size(), 16);
  EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "mail offline");
  EXPECT_EQ(Count("code_grants"), 1);
  EXPECT_NE(shownPage_.find(Text(kTextOAuthCallbackPage)), std::string::npos) << shownPage_;
  // The code, with its '/', '+' and '=', reached the token endpoint intact.
  EXPECT_EQ(Count("refused"), 0);

  // The refresh token is kept as a secret, the access token served from
  // memory without a renewal while it is fresh.
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), LastIssued("refresh_tokens"));
  // Secrets are kept per mail server: signing in for POP must leave the SMTP one unset.
  EXPECT_EQ(ReadSecret(Secret::SmtpRefreshToken), std::nullopt);
  {
    std::optional<std::string> token = store.AccessToken(MailServer::Pop);
    EXPECT_EQ(token, LastIssued("access_tokens"));
  }
  {
    std::optional<std::string> token = store.AccessToken(MailServer::Pop);
    EXPECT_EQ(token, LastIssued("access_tokens"));
  }
  EXPECT_EQ(Count("refresh_grants"), 0);
  EXPECT_TRUE(AlertTexts().empty());
  // The progress window went with the sign-in.
  EXPECT_EQ(ProgressCurrentEntry(), nullptr);
}

TEST_F(OAuthSignInTest, TheInstalledStoreSignsInForTheConfigurationDialog) {
  // With no store installed the call reports failure and has nothing to sign in with, so this must
  // come before the installation below.
  EXPECT_FALSE(SignInThroughBrowser(MailServer::Smtp));  // none installed
  OAuthTokenStore store(Browser());
  InstallOAuthTokenStore(&store);
  EXPECT_EQ(InstalledAccessTokenSource(), &store);
  EXPECT_TRUE(SignInThroughBrowser(MailServer::Smtp));
  EXPECT_EQ(ReadSecret(Secret::SmtpRefreshToken), LastIssued("refresh_tokens"));
  // The installed pointer refers to the local store, so it has to be withdrawn before the store
  // goes out of scope.
  InstallOAuthTokenStore(nullptr);
  EXPECT_EQ(InstalledAccessTokenSource(), nullptr);
}

TEST_F(OAuthSignInTest, EachBadAnswerGivesOneAlertAndNoSignIn) {
  // A server mode and what the user must be told. `detail` is the part of the alert that comes
  // from the answer itself, and `codeGrants` how many codes the server may have exchanged.
  struct Case {
    const char* name;
    const char* mode;
    int alert;
    const char* detail;  // in the alert, besides the provider's name
    int codeGrants;
  };
  // The first two rows fail at the redirect, before the token endpoint is asked; the other three
  // fail at the token endpoint, after a good redirect.
  const Case cases[] = {
      {"the user denied access", "authorize=deny", kTextOAuthDenied, "access_denied: The user said no", 0},
      {"a redirect with another state", "authorize=wrong_state", kTextOAuthWrongState, "", 0},
      {"garbage from the token endpoint", "token=garbage", kTextOAuthBadAnswer, "HTTP 200", 0},
      {"an error page from the token endpoint", "token=html_error", kTextOAuthBadAnswer, "HTTP 500", 0},
      {"a token endpoint too slow", "token=slow&slow_seconds=8", kTextOAuthTimedOut, "", 0},
  };
  // With a limit of 1 the row whose answer is delayed by 8 gives up sooner than it would under
  // SetUp's 5.
  SetSettingNumber(kSettingNetworkTimeout, 1);
  for (const Case& c : cases) {
    // Drops the previous row's alerts, so that exactly one is expected in each round.
    ui().ClearRecords();
    // The defaults undo the previous row's mode. The row's own mode comes last because it repeats
    // one of their keys and has to override it: for the slow row the query holds token=normal and
    // later token=slow.
    State(std::string("authorize=redirect&token=normal&reset=1&") + c.mode);
    OAuthTokenStore store(Browser());
    EXPECT_FALSE(store.SignIn(MailServer::Pop)) << c.name;
    ASSERT_EQ(AlertTexts().size(), 1u) << c.name;
    std::string alert = AlertTexts()[0];
    std::string format = Text(c.alert);
    // Only the fixed text before the first '%' is compared, since what follows is filled in. If
    // the format has no '%', find gives npos and both strings are compared whole.
    EXPECT_EQ(alert.substr(0, format.find('%')), format.substr(0, format.find('%'))) << c.name << ": " << alert;
    EXPECT_NE(alert.find(kProviderName), std::string::npos) << c.name << ": " << alert;
    EXPECT_NE(alert.find(c.detail), std::string::npos) << c.name << ": " << alert;
    EXPECT_EQ(Count("code_grants"), c.codeGrants) << c.name;
    // Tests whether the mode starts with "authorize=": true for "authorize=deny", false for
    // "token=garbage". The browser's page is answered before the token exchange is known to have
    // worked, so failures at the token endpoint still show the ordinary page.
    bool redirectFailed = std::string(c.mode).rfind("authorize=", 0) == 0;
    EXPECT_NE(shownPage_.find(Text(redirectFailed ? kTextOAuthCallbackFailedPage : kTextOAuthCallbackPage)),
              std::string::npos)
        << c.name << ": " << shownPage_;
    EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), std::nullopt) << c.name;
    EXPECT_EQ(ProgressCurrentEntry(), nullptr) << c.name;
  }
}

// A missing refresh token is no failure: SignIn succeeds, the user is told once, and the access
// token is served from memory with nothing kept as a secret.
TEST_F(OAuthSignInTest, ATokenWithoutRefreshTokenServesUntilItExpires) {
  State("token=no_refresh");
  OAuthTokenStore store(Browser());
  EXPECT_TRUE(store.SignIn(MailServer::Pop));
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_EQ(AlertTexts()[0], FormatText(kTextOAuthNoRefreshToken, kProviderName));
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), std::nullopt);
  {
    std::optional<std::string> token = store.AccessToken(MailServer::Pop);
    EXPECT_EQ(token, LastIssued("access_tokens"));
  }
}

// Three sign-ins fail for three reasons, each with one alert, and the alerts are compared in the
// order of the attempts.
TEST_F(OAuthSignInTest, NoBrowserNoClientIdOrNoOAuthChoiceIsTold) {
  OAuthTokenStore noBrowser([](const std::string&) { return false; });
  EXPECT_FALSE(noBrowser.SignIn(MailServer::Pop));
  OAuthProvider withoutClient = Provider();
  withoutClient.clientId.clear();
  // Uses the SMTP entry, so POP keeps its full provider until it is switched to a password below.
  ChooseOAuth(MailServer::Smtp, withoutClient);
  OAuthTokenStore store(Browser());
  EXPECT_FALSE(store.SignIn(MailServer::Smtp));
  ServerSignIn password;
  ASSERT_TRUE(StoreSignIn(MailServer::Pop, password));
  EXPECT_FALSE(store.SignIn(MailServer::Pop));
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{FormatText(kTextOAuthBrowserFailed, kProviderName),
                                                    FormatText(kTextOAuthNoClientId, kProviderName),
                                                    Text(kTextOAuthNotChosen)}));
  // None of the attempts reached the provider's page, although the second store had a working
  // browser.
  EXPECT_EQ(Count("authorizations"), 0);
}

TEST_F(OAuthSignInTest, CancellingTheWaitForThePageEndsTheSignInSilently) {
  // Progress display is switched on so that the waiting text is painted and can be found in the
  // records below.
  SetSettingNumber(kSwitchShowProgress, 1);
  OAuthTokenStore store([](const std::string&) { return true; });  // a browser whose user never answers
  // Has to be set before SignIn, which does not return while it waits; the timer fires inside that
  // wait.
  EscapeAfter(300);
  EXPECT_FALSE(store.SignIn(MailServer::Pop));
  EXPECT_TRUE(AlertTexts().empty());
  // Asserted because back() on an empty list is undefined.
  ASSERT_FALSE(ui().progressPaints.empty());
  EXPECT_EQ(ui().progressPaints.back().text, FormatText(kTextOAuthWaitingForPage, kProviderName));
  EXPECT_EQ(ProgressCurrentEntry(), nullptr);
  EXPECT_EQ(Count("code_grants"), 0);
}

TEST_F(OAuthSignInTest, RenewsATokenNearItsExpiryAndAfterTheProgramStartsAgain) {
  State("expires_in=30");  // within the minute of margin: due at once
  {
    OAuthTokenStore store(Browser());
    ASSERT_TRUE(store.SignIn(MailServer::Pop));
    std::string first = LastIssued("access_tokens");
    // The token has 30 seconds left, less than the minute of margin, so this call renews it
    // instead of serving it from memory.
    std::optional<std::string> renewed = store.AccessToken(MailServer::Pop);
    EXPECT_EQ(Count("refresh_grants"), 1);
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, first);
    EXPECT_EQ(*renewed, LastIssued("access_tokens"));
  }
  // Later tokens last 3600 seconds, well beyond the margin, so one renewal is enough for the store
  // created next.
  State("expires_in=3600");
  // The first store is gone with its memory, so this one has only the kept refresh token to start
  // from.
  OAuthTokenStore restarted(Browser());
  {
    std::optional<std::string> token = restarted.AccessToken(MailServer::Pop);
    EXPECT_EQ(token, LastIssued("access_tokens"));
  }
  // One renewal by the first store and one by this one.
  EXPECT_EQ(Count("refresh_grants"), 2);
  {
    std::optional<std::string> token = restarted.AccessToken(MailServer::Pop);
    EXPECT_EQ(token, LastIssued("access_tokens"));
  }
  // Still 2: the second request was served from memory.
  EXPECT_EQ(Count("refresh_grants"), 2);
  EXPECT_TRUE(AlertTexts().empty());
}

// With rotate=1 a renewal also brings a new refresh token. The store must keep it in place of the
// old one, or the next renewal would send a token the server no longer takes.
TEST_F(OAuthSignInTest, ARotatedRefreshTokenReplacesTheKeptOne) {
  OAuthTokenStore store(Browser());
  ASSERT_TRUE(store.SignIn(MailServer::Smtp));
  std::string first = LastIssued("refresh_tokens");
  State("rotate=1");
  EXPECT_TRUE(store.RenewAfterRefusal(MailServer::Smtp));
  std::string second = LastIssued("refresh_tokens");
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadSecret(Secret::SmtpRefreshToken), second);
  // This second renewal shows that the replacement is what the store really sends, not merely what
  // it has saved.
  EXPECT_TRUE(store.RenewAfterRefusal(MailServer::Smtp));  // the old one would be refused now
  EXPECT_EQ(Count("refused"), 0);
}

// Covers a refusal mended by renewal, then one that is not. Once the refresh token itself is
// refused it is forgotten, the user is told once, and the store stays quiet until a new sign-in.
TEST_F(OAuthSignInTest, ARefusedRenewalAsksOnceToSignInAgain) {
  OAuthTokenStore store(Browser());
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  std::string token = *store.AccessToken(MailServer::Pop);
  // The server refused that token: renewed once, a new one is ready.
  EXPECT_TRUE(store.RenewAfterRefusal(MailServer::Pop));
  // The renewed token must be the one handed out from now on, or the mail server would be given
  // the refused one again.
  EXPECT_NE(store.AccessToken(MailServer::Pop), token);
  EXPECT_TRUE(AlertTexts().empty());

  State("revoke=all");
  EXPECT_FALSE(store.RenewAfterRefusal(MailServer::Pop));
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_EQ(AlertTexts()[0],
            FormatText(kTextOAuthSignInAgain, kProviderName, "invalid_grant: refresh token revoked or unknown"));
  // A refused refresh token is of no further use, so it is dropped; compare the unreachable
  // provider below, where it is kept.
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), std::nullopt);
  // Later checks are skipped without asking again, and without asking the
  // provider.
  int refused = Count("refused");
  EXPECT_EQ(store.AccessToken(MailServer::Pop), std::nullopt);
  EXPECT_FALSE(store.RenewAfterRefusal(MailServer::Pop));
  EXPECT_EQ(AlertTexts().size(), 1u);
  // The same count as before the two calls, so neither sent a request that the provider refused.
  EXPECT_EQ(Count("refused"), refused);

  // Signing in again mends it.
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  {
    std::optional<std::string> token = store.AccessToken(MailServer::Pop);
    EXPECT_EQ(token, LastIssued("access_tokens"));
  }
  // Still the single alert from the refusal: the new sign-in succeeded without adding one.
  EXPECT_EQ(AlertTexts().size(), 1u);
}

TEST_F(OAuthSignInTest, WithoutASignInTheCheckIsToldOnceAndSkipped) {
  OAuthTokenStore store(Browser());
  EXPECT_EQ(store.AccessToken(MailServer::Smtp), std::nullopt);
  // The second request gives the same result, but the alert list below still holds only one text.
  EXPECT_EQ(store.AccessToken(MailServer::Smtp), std::nullopt);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{FormatText(kTextOAuthNotSignedIn, kProviderName)});
  EXPECT_TRUE(openedUrls_.empty());  // never the browser on its own
  // A server that signs in with its password has no token to give.
  ASSERT_TRUE(StoreSignIn(MailServer::Pop, ServerSignIn{}));
  EXPECT_EQ(store.AccessToken(MailServer::Pop), std::nullopt);
  // Choosing the password adds no alert, since having no token is then the normal state.
  EXPECT_EQ(AlertTexts().size(), 1u);
}

TEST_F(OAuthSignInTest, AnUnreachableProviderKeepsTheRefreshTokenForTheNextCheck) {
  OAuthTokenStore store(Browser());
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  std::string refreshToken = LastIssued("refresh_tokens");
  // From here connections to the provider fail. TearDown calls Stop again on the stopped server.
  server_.Stop();
  EXPECT_FALSE(store.RenewAfterRefusal(MailServer::Pop));
  ASSERT_EQ(AlertTexts().size(), 1u);
  // Compares only the first 20 characters, because the end of the alert carries a network error
  // text this test does not know. Finding them at position 0 means the alert begins with them.
  EXPECT_EQ(AlertTexts()[0].find(FormatText(kTextOAuthUnreachable, kProviderName, "").substr(0, 20)), 0u)
      << AlertTexts()[0];
  // Failing to reach the provider says nothing about the token, so it stays for a later attempt.
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), refreshToken);
  // The next check tries again (and is told again: nothing has changed).
  EXPECT_EQ(store.AccessToken(MailServer::Pop), std::nullopt);
  // One alert for each failed attempt, unlike a refusal, which is told once.
  EXPECT_EQ(AlertTexts().size(), 2u);
}

// A renewal paints its own progress text while the mail check's window is open. Afterwards the
// check's entry must be current again, neither closed nor left with the renewal's text.
TEST_F(OAuthSignInTest, ARenewalDuringACheckKeepsTheChecksProgressWindow) {
  // A lifetime of 30 seconds makes the AccessToken call below renew, which is what brings up the
  // second progress text.
  State("expires_in=30");
  OAuthTokenStore store(Browser());
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  ProgressOpen();
  Progress(0, "Checking mail", 10);
  ASSERT_TRUE(store.AccessToken(MailServer::Pop));
  ASSERT_NE(ProgressCurrentEntry(), nullptr);
  EXPECT_EQ(ProgressCurrentEntry()->text, "Checking mail");
  // The renewal's text is gone by now, so it is looked for among the recorded paints.
  bool renewingShown = false;
  for (const ProgressEntry& paint : ui().progressPaints)
    renewingShown |= paint.text == FormatText(kTextOAuthRenewing, kProviderName);
  EXPECT_TRUE(renewingShown);
  ProgressClose();
}

TEST_F(OAuthSignInTest, ChangingTheProviderDropsTheHeldToken) {
  OAuthTokenStore store(Browser());
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  OAuthProvider other = Provider();
  // Only the client id differs; the addresses and the kept refresh token are unchanged, so the
  // renewal still reaches the same server.
  other.clientId = "another-registration";
  ChooseOAuth(MailServer::Pop, other);
  // The held token is not served for the new registration; its renewal
  // goes to the provider, which refuses the other client.
  EXPECT_EQ(store.AccessToken(MailServer::Pop), std::nullopt);
  EXPECT_EQ(Count("refused"), 1);
}

TEST_F(OAuthSignInTest, NoTokenCodeOrVerifierReachesTheLogOrAnAlert) {
  SetSettingNumber(kSettingLogLevel, 0xff);
  ASSERT_EQ(LogOpen(), 0);
  // The short lifetime forces a renewal, and revoking then makes another one fail, so the log sees
  // a sign-in, a renewal and a refusal.
  State("expires_in=30");
  OAuthTokenStore store(Browser());
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  ASSERT_TRUE(store.AccessToken(MailServer::Pop));
  State("revoke=all");
  EXPECT_FALSE(store.RenewAfterRefusal(MailServer::Pop));
  // Closed before the file is read back, so that the whole log is there to search.
  LogClose();
  std::string log = ReadWholeFile(PathOf(Text(kSettingLogFileName)));
  EXPECT_NE(log.find(kProviderName), std::string::npos);  // the log was written
  std::vector<std::string> secrets;
  for (const char* kind : {"codes", "access_tokens", "refresh_tokens", "verifiers"})
    for (const std::string& value : Issued(kind)) secrets.push_back(value);
  // The least these steps issue is one code, one verifier, one refresh token and two access
  // tokens. Without this check, empty lists would let the loop below pass without comparing
  // anything.
  ASSERT_GE(secrets.size(), 5u);
  for (const std::string& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "in the log";
    for (const std::string& alert : AlertTexts()) EXPECT_EQ(alert.find(secret), std::string::npos) << alert;
  }
}

// Checks the test server itself: its introspection must know a token it issued, name the user, and
// stop accepting the token once it has expired.
TEST_F(OAuthSignInTest, IntrospectionAnswersForTheTokensIssued) {
  OAuthTokenStore store(Browser());
  ASSERT_TRUE(store.SignIn(MailServer::Pop));
  std::string token = *store.AccessToken(MailServer::Pop);
  // Escaped so that a '/', '+' or '=' in the token would not be taken as part of the address,
  // above all in the form that puts the token in the path.
  std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(token)).toStdString();
  for (const std::string& path : {"/introspect?token=" + encoded, "/introspect/" + encoded}) {
    QJsonObject answer = Json(HttpGetBody(server_.port(), path));
    EXPECT_TRUE(answer["active"].toBool()) << path;
    EXPECT_EQ(answer["username"].toString(), "alice") << path;
  }
  State("expire=all");
  EXPECT_FALSE(Json(HttpGetBody(server_.port(), "/introspect?token=" + encoded))["active"].toBool());
  // A token the server never issued gets the same answer as an expired one.
  EXPECT_FALSE(Json(HttpGetBody(server_.port(), "/introspect?token=made-up"))["active"].toBool());
}

// ---- End to end: a real browser follows the provider's page to the
// program's loopback redirect.

TEST_F(OAuthSignInTest, HeadlessChromiumFollowsThePageToTheLoopbackRedirect) {
  if (!HeadlessChromium::Available()) GTEST_SKIP() << "chromium is not installed";
  // The server now shows a page that the browser has to act on, instead of redirecting straight
  // away.
  State("authorize=page");
  // Declared before the store, whose opener refers to it, so that it is destroyed after the store.
  HeadlessChromium chromium;
  OAuthTokenStore store([&chromium](const std::string& url) { return chromium.Open(url); });
  // The result is kept so that the browser is closed before the assertion, which may leave the
  // test.
  bool signedIn = store.SignIn(MailServer::Pop);
  chromium.Close();
  ASSERT_TRUE(signedIn) << (AlertTexts().empty() ? "" : AlertTexts()[0]);
  EXPECT_TRUE(AlertTexts().empty());
  EXPECT_EQ(Count("authorizations"), 1);
  EXPECT_EQ(Count("code_grants"), 1);
  EXPECT_EQ(ReadSecret(Secret::PopRefreshToken), LastIssued("refresh_tokens"));
  {
    std::optional<std::string> token = store.AccessToken(MailServer::Pop);
    EXPECT_EQ(token, LastIssued("access_tokens"));
  }
}

}  // namespace
