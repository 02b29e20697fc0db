#include "net/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <vector>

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

// Where one secret is kept: its keyring entry, and its sealed form in
// VANTOR.INI: the setting for the POP password (the place it always had),
// else a key of a section (the Miscellaneous one for the servers of the
// Configuration dialog, the place a SecretLocation names for the others).
struct SecretPlace {
  QString entryKey;
  int setting = 0;
  std::string section;
  std::string fileKey;
};

// The account a secret belongs to, so that two data directories (or an
// account changed) never share an entry meant for another login.
std::string AccountOf(MailServer server) {
  if (server == MailServer::Pop) return Text(kSettingPopAccount);
  return SmtpLoginUser() + "@" + Text(kSettingSmtpServer);
}

QString EntryKey(int entryName, const std::string& account) {
  return QString::fromStdString(FormatText(entryName, account.c_str()));
}

std::string MiscellaneousSection() { return StringResource(kSectionMiscellaneous); }

SecretPlace PlaceOf(Secret secret) {
  struct Row {
    int entryName;
    MailServer server;
    int setting;
    int fileKey;
  };
  Row row{kTextPopPasswordSecret, MailServer::Pop, kSettingSavePasswordText, 0};
  switch (secret) {
    case Secret::PopPassword:
      break;
    case Secret::SmtpPassword:
      row = {kTextSmtpPasswordSecret, MailServer::Smtp, 0, kTextSmtpPasswordTextKey};
      break;
    case Secret::PopRefreshToken:
      row = {kTextPopRefreshTokenSecret, MailServer::Pop, 0, kTextPopRefreshTokenTextKey};
      break;
    case Secret::SmtpRefreshToken:
      row = {kTextSmtpRefreshTokenSecret, MailServer::Smtp, 0, kTextSmtpRefreshTokenTextKey};
      break;
  }
  SecretPlace place;
  place.entryKey = EntryKey(row.entryName, AccountOf(row.server));
  place.setting = row.setting;
  if (!row.setting) {
    place.section = MiscellaneousSection();
    place.fileKey = Text(row.fileKey);
  }
  return place;
}

SecretPlace PlaceOf(const SecretLocation& location) {
  SecretPlace place;
  place.entryKey = QString::fromStdString(location.entry);
  place.section = location.section;
  place.fileKey = location.fileKey;
  return place;
}

constexpr Secret kAllSecrets[] = {Secret::PopPassword, Secret::SmtpPassword, Secret::PopRefreshToken,
                                  Secret::SmtpRefreshToken};

QString Service() { return QString::fromStdString(Text(kTextProductName)); }

// --- The sealed form in the settings file

std::string SealedText(const SecretPlace& place) {
  if (place.setting) return Text(place.setting);
  return ReadProfileString(SettingsPath(), place.section, place.fileKey, "");
}

bool StoreSealedText(const SecretPlace& place, const char* text) {
  if (place.setting) {
    if (!SetSettingText(place.setting, text)) return false;
    WriteChangedSettings();
    return true;
  }
  if (!text && SealedText(place).empty()) return true;
  return WriteProfileString(SettingsPath(), place.section, place.fileKey.c_str(), text);
}

bool StoreInFile(const SecretPlace& place, const std::string& value) {
  std::string sealed = ScramblePassword(value);
  return !sealed.empty() && StoreSealedText(place, sealed.c_str());
}

std::optional<std::string> ReadFromFile(const SecretPlace& place) {
  std::string text = SealedText(place);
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
  std::optional<std::string> value = ReadFromKeyring(PlaceOf(Secret::PopPassword).entryKey, error, kKeyringProbeMs);
  if (value) WipePassword(*value);
  return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

}  // namespace

bool KeyringAvailable() {
  static const bool available = ProbeKeyring();
  return available;
}

namespace {

bool StoreAt(const SecretPlace& place, const std::string& value) {
  if (KeyringAvailable() && WriteToKeyring(place.entryKey, value)) {
    // The keyring holds it now: no copy stays behind in the file.
    StoreSealedText(place, nullptr);
    return true;
  }
  return StoreInFile(place, value);
}

std::optional<std::string> ReadAt(const SecretPlace& place) {
  // The file holds a secret only when the keyring could not take it (or it
  // was not moved yet): then it is the newer one of the two.
  if (std::optional<std::string> sealed = ReadFromFile(place)) return sealed;
  if (!KeyringAvailable()) return std::nullopt;
  QKeychain::Error error = QKeychain::OtherError;
  return ReadFromKeyring(place.entryKey, error, kKeyringAnswerMs);
}

bool ForgetAt(const SecretPlace& place) {
  bool forgotten = StoreSealedText(place, nullptr);
  if (KeyringAvailable()) forgotten = DeleteFromKeyring(place.entryKey) && forgotten;
  return forgotten;
}

// 1 when the sealed secret moved into the keyring, 0 when there was none
// (or it stays), -1 when no keyring answers.
int MoveToKeyring(const SecretPlace& place) {
  std::optional<std::string> value = ReadFromFile(place);
  // A text that no longer opens (damaged, another user's key) stays where
  // it is: moving it would only lose it. The keyring is asked only when
  // there is something to move, so that a start without one costs nothing.
  if (!value) return 0;
  if (!KeyringAvailable()) {
    WipePassword(*value);
    return -1;
  }
  QKeychain::Error error = QKeychain::OtherError;
  bool placed = WriteToKeyring(place.entryKey, *value) &&
                ReadFromKeyring(place.entryKey, error, kKeyringAnswerMs) == value;
  WipePassword(*value);
  return placed && StoreSealedText(place, nullptr) ? 1 : 0;
}

}  // namespace

bool StoreSecret(Secret secret, const std::string& value) { return StoreAt(PlaceOf(secret), value); }
std::optional<std::string> ReadSecret(Secret secret) { return ReadAt(PlaceOf(secret)); }
bool ForgetSecret(Secret secret) { return ForgetAt(PlaceOf(secret)); }

bool StoreSecretAt(const SecretLocation& location, const std::string& value) {
  return StoreAt(PlaceOf(location), value);
}
std::optional<std::string> ReadSecretAt(const SecretLocation& location) { return ReadAt(PlaceOf(location)); }
bool ForgetSecretAt(const SecretLocation& location) { return ForgetAt(PlaceOf(location)); }

int MoveSealedSecretsToKeyring(const std::vector<SecretLocation>& others) {
  std::vector<SecretPlace> places;
  for (Secret secret : kAllSecrets) places.push_back(PlaceOf(secret));
  for (const SecretLocation& location : others) places.push_back(PlaceOf(location));
  int moved = 0;
  for (const SecretPlace& place : places) {
    int result = MoveToKeyring(place);
    if (result < 0) return 0;
    moved += result;
  }
  return moved;
}

