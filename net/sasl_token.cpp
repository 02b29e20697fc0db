/*
 * Builds the base64 responses for PLAIN and for the two token mechanisms, decodes a server's error
 * challenge, and runs a token sign-in with one renewal. The protocol code supplies the actual
 * exchange as a callback, and the loop-free logic here only judges its outcome. A MailServer
 * sign-in is turned into a TokenRenewal and then takes the same path as any other. Strings that
 * carried a token or password are overwritten once they have been used, so callers must not read
 * them afterwards.
 */
#include "net/sasl_token.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/sign_in.h"
#include "resources/string_ids.h"

namespace {

constexpr char kSeparator = '\x01';

const char* ServerName(MailServer server) {
  return LoadText(server == MailServer::Pop ? kTextPopServerName : kTextSmtpServerName);
}

// The user as a GS2 saslname (RFC 5801): "," and "=" would end the field.
std::string SaslName(const std::string& user) {
  // One pass over the input, so the "=" of an escape just added is not escaped again: "a,b=c"
  // becomes "a=2Cb=3Dc".
  std::string name;
  for (char c : user) {
    if (c == ',') name += "=2C";
    else if (c == '=') name += "=3D";
    else name += c;
  }
  return name;
}

// Zeroes `plain` in the caller's hands and the byte arrays used on the way. The returned text
// still carries the secret, as base64 is only an encoding.
std::string Base64Wiping(std::string& plain) {
  QByteArray bytes = QByteArray::fromStdString(plain);
  std::fill(plain.begin(), plain.end(), '\0');
  QByteArray encoded = bytes.toBase64();
  bytes.fill('\0');
  std::string text = encoded.toStdString();
  encoded.fill('\0');
  return text;
}

// A missing member and one of another type both give "", so a numeric 401 is not turned into text.
std::string StringMember(const QJsonObject& object, const char* name) {
  QJsonValue value = object.value(QLatin1String(name));
  return value.isString() ? value.toString().toStdString() : std::string();
}

void Wipe(std::string& token) { std::fill(token.begin(), token.end(), '\0'); }

}  // namespace

// The leading NUL leaves the authorisation identity empty; the second one parts user from
// password. Appending C strings stops at their first NUL, so neither field can add a separator.
// For "jo" and "pw" the result is "AGpvAHB3".
std::string SaslPlainResponse(const std::string& user, const std::string& password) {
  QByteArray response;
  response.append('\0').append(user.c_str()).append('\0').append(password.c_str());
  QByteArray encoded = response.toBase64();
  response.fill('\0');
  std::string text = encoded.toStdString();
  encoded.fill('\0');
  return text;
}

TokenMechanism ChooseTokenMechanism(bool xoauth2Offered, bool oauthBearerOffered) {
  if (oauthBearerOffered) return TokenMechanism::OAuthBearer;
  return xoauth2Offered ? TokenMechanism::XOAuth2 : TokenMechanism::None;
}

std::string TokenAuthCommand(TokenMechanism mechanism) {
  switch (mechanism) {
    case TokenMechanism::XOAuth2: return Text(kTextAuthXOAuth2);
    case TokenMechanism::OAuthBearer: return Text(kTextAuthOAuthBearer);
    case TokenMechanism::None: break;
  }
  return std::string();
}

std::string TokenResponse(TokenMechanism mechanism, const std::string& user, const std::string& host, int port,
                          const std::string& token) {
  // With user "jo", host "h", port 995 and token "T", OAUTHBEARER gives
  // "n,a=jo,^Ahost=h^Aport=995^Aauth=Bearer T^A^A". Only this form escapes the user, because only
  // here does a comma end the field.
  std::string plain;
  if (mechanism == TokenMechanism::XOAuth2) {
    plain = "user=" + user + kSeparator + "auth=Bearer " + token + kSeparator + kSeparator;
  } else if (mechanism == TokenMechanism::OAuthBearer) {
    plain = "n,a=" + SaslName(user) + "," + kSeparator + "host=" + host + kSeparator +
            "port=" + std::to_string(port) + kSeparator + "auth=Bearer " + token + kSeparator + kSeparator;
  } else {
    return std::string();
  }
  return Base64Wiping(plain);
}

