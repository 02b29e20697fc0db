#include "net/oauth_flow.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QOAuthOobReplyHandler>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <array>
#include <optional>

#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"

namespace {

using Stage = QAbstractOAuth::Stage;
using Parameters = QMultiMap<QString, QVariant>;

// The path of the loopback redirect; requests for anything else (a
// browser's favicon) are no answer of the provider.
constexpr char kCallbackPath[] = "callback";

QByteArray Base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray RandomBytes(int count) {
  QByteArray bytes(count, '\0');
  // system() draws from the operating system's secure source.
  for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return bytes;
}

// Qt's handlers read the token endpoint's reply themselves and, on any
// failure, only warn (with the body, which may hold a token) and never
// signal: the flow would wait for ever. This one reads the reply itself
// into `answer`, with the endpoint's failures told apart.
template <class Base>
class TokenReplyHandler : public Base {
 public:
  std::optional<OAuthResult> answer;

  void networkReplyFinished(QNetworkReply* reply) override {
    OAuthResult result;
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      // No HTTP answer at all: refused connection, bad host, or the
      // transfer limit cut it off (reported as cancelled).
      result.outcome = reply->error() == QNetworkReply::OperationCanceledError ? OAuthOutcome::TimedOut
                                                                              : OAuthOutcome::Unreachable;
      result.detail = reply->errorString().toStdString();
    } else {
      QByteArray body = reply->readAll();
      std::optional<TokenAnswer> read = ReadTokenAnswer(std::string_view(body.constData(), body.size()));
      if (!read) {
        result.outcome = OAuthOutcome::BadAnswer;
        result.detail = "HTTP " + std::to_string(status.toInt());
      } else if (!read->error.empty()) {
        result.outcome = OAuthOutcome::Refused;
        result.detail = read->error + (read->errorDescription.empty() ? "" : ": " + read->errorDescription);
      } else {
        result.outcome = OAuthOutcome::Granted;
        result.tokens = std::move(*read);
      }
    }
    answer = std::move(result);
  }
};

// The flow configured for `provider`, with PKCE and the parameters Qt 6.4
// gets wrong mended on every stage.
class ProviderFlow {
 public:
  ProviderFlow(const OAuthProvider& provider, QAbstractOAuthReplyHandler* handler, const PkcePair& pkce)
      : flow_(&manager_) {
    manager_.setTransferTimeout(TransferLimitMilliseconds());
    flow_.setReplyHandler(handler);
    flow_.setAuthorizationUrl(QUrl(QString::fromStdString(provider.authorizationUrl)));
    flow_.setAccessTokenUrl(QUrl(QString::fromStdString(provider.tokenUrl)));
    flow_.setClientIdentifier(QString::fromStdString(provider.clientId));
    flow_.setClientIdentifierSharedKey(QString::fromStdString(provider.clientSecret));
    flow_.setScope(QString::fromStdString(provider.scopes));
    // Qt's own state is 8 random bytes; a longer one is no harder to carry.
    flow_.setState(QString::fromLatin1(Base64Url(RandomBytes(24))));
    bool google = provider.preset == "google";
    bool hasSecret = !provider.clientSecret.empty();
    flow_.setModifyParametersFunction([pkce, google, hasSecret](Stage stage, Parameters* parameters) {
      switch (stage) {
        case Stage::RequestingAuthorization:
          parameters->insert(QStringLiteral("code_challenge"), QString::fromStdString(pkce.challenge));
          parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
          // Google issues a refresh token only when asked for offline use,
          // and again after a revocation only with the consent page shown.
          if (google) {
            parameters->insert(QStringLiteral("access_type"), QStringLiteral("offline"));
            parameters->insert(QStringLiteral("prompt"), QStringLiteral("consent"));
          }
          break;
        case Stage::RequestingAccessToken:
          parameters->insert(QStringLiteral("code_verifier"), QString::fromStdString(pkce.verifier));
          break;
        case Stage::RefreshingAccessToken:
          // A renewal names no redirect (RFC 6749 section 6); Qt sends the
          // handler's, which is none here, and an empty secret besides.
          parameters->remove(QStringLiteral("redirect_uri"));
          if (!hasSecret) parameters->remove(QStringLiteral("client_secret"));
          break;
        default:
          break;
      }
    });
  }

  QOAuth2AuthorizationCodeFlow& flow() { return flow_; }

 private:
  static int TransferLimitMilliseconds() {
    int seconds = GetSettingNumber(kSettingNetworkTimeout);
    return (seconds > 0 ? seconds : 60) * 1000;
  }

