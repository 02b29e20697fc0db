#include "net/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include "app/ini_file.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/sealed_text.h"
#include "net/server_security.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// A keyring asking the user to unlock it waits on them; past this the
// secret is taken as unreachable for the moment.
constexpr int kKeyringAnswerMs = 30000;
// The first question only learns whether a Secret Service runs at all.
constexpr int kKeyringProbeMs = 10000;

struct SecretPlace {
  int entryName;    // the keyring entry, named with the account
  MailServer server;
  // The sealed form in VANTOR.INI: the setting for the POP password (the
  // place it always had), a key of the Miscellaneous section for the others.
  int setting;
  int fileKey;
};

SecretPlace PlaceOf(Secret secret) {
  switch (secret) {
    case Secret::PopPassword:
      return {kTextPopPasswordSecret, MailServer::Pop, kSettingSavePasswordText, 0};
    case Secret::SmtpPassword:
      return {kTextSmtpPasswordSecret, MailServer::Smtp, 0, kTextSmtpPasswordTextKey};
    case Secret::PopRefreshToken:
      return {kTextPopRefreshTokenSecret, MailServer::Pop, 0, kTextPopRefreshTokenTextKey};
    case Secret::SmtpRefreshToken:
      return {kTextSmtpRefreshTokenSecret, MailServer::Smtp, 0, kTextSmtpRefreshTokenTextKey};
  }
  return {kTextPopPasswordSecret, MailServer::Pop, kSettingSavePasswordText, 0};
}

constexpr Secret kAllSecrets[] = {Secret::PopPassword, Secret::SmtpPassword, Secret::PopRefreshToken,
                                  Secret::SmtpRefreshToken};

// The account a secret belongs to, so that two data directories (or an
// account changed) never share an entry meant for another login.
std::string AccountOf(MailServer server) {
  if (server == MailServer::Pop) return Text(kSettingPopAccount);
  return SmtpLoginUser() + "@" + Text(kSettingSmtpServer);
}

QString EntryKey(Secret secret) {
  SecretPlace place = PlaceOf(secret);
  std::string account = AccountOf(place.server);
  return QString::fromStdString(FormatText(place.entryName, account.c_str()));
}

QString Service() { return QString::fromStdString(Text(kTextProductName)); }

// --- The sealed form in the settings file

std::string MiscellaneousSection() { return StringResource(kSectionMiscellaneous); }

std::string SealedText(Secret secret) {
  SecretPlace place = PlaceOf(secret);
  if (place.setting) return Text(place.setting);
  return ReadProfileString(SettingsPath(), MiscellaneousSection(), Text(place.fileKey), "");
}

bool StoreSealedText(Secret secret, const char* text) {
  SecretPlace place = PlaceOf(secret);
  if (place.setting) {
    if (!SetSettingText(place.setting, text)) return false;
    WriteChangedSettings();
    return true;
  }
  if (!text && SealedText(secret).empty()) return true;
  return WriteProfileString(SettingsPath(), MiscellaneousSection(), Text(place.fileKey).c_str(), text);
}

bool StoreInFile(Secret secret, const std::string& value) {
  std::string sealed = ScramblePassword(value);
  return !sealed.empty() && StoreSealedText(secret, sealed.c_str());
}

std::optional<std::string> ReadFromFile(Secret secret) {
  std::string text = SealedText(secret);
  if (text.empty()) return std::nullopt;
  std::string value = UnscramblePassword(text);
  if (value.empty()) return std::nullopt;
  return value;
}

// --- The keyring

// Runs `job` to its end (or the timeout) in a local event loop; `ended`
// sees the job when it ends in time. The job deletes itself when it ends,
// also after a timeout, when nobody waits for it any more.
QKeychain::Error RunJob(QKeychain::Job* job, int timeoutMs,
                        const std::function<void(QKeychain::Job*)>& ended = nullptr) {
  job->setAutoDelete(true);
  // Never the plain-text store QtKeychain offers where no keyring runs:
  // the sealed form in the settings is this program's own fallback.
  job->setInsecureFallback(false);
  QKeychain::Error error = QKeychain::OtherError;
  QEventLoop loop;
  // Bound to the loop: a job ending after the timeout reaches nothing here.
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
    error = finished->error();
    if (ended) ended(finished);
    loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  job->start();
  loop.exec();
  return error;
}

bool EventLoopRuns() { return QCoreApplication::instance() != nullptr; }

std::optional<std::string> ReadFromKeyring(const QString& key, QKeychain::Error& error, int timeoutMs) {
  auto* job = new QKeychain::ReadPasswordJob(Service());
  job->setKey(key);
  std::optional<std::string> value;
  error = RunJob(job, timeoutMs, [&value](QKeychain::Job* finished) {
    if (finished->error() == QKeychain::NoError)
      value = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData().toStdString();
  });
  return value;
}

bool WriteToKeyring(const QString& key, const std::string& value) {
  auto* job = new QKeychain::WritePasswordJob(Service());
  job->setKey(key);
  job->setBinaryData(QByteArray::fromStdString(value));
  return RunJob(job, kKeyringAnswerMs) == QKeychain::NoError;
}

bool DeleteFromKeyring(const QString& key) {
  auto* job = new QKeychain::DeletePasswordJob(Service());
  job->setKey(key);
  QKeychain::Error error = RunJob(job, kKeyringAnswerMs);
  return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

bool ProbeKeyring() {
  if (!EventLoopRuns()) return false;
  QKeychain::Error error = QKeychain::OtherError;
  std::optional<std::string> value = ReadFromKeyring(EntryKey(Secret::PopPassword), error, kKeyringProbeMs);
  if (value) WipePassword(*value);
  return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

}  // namespace

bool KeyringAvailable() {
  static const bool available = ProbeKeyring();
  return available;
}

bool StoreSecret(Secret secret, const std::string& value) {
  if (KeyringAvailable() && WriteToKeyring(EntryKey(secret), value)) {
    // The keyring holds it now: no copy stays behind in the file.
    StoreSealedText(secret, nullptr);
    return true;
  }
  return StoreInFile(secret, value);
}

std::optional<std::string> ReadSecret(Secret secret) {
  // The file holds a secret only when the keyring could not take it (or it
  // was not moved yet): then it is the newer one of the two.
  if (std::optional<std::string> sealed = ReadFromFile(secret)) return sealed;
  if (!KeyringAvailable()) return std::nullopt;
  QKeychain::Error error = QKeychain::OtherError;
  return ReadFromKeyring(EntryKey(secret), error, kKeyringAnswerMs);
}

bool ForgetSecret(Secret secret) {
  bool forgotten = StoreSealedText(secret, nullptr);
  if (KeyringAvailable()) forgotten = DeleteFromKeyring(EntryKey(secret)) && forgotten;
  return forgotten;
}

int MoveSealedSecretsToKeyring() {
  int moved = 0;
  for (Secret secret : kAllSecrets) {
    std::optional<std::string> value = ReadFromFile(secret);
    // A text that no longer opens (damaged, another user's key) stays where
    // it is: moving it would only lose it. The keyring is asked only when
    // there is something to move, so that a start without one costs nothing.
    if (!value) continue;
    if (!KeyringAvailable()) {
      WipePassword(*value);
      return 0;
    }
    QString key = EntryKey(secret);
    QKeychain::Error error = QKeychain::OtherError;
    bool placed = WriteToKeyring(key, *value) && ReadFromKeyring(key, error, kKeyringAnswerMs) == value;
    WipePassword(*value);
    if (placed && StoreSealedText(secret, nullptr)) ++moved;
  }
  return moved;
}
