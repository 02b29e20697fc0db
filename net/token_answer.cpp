#include "net/token_answer.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <limits>

namespace {

std::string StringMember(const QJsonObject& object, const char* name) {
  QJsonValue value = object.value(QLatin1String(name));
  return value.isString() ? value.toString().toStdString() : std::string();
}

std::optional<long> Lifetime(const QJsonValue& value) {
  double seconds = -1;
  if (value.isDouble()) {
    seconds = value.toDouble();
  } else if (value.isString()) {
    bool ok = false;
    seconds = static_cast<double>(value.toString().toLongLong(&ok));
    if (!ok) return std::nullopt;
  }
  // A year is already far beyond what any provider grants; anything longer
  // is a broken answer and must not overflow the clock arithmetic later.
  constexpr double kLongest = 366.0 * 24 * 3600;
  if (!(seconds >= 1)) return std::nullopt;
  return static_cast<long>(seconds < kLongest ? seconds : kLongest);
}

}  // namespace

std::optional<TokenAnswer> ReadTokenAnswer(std::string_view body) {
  if (body.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  QJsonParseError parseError;
  QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  QJsonObject object = document.object();
  TokenAnswer answer;
  answer.error = StringMember(object, "error");
  if (!answer.error.empty()) {
    answer.errorDescription = StringMember(object, "error_description");
    return answer;
  }
  answer.accessToken = StringMember(object, "access_token");
  if (answer.accessToken.empty()) return std::nullopt;
  // Only bearer tokens go into XOAUTH2 and OAUTHBEARER; a server that names
  // no type means bearer (some providers leave it out).
  std::string type = StringMember(object, "token_type");
  if (!type.empty() && QString::fromStdString(type).compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
    return std::nullopt;
  answer.expiresIn = Lifetime(object.value(QLatin1String("expires_in")));
  answer.refreshToken = StringMember(object, "refresh_token");
  return answer;
}