std::string TokenAbortResponse(TokenMechanism mechanism) {
  return mechanism == TokenMechanism::OAuthBearer ? "AQ==" : "";
}

std::optional<SaslTokenError> ReadSaslTokenError(std::string_view challenge) {
  while (!challenge.empty() && (challenge.front() == ' ' || challenge.front() == '\t')) challenge.remove_prefix(1);
  while (!challenge.empty() && (challenge.back() == ' ' || challenge.back() == '\t')) challenge.remove_suffix(1);
  // Nothing but blanks is an empty challenge, which carries no status. The decoding below is
  // strict: a stray character makes it fail instead of being skipped.
  if (challenge.empty()) return std::nullopt;
  QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(QByteArray(challenge.data(), static_cast<qsizetype>(challenge.size())),
                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  QJsonObject object = document.object();
  // The status is the one member required; the other two stay "" when absent.
  if (!object.value(QLatin1String("status")).isString()) return std::nullopt;
  SaslTokenError status;
  status.status = StringMember(object, "status");
  status.scope = StringMember(object, "scope");
  status.openidConfiguration = StringMember(object, "openid-configuration");
  return status;
}

std::optional<std::string> AccessTokenFor(MailServer server) {
  // The alert here covers only a missing source. A nullopt from the source itself is passed on
  // without a second message.
  AccessTokenSource* source = InstalledAccessTokenSource();
  if (!source) {
    AlertOK(FormatText(kTextNoTokenSource, ServerName(server)));
    return std::nullopt;
  }
  return source->AccessToken(server);
}

int SignInWithToken(MailServer server, std::string token, const TokenExchange& exchange) {
  TokenRenewal renewal;
  // The source is looked up when the renewal runs, not now, and the token is fetched only after
  // RenewAfterRefusal has succeeded.
  renewal.renewed = [server]() -> std::optional<std::string> {
    AccessTokenSource* source = InstalledAccessTokenSource();
    if (!source || !source->RenewAfterRefusal(server)) return std::nullopt;
    return source->AccessToken(server);
  };
  renewal.serverName = ServerName(server);
  renewal.providerName = SignInOf(server).provider.name;
  return SignInWithToken(std::move(token), exchange, renewal);
}

int SignInWithToken(std::string token, const TokenExchange& exchange, const TokenRenewal& renewal) {
  // The token came by value, so the wipe below clears this function's own copy.
  TokenAttempt attempt = exchange(token);
  Wipe(token);
  if (attempt.outcome == TokenAttempt::Accepted) return 1;
  // Callers can rely on a negative result for failure: -3 stays -3, while 0 or 5 becomes -1.
  if (attempt.outcome == TokenAttempt::Failed) return attempt.result < 0 ? attempt.result : -1;
  std::optional<std::string> renewed = renewal.renewed ? renewal.renewed() : std::nullopt;
  if (!renewed) return -1;
  // There is no loop: a second refusal falls through to the alert, so a server that refuses every
  // token cannot keep the sign-in going.
  attempt = exchange(*renewed);
  Wipe(*renewed);
  if (attempt.outcome == TokenAttempt::Accepted) return 1;
  if (attempt.outcome == TokenAttempt::Failed) return attempt.result < 0 ? attempt.result : -1;
  std::string said = attempt.status.empty()
                         ? attempt.said
                         : FormatText(kTextSaslStatusShown, attempt.said.c_str(), attempt.status.c_str());
  AlertOK(FormatText(kTextTokenRefused, renewal.serverName.c_str(), renewal.providerName.c_str(), said.c_str()));
  return -1;
}