  QNetworkAccessManager manager_;
  QOAuth2AuthorizationCodeFlow flow_;
};

OAuthResult WaitOutcome(int waited) {
  OAuthResult result;
  result.outcome = waited == kWaitTimedOut ? OAuthOutcome::TimedOut : OAuthOutcome::Cancelled;
  return result;
}

// What the redirect said, as the flow will read it.
QString CallbackValue(const QVariantMap& data, const char* key) {
  return QUrl::fromPercentEncoding(data.value(QLatin1String(key)).toByteArray());
}

}  // namespace

std::string PkceChallenge(std::string_view verifier) {
  QByteArray digest = QCryptographicHash::hash(QByteArray(verifier.data(), static_cast<qsizetype>(verifier.size())),
                                               QCryptographicHash::Sha256);
  return Base64Url(digest).toStdString();
}

PkcePair NewPkcePair() {
  PkcePair pair;
  // 32 bytes make the 43 characters RFC 7636 section 4.1 recommends.
  pair.verifier = Base64Url(RandomBytes(32)).toStdString();
  pair.challenge = PkceChallenge(pair.verifier);
  return pair;
}

OAuthResult AuthorizeThroughBrowser(const OAuthProvider& provider, const BrowserOpener& openBrowser,
                                    const NetDeadline& pageDeadline) {
  TokenReplyHandler<QOAuthHttpServerReplyHandler> handler;
  handler.setCallbackPath(QLatin1String(kCallbackPath));
  handler.setCallbackText(QString::fromStdString(Text(kTextOAuthCallbackPage)));
  if (!handler.listen(QHostAddress::LocalHost, 0)) {
    OAuthResult result;
    result.outcome = OAuthOutcome::NoLoopback;
    return result;
  }
  ProviderFlow provided(provider, &handler, NewPkcePair());
  QOAuth2AuthorizationCodeFlow& flow = provided.flow();

  std::optional<OAuthResult> early;  // the page's answer when it ends the sign-in
  bool codeReceived = false;
  QObject::connect(&flow, &QAbstractOAuth::authorizeWithBrowser, [&](const QUrl& url) {
    if (openBrowser && openBrowser(url.toString(QUrl::FullyEncoded).toStdString())) return;
    early = OAuthResult{OAuthOutcome::BrowserFailed, {}, {}};
  });
  // Connected before grant() connects the flow's own handling, so this
  // runs first and sees every redirect, also those the flow would only warn
  // about (a wrong state ends nothing there).
  QObject::connect(&flow, &QAbstractOAuth2::authorizationCallbackReceived, [&](const QVariantMap& data) {
    if (early || codeReceived) return;
    QString error = CallbackValue(data, "error");
    QString state = CallbackValue(data, "state");
    QString code = CallbackValue(data, "code");
    if (error.isEmpty() && state.isEmpty() && code.isEmpty()) return;  // no answer of the provider
    if (state != flow.state()) {
      early = OAuthResult{OAuthOutcome::WrongState, {}, {}};
    } else if (!error.isEmpty()) {
      QString description = CallbackValue(data, "error_description");
      early = OAuthResult{OAuthOutcome::Denied, {},
                          (description.isEmpty() ? error : error + QStringLiteral(": ") + description).toStdString()};
    } else if (code.isEmpty()) {
      early = OAuthResult{OAuthOutcome::Denied, {}, {}};
    } else {
      codeReceived = true;
    }
  });
  flow.grant();

  int waited = NetWaitUntil([&] { return early || codeReceived; }, pageDeadline);
  if (waited != kWaitReady) return WaitOutcome(waited);
  if (early) return *early;
  // The flow has posted the code with the verifier by now.
  waited = NetWaitUntil([&] { return handler.answer.has_value(); }, NetTimerStart());
  if (waited != kWaitReady) return WaitOutcome(waited);
  return *handler.answer;
}

OAuthResult RenewAccessToken(const OAuthProvider& provider, const std::string& refreshToken) {
  TokenReplyHandler<QOAuthOobReplyHandler> handler;
  ProviderFlow provided(provider, &handler, PkcePair{});
  provided.flow().setRefreshToken(QString::fromStdString(refreshToken));
  provided.flow().refreshAccessToken();
  int waited = NetWaitUntil([&] { return handler.answer.has_value(); }, NetTimerStart());
  if (waited != kWaitReady) return WaitOutcome(waited);
  return *handler.answer;
}
