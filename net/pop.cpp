#include "net/pop.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <QByteArray>
#include <QCryptographicHash>

#include "app/alerts.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "mailtext/encoded_words.h"
#include "net/connection.h"
#include "net/in_mail_drop.h"
#include "net/net_wait.h"
#include "net/password.h"
#include "net/pop_capabilities.h"
#include "net/pop_mail_drop.h"
#include "net/secret_store.h"
#include "net/server_security.h"
#include "net/group_commit.h"
#include "net/host_text.h"
#include "net/sasl_token.h"
#include "net/sign_in.h"
#include "net/uid_file.h"
#include "resources/string_ids.h"

namespace {

// "sender, subject" as the progress window shows a message that comes: the
// values whole, their encoded words decoded, folds and runs of blanks made
// one blank.
std::string ShownValue(const std::string& value) {
  return TextFromStored(DecodeEncodedWords(value)).simplified().toStdString();
}

std::string Headline(const PopIncomingMessage& message) {
  return ShownValue(message.WholeFrom()) + ", " + ShownValue(message.WholeSubject());
}

constexpr int kPopPort = 110;
constexpr int kReplySize = 128;
// A SASL error challenge: base64 of a JSON object of a few fields.
constexpr int kChallengeSize = 1024;
constexpr int kLastReplySize = 256;
constexpr int kBodyLineSize = 2048;
constexpr int kProbeLineSize = 128;
constexpr int kTopLines = 20;
constexpr int kReplyShown = 50;
constexpr int kStatusPrefixLength = 8;  // "Status: " of "Status: R"
// Banner lines before a status line: a few at most from a real server.
constexpr int kMaxSkippedLines = 1000;

bool Switch(int id) { return GetSettingNumber(id) != 0; }

// The commands whose argument is, or stands for, the password.
bool CarriesSecret(const char* command) {
  for (int id : {kTextPopPass, kTextApop, kTextAuthPlain})
    if (strcmp(command, LoadText(id)) == 0) return true;
  return false;
}

// Such a command as the log and the alerts show it.
std::string SecretLineForShow(const char* command) { return command + std::string(LogPasswordPlaceholder()); }

// The APOP digest (RFC 1939) of the greeting's timestamp and the password, in hex.
std::string ApopDigest(const std::string& timestamp, const std::string& password) {
  QByteArray secret = QByteArray::fromStdString(timestamp + password);
  std::string digest = QCryptographicHash::hash(secret, QCryptographicHash::Md5).toHex().toStdString();
  secret.fill('\0');
  return digest;
}

// At most the first ten message numbers, for the log.
std::string NumbersShown(const std::vector<int>& numbers) {
  constexpr size_t kShown = 10;
  std::string text;
  for (size_t i = 0; i < numbers.size() && i < kShown; ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
  if (numbers.size() > kShown) text += ", ...";
  return text;
}

// One log line for what was wrong with a UIDL listing, nothing when nothing was.
void LogUidlFaults(int count, const std::vector<int>& repeated, const std::vector<int>& malformed,
                   const std::vector<int>& unlisted, int strayLines) {
  std::string parts;
  auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : Text(kTextUidlFaultsJoin)) + part; };
  for (const auto& [text, numbers] : {std::pair{kTextUidlRepeatedIds, &repeated},
                                      std::pair{kTextUidlMalformedIds, &malformed},
                                      std::pair{kTextUidlUnlistedIds, &unlisted}})
    if (!numbers->empty()) add(FormatText(text, static_cast<int>(numbers->size()), NumbersShown(*numbers).c_str()));
  if (strayLines > 0) add(FormatText(kTextUidlStrayLines, strayLines));
  if (parts.empty()) return;
  int without = static_cast<int>(repeated.size() + malformed.size() + unlisted.size());
  LogWrite(kLogReceived, FormatText(kTextUidlFaultsLog, parts.c_str(), without, count).c_str());
}

}  // namespace

bool SplitPopAccount(std::string& user, std::string& host) {
  std::string account = Text(kSettingPopAccount);
  if (account.empty()) {
    AlertOK(Text(kTextNoAccount));
    return false;
  }
  size_t at = account.find('@');
  if (at == std::string::npos || at + 1 >= account.size()) {
    AlertOK(FormatText(kTextNoMachine, account.c_str()));
    return false;
  }
  user = account.substr(0, at);
  host = account.substr(at + 1);
  return true;
}

bool ObtainPopPassword() {
  if (!PopPassword() || PopPassword()->empty()) {
    bool found = false;
    if (Switch(kSwitchSavePassword)) {
      if (std::optional<std::string> saved = ReadSecret(Secret::PopPassword); saved && !saved->empty()) {
        PopPassword() = *saved;
        WipePassword(*saved);
        found = true;
        // The older form in the file is only base64, and a sealed one still
        // there means the keyring could not take it before: store it afresh
        // (into the keyring, else sealed).
        std::string text = Text(kSettingSavePasswordText);
        if (!text.empty() && (KeyringAvailable() || !IsSealedPasswordText(text)))
          StoreSecret(Secret::PopPassword, *PopPassword());
      }
    }
    if (!found) {
      if (!AskPassword(nullptr, nullptr, nullptr)) return false;
      if (Switch(kSwitchSavePassword)) StoreSecret(Secret::PopPassword, *PopPassword());
    }
  }
  // Keep the saved form in step with the switch.
  if (Switch(kSwitchSavePassword) && PopPassword()) {
    std::optional<std::string> saved = ReadSecret(Secret::PopPassword);
    if (saved != PopPassword()) StoreSecret(Secret::PopPassword, *PopPassword());
    if (saved) WipePassword(*saved);
  } else if (!Switch(kSwitchSavePassword)) {
    ForgetSecret(Secret::PopPassword);
  }

  return true;
}

CheckMailHooks& MailCheckHooks() {
  static CheckMailHooks hooks;
  return hooks;
}

// Reads lines until one begins with "+" or "-"; the reply without CR LF.
int PopSession::ReadStatusLine(char* reply, int replySize) {
  for (int skippedLines = 0;; ++skippedLines) {
    int n = connection_->ReadLine(reply, replySize - 2);
    if (n < 0) return connection_->ReportEnd();
    // A status line longer than the reply area: the rest is not a reply of its own.
    if (reply[n - 1] != '\n') {
      int skipped = connection_->SkipRestOfLine();
      if (skipped == kLineTooLong) skippedLines = kMaxSkippedLines;
      else if (skipped < 0) return connection_->ReportEnd();
    }
    if (n >= 2 && reply[n - 2] == '\r') reply[n - 2] = '\0';
    else if (n >= 1 && reply[n - 1] == '\n') reply[n - 1] = '\0';
    if (reply[0] == '+' || reply[0] == '-') return 1;
    if (skippedLines >= kMaxSkippedLines) {
      // Not a POP server, or one that only talks nonsense.
      AlertOK(FormatText(kTextPopCommandError, reply));
      return -1;
    }
  }
}

int PopSession::Exchange(const char* command, const char* argument, char* reply, int replySize) {
  if (!connection_) return -1;
  // The answers due first belong to the commands sent ahead.
  if (int readAway = ReadAwaySentAhead(); readAway < 0) return readAway;
  std::string line = std::string(command) + (argument ? argument : "") + "\r\n";
  bool password = CarriesSecret(command);
  std::string hidden = SecretLineForShow(command) + "\r\n";
  int sent =
      connection_->WriteNow(line.c_str(), static_cast<int>(line.size()), password ? hidden.c_str() : nullptr);
  if (!line.empty() && password) {
    // The line held the password; do not leave it lying about.
    std::fill(line.begin(), line.end(), '\0');
  }
  if (sent < 0) return sent;
  int read = ReadStatusLine(reply, replySize);
  if (read < 0) return read;
  atLineStart_ = true;
  return reply[0] == '+' ? 1 : 0;
}

int PopSession::Command(const char* command, const char* argument, char* reply, int replySize) {
  int r = Exchange(command, argument, reply, replySize);
  return r == 0 ? TellRefusal(command, argument, reply) : r;
}

int PopSession::Answer(const char* command, const char* argument, char* reply, int replySize) {
  int read = ReadStatusLine(reply, replySize);
  if (read < 0) return read;
  atLineStart_ = true;
  return reply[0] == '+' ? 1 : TellRefusal(command, argument, reply);
}

int PopSession::SendWithPlanned(std::string lines, bool ahead) {
  // Only a plan that still begins with what went ahead is followed further.
  bool inStep = sentAhead_.size() <= planned_.size() &&
                std::equal(sentAhead_.begin(), sentAhead_.end(), planned_.begin());
  for (size_t i = sentAhead_.size(); ahead && inStep && i < planned_.size() && sentAhead_.size() < kSendAhead; ++i) {
    std::string number = std::to_string(planned_[i]);
    lines += std::string(LoadText(kTextList)) + number + "\r\n" + LoadText(kTextRetr) + number + "\r\n";
    sentAhead_.push_back(planned_[i]);
  }
  if (lines.empty()) return 1;
  if (!connection_) return -1;
  return connection_->WriteNow(lines.c_str(), static_cast<int>(lines.size()));
}

int PopSession::SkipResponse() {
  char line[kBodyLineSize + 1];
  int n;
  while ((n = ReadMessageLine(line, kBodyLineSize)) > 0) {
  }
  return n;
}

int PopSession::ListAnswer(const std::string& argument, char* reply, int replySize) {
  int read = ReadStatusLine(reply, replySize);
  if (read < 0) return read;
  atLineStart_ = true;
  if (reply[0] == '+') return 1;
  std::string refusal = reply;
  char retrReply[kReplySize + 2];
  read = ReadStatusLine(retrReply, kReplySize);
  if (read < 0) return read;
  atLineStart_ = true;
  if (retrReply[0] == '+' && (read = SkipResponse()) < 0) return read;
  return TellRefusal(LoadText(kTextList), argument.c_str(), refusal.c_str());
}

int PopSession::ReadAwaySentAhead() {
  char reply[kReplySize + 2];
  while (!sentAhead_.empty()) {
    sentAhead_.pop_front();
    int read = ReadStatusLine(reply, kReplySize);  // LIST
    if (read >= 0) read = ReadStatusLine(reply, kReplySize);  // RETR
    if (read < 0) {
      sentAhead_.clear();
      return read;
    }
    atLineStart_ = true;
    if (reply[0] == '+' && (read = SkipResponse()) < 0) {
      sentAhead_.clear();
      return read;
    }
  }
  return 1;
}

int PopSession::TellRefusal(const char* command, const char* argument, const char* reply) {
  bool password = CarriesSecret(command);
  std::string shown = password ? SecretLineForShow(command) + "\r\n"
                               : std::string(command) + (argument ? argument : "") + "\r\n";
  std::string said(reply + 1, strnlen(reply + 1, kReplyShown));
  AlertOK(FormatText(kTextTransferError, shown.c_str(), LoadText(kTextPopServerName), said.c_str()));
  return -1;
}

int PopSession::ListUids(int count, std::vector<std::string>& uids, std::vector<std::string>& wellFormed) {
  const size_t total = static_cast<size_t>(count > 0 ? count : 0);
  uids.assign(total, std::string());
  wellFormed.clear();
  char reply[kReplySize + 2];
  int r = Exchange(LoadText(kTextUidl), nullptr, reply, kReplySize);
  if (r <= 0) return r;
  std::vector<bool> listed(total, false), malformed(total, false);
  int strayLines = 0;
  char line[kProbeLineSize + 1];
  int n;
  bool lineStart = true;
  while ((n = ReadMessageLine(line, kProbeLineSize)) > 0) {
    bool starts = lineStart;
    bool whole = line[n - 1] == '\n';
    lineStart = whole;
    // The rest of an overlong line: its first piece named the message.
    if (!starts) continue;
    char* end = nullptr;
    long number = isdigit(static_cast<unsigned char>(line[0])) ? strtol(line, &end, 10) : 0;
    if (number < 1 || number > count) {
      ++strayLines;
      continue;
    }
    size_t index = static_cast<size_t>(number - 1);
    std::string uid;
    if (whole && *end == ' ') {
      // The length, not the first NUL, ends the id: a NUL in it makes it malformed.
      const char* from = end + 1;
      const char* to = line + n;
      while (to > from && (to[-1] == '\n' || to[-1] == '\r')) --to;
      uid.assign(from, static_cast<size_t>(to - from));
    }
    // A message listed twice has no one id.
    if (listed[index] || !UidFile::IsValidUid(uid)) {
      malformed[index] = true;
      uids[index].clear();
    } else {
      uids[index] = uid;
      wellFormed.push_back(uid);
    }
    listed[index] = true;
  }
  if (n < 0) return n;
  // Two messages with one id could not be told apart: neither has it.
  std::map<std::string, int> uses;
  for (const std::string& uid : uids)
    if (!uid.empty()) ++uses[uid];
  std::vector<int> repeated, bad, unlisted;
  for (size_t i = 0; i < total; ++i) {
    int number = static_cast<int>(i + 1);
    if (!listed[i]) unlisted.push_back(number);
    else if (malformed[i]) bad.push_back(number);
    else if (uses[uids[i]] > 1) repeated.push_back(number);
  }
  for (int number : repeated) uids[static_cast<size_t>(number - 1)].clear();
  LogUidlFaults(count, repeated, bad, unlisted, strayLines);
  return 1;
}

int PopSession::ListSizes(int count, std::vector<int64_t>& sizes) {
  sizes.assign(static_cast<size_t>(count > 0 ? count : 0), -1);
  char reply[kReplySize + 2];
  int r = Exchange(LoadText(kTextListAll), nullptr, reply, kReplySize);
  if (r <= 0) return r;
  char line[kProbeLineSize + 1];
  int n;
  bool lineStart = true;
  while ((n = ReadMessageLine(line, kProbeLineSize)) > 0) {
    bool starts = lineStart;
    lineStart = line[n - 1] == '\n';
    long number = 0;
    long long size = 0;
    if (!starts || sscanf(line, "%ld %lld", &number, &size) != 2) continue;
    if (number >= 1 && number <= count && size > 0) sizes[static_cast<size_t>(number - 1)] = size;
  }
  return n < 0 ? n : 1;
}

int PopSession::Delete(int number) {
  char reply[kReplySize + 2];
  int r = Command(LoadText(kTextDele), std::to_string(number).c_str(), reply, kReplySize);
  if (r > 0) deleted_.push_back(number);
  return r;
}

int PopSession::Open() {
  if (loggedIn_) return 1;
  std::string user, host;
  if (!SplitPopAccount(user, host)) return -1;

  // With OAuth 2.0 the token is had before connecting: a check without one
  // is told and skipped, never waits on a browser.
  std::optional<std::string> token;
  if (SignInOf(MailServer::Pop).method == SignInMethod::OAuth2) {
    token = AccessTokenFor(MailServer::Pop);
    if (!token) return -1;
  } else if (!ObtainPopPassword()) {
    return -1;
  }

  if (!connection_.Acquire()) return -1;
  int opened = connection_->Open(host.c_str(), LoadText(kTextPopService), kPopPort, false);
  if (opened < 0) return opened;
  ServerSecurity security = SecurityOf(MailServer::Pop);
  if (UsesImplicitTls(security.mode, MailServer::Pop, connection_->PeerPort())) {
    int secured = connection_->StartTls();
    if (secured < 0) return secured;
  }
  loggedIn_ = true;

  // Log in.
  Progress(-1, Text(kTextLoggingIn).c_str(), -1);
  char reply[kReplySize + 2];
  int read = ReadStatusLine(reply, kReplySize);
  if (read < 0) {
    // No greeting: nothing there would understand a QUIT.
    loggedIn_ = false;
    return read;
  }
  if (reply[0] == '-') {
    AlertOK(FormatText(kTextPopCommandError, reply + 1));
    return -1;
  }
  std::string timestamp = ApopTimestamp(reply);
  PopCapabilities capabilities;
  int r = ListCapabilities(capabilities);
  if (r < 0) return r;
  if (!connection_->Secured() && capabilities.stls) {
    // Offered: from here on TLS or nothing.
    r = Command(LoadText(kTextStls), nullptr, reply, kReplySize);
    if (r < 0) return r;
    r = connection_->StartTls();
    if (r < 0) return r;
    // What the server offered in clear may have been altered on the way.
    capabilities = PopCapabilities{};
    r = ListCapabilities(capabilities);
    if (r < 0) return r;
  }
  if (!connection_->Secured() && security.requireTls) {
    AlertOK(FormatText(kTextTlsNotOffered, LoadText(kTextPopServerName), host.c_str()));
    return -1;
  }
  pipelining_ = capabilities.pipelining;
  if (token) {
    // A token opens the mailbox to anyone who reads it: TLS whatever the settings say.
    if (!connection_->Secured()) {
      WipePassword(*token);
      AlertOK(FormatText(kTextOAuthNeedsTls, LoadText(kTextPopServerName), host.c_str()));
      return -1;
    }
    r = LogInWithToken(user, host, capabilities, *token);
    WipePassword(*token);
  } else {
    r = LogIn(user, capabilities, connection_->Secured() ? "" : timestamp);
  }
  if (r < 0) return r;
  r = Command(LoadText(kTextStat), nullptr, reply, kReplySize);
  if (r < 0) return r;
  int count = static_cast<int>(strtol(reply + 3, nullptr, 10));
  if (count < 0) count = 0;
  LogWrite(kLogLogin, FormatString("%s (%d)", host.c_str(), count).c_str());
  return count;
}

int PopSession::ListCapabilities(PopCapabilities& capabilities) {
  char reply[kReplySize + 2];
  int r = Exchange(LoadText(kTextCapa), nullptr, reply, kReplySize);
  if (r <= 0) return r;
  capabilities.listed = true;
  char line[kProbeLineSize + 1];
  int n;
  // A line too long to be a capability of ours comes in pieces, none of
  // which is a line of its own.
  bool inLongLine = false;
  while ((n = ReadMessageLine(line, kProbeLineSize)) > 0) {
    bool lineEnds = line[n - 1] == '\n';
    if (!inLongLine && lineEnds) capabilities.AddLine(std::string(line, strcspn(line, "\r\n")));
    inLongLine = !lineEnds;
  }
  return n < 0 ? n : 1;
}

int PopSession::LogIn(const std::string& user, const PopCapabilities& capabilities, const std::string& timestamp) {
  char reply[kReplySize + 2];
  const std::string password = PopPassword() ? *PopPassword() : std::string();
  // A refused password is forgotten, so that the next check asks again.
  auto refusedForgets = [](int r) {
    if (r == -1) ForgetPassword();
    return r;
  };
  if (!timestamp.empty()) {
    std::string argument = user + " " + ApopDigest(timestamp, password);
    return refusedForgets(Command(LoadText(kTextApop), argument.c_str(), reply, kReplySize));
  }
  if (!capabilities.UserLogin()) {
    std::string response = SaslPlainResponse(user, password);
    int r = Command(LoadText(kTextAuthPlain), response.c_str(), reply, kReplySize);
    std::fill(response.begin(), response.end(), '\0');
    return refusedForgets(r);
  }
  int r = Command(LoadText(kTextPopUser), user.c_str(), reply, kReplySize);
  if (r < 0) return r;
  return refusedForgets(Command(LoadText(kTextPopPass), password.c_str(), reply, kReplySize));
}

int PopSession::LogInWithToken(const std::string& user, const std::string& host,
                               const PopCapabilities& capabilities, const std::string& token) {
  TokenMechanism mechanism = ChooseTokenMechanism(capabilities.saslXOAuth2, capabilities.saslOAuthBearer);
  if (mechanism == TokenMechanism::None) {
    AlertOK(FormatText(kTextOAuthNotOffered, LoadText(kTextPopServerName), host.c_str()));
    return -1;
  }
  std::string command = TokenAuthCommand(mechanism);
  std::string serverHost = HostWithoutPort(host);
  int port = connection_->PeerPort();
  return SignInWithToken(MailServer::Pop, token, [&](const std::string& accessToken) {
    TokenAttempt attempt;
    char reply[kChallengeSize + 2];
    // The response goes on a line of its own (RFC 5034): a token is longer
    // than a command line may be.
    int r = Command(command.c_str(), nullptr, reply, kReplySize);
    if (r < 0) {
      attempt.result = r;
      return attempt;
    }
    r = Respond(TokenResponse(mechanism, user, serverHost, port, accessToken), reply, kChallengeSize);
    if (r == 1 && strncmp(reply, "+OK", 3) != 0) {
      // An error challenge: its status, then the exchange ended for the refusal.
      if (std::optional<SaslTokenError> error = ReadSaslTokenError(reply + 1)) attempt.status = error->status;
      r = Respond(TokenAbortResponse(mechanism), reply, kReplySize);
    }
    if (r < 0) {
      attempt.result = r;
    } else if (r == 1 && strncmp(reply, "+OK", 3) == 0) {
      attempt.outcome = TokenAttempt::Accepted;
    } else {
      attempt.outcome = TokenAttempt::Refused;
      attempt.said.assign(reply, strnlen(reply, kReplyShown));
    }
    return attempt;
  });
}

int PopSession::Respond(std::string response, char* reply, int replySize) {
  if (!connection_) return -1;
  response += "\r\n";
  std::string hidden = std::string(LogPasswordPlaceholder()) + "\r\n";
  int sent = connection_->WriteNow(response.c_str(), static_cast<int>(response.size()), hidden.c_str());
  WipePassword(response);
  if (sent < 0) return sent;
  int read = ReadStatusLine(reply, replySize);
  if (read < 0) return read;
  atLineStart_ = true;
  return reply[0] == '+' ? 1 : 0;
}

int PopSession::Close() {
  int result = 1;
  quitAccepted_ = false;
  if (connection_) {
    if (loggedIn_ && connection_->Ended() == 0) {
      char reply[kReplySize + 2];
      result = Command(LoadText(kTextPopQuit), nullptr, reply, kReplySize) < 0 ? -1 : 1;
      quitAccepted_ = result == 1;
    }
    connection_->Close();
  }
  sentAhead_.clear();
  loggedIn_ = false;
  return result;
}

void PopSession::Abandon() {
  if (connection_) connection_->Close();
  sentAhead_.clear();
  loggedIn_ = false;
}

int PopSession::ReadMessageLine(char* buffer, int size) {
  // Room for the CR a bare LF gains, the ">" the mail drop may put before a
  // separator-like line, and the NUL.
  int n = connection_->ReadLine(buffer, size - 3);
  if (n < 0) return connection_->ReportEnd();
  bool lineStart = atLineStart_;
  atLineStart_ = buffer[n - 1] == '\n';
  if (lineStart && buffer[0] == '.') {
    if (buffer[1] == '\r' || buffer[1] == '\n') {
      buffer[0] = '\0';
      return 0;
    }
    if (buffer[1] == '.') {
      memmove(buffer, buffer + 1, n);  // with the NUL
      return n - 1;
    }
  }
  return n;
}

int PopSession::MessageSeen(int number, bool anyStatus) {
  char reply[kReplySize + 2];
  std::string argument = std::to_string(number) + " 1";
  int r = Command(LoadText(kTextTop), argument.c_str(), reply, kReplySize);
  if (r < 0) return r;
  const char* statusRead = LoadText(kTextStatusRead);
  char line[kProbeLineSize + 1];
  int result = 0;
  int n;
  bool lineStart = true;
  // A response that ends within the header (a message that is all header)
  // has no Status line either.
  while ((n = ReadMessageLine(line, kProbeLineSize)) > 0) {
    if (lineStart && line[0] == '\r') break;  // the empty line after the header
    lineStart = line[n - 1] == '\n';
    if (strstr(line, statusRead) || (anyStatus && strncmp(line, statusRead, kStatusPrefixLength) == 0)) {
      result = 1;
      break;
    }
  }
  if (n > 0) n = SkipResponse();
  return n < 0 ? n : result;
}

int PopSession::FirstUnread(int count) {
  if (Switch(kSwitchUsePopLast)) {
    char reply[kLastReplySize + 2];
    int r = Command(LoadText(kTextLast), nullptr, reply, kLastReplySize);
    if (r < 0) return r;
    return static_cast<int>(strtol(reply + 4, nullptr, 10)) + 1;
  }
  // Messages already read are taken to form a leading run.
  int seen = MessageSeen(count, false);
  if (seen < 0) return seen;
  if (seen == 1) return count + 1;
  Progress(0, Text(kTextIgnoringRead).c_str(), count);
  int lo = 1, hi = count, mid = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    seen = MessageSeen(mid, false);
    if (seen < 0) return seen;
    if (seen == 1) lo = mid + 1;
    else hi = mid - 1;
    Progress(count - (hi - lo), nullptr, -1);
  }
  Progress(1, nullptr, 1);
  return seen == 1 ? mid + 1 : mid;
}

int PopSession::StoreMessage(PopMailDrop& drop) {
  topWasWhole_ = false;
  std::unique_ptr<PopIncomingMessage> message = drop.BeginMessage(messageSize_, noDecode_);
  if (!message) return -1;
  char line[kBodyLineSize + 1];
  int n;
  bool failed = false;
  // What the response held, to tell a TOP that brought the whole message.
  bool headerEnded = false;
  int bodyLines = 0;
  int64_t received = 0;
  while ((n = ReadMessageLine(line, kBodyLineSize)) > 0) {
    received += n;
    if (headerEnded && line[n - 1] == '\n') ++bodyLines;
    if (failed) continue;  // read to the end of the response all the same
    int fed = message->FeedLine(line, static_cast<size_t>(n));
    if (fed == 2) {
      headerEnded = true;
      Progress(0, Headline(*message).c_str(), -1);
    } else if (fed < 0) {
      failed = true;
    }
  }
  // Fewer body lines than asked for (or no body at all): the server sent
  // the whole message, whatever its LIST size claimed.
  bool wholeByTop = n == 0 && messageSize_ < 0 && (!headerEnded || bodyLines < kTopLines);
  if (wholeByTop && received <= GetSettingLong(kSettingBigMessageThreshold)) {
    // Small after all: fetched again with RETR and decoded like any other;
    // this copy, undecoded, is not kept.
    topWasWhole_ = true;
    return 0;
  }
  if (wholeByTop) {
    // Big, in few long lines: it is here whole already; kept as received.
    message->MarkWhole();
    fetchedInPart_ = false;
  }
  auto logResult = [&](int text) {
    // As the progress window showed them: a log of raw encoded words is
    // unreadable to the user who is asked to send it.
    LogWrite(kLogReceived, FormatText(text, ShownValue(message->WholeFrom()).c_str(),
                                      ShownValue(message->WholeSubject()).c_str()).c_str());
  };
  // A message that is not kept leaves nothing in the mailbox, and stays on
  // the server.
  int parts = -1;
  if (n < 0) {
    // The transport failed (told) or the user cancelled.
    logResult(kTextNotRetrieved);
    parts = n;
  } else if (message->Finish() < 0 || failed) {
    logResult(kTextNotRetrieved);
  } else {
    Progress(1, nullptr, 1);
    parts = message->Complete();
    logResult(parts < 0 ? kTextNotRetrieved : kTextRetrieved);
  }
  conversionErrors_ = message->ConversionErrors();
  // Stored with errors: the text goes, and the message is fetched again undecoded.
  if (conversionErrors_ != 0) return parts < 0 ? parts : 0;
  if (parts < 0) return parts;
  if (message->Keep() < 0) return -1;
  // A truncated message seen before (it has a Status line) is not new.
  bool seenBefore = fetchedInPart_ && !message->Status().empty();
  return seenBefore ? 0 : parts;
}

int PopSession::FetchMessage(PopMailDrop& drop, int number, int total, int index) {
  noDecode_ = false;
  std::string argument = std::to_string(number);
  char reply[kReplySize + 2];
  // Its LIST and RETR went ahead with an earlier message's (Skip Big
  // Messages was off then): the RETR answer is due. The switch is read
  // once: one changed during a wait must not turn the RETR sent into a TOP.
  const bool wentAhead = !sentAhead_.empty() && sentAhead_.front() == number;
  const bool skipBig = !wentAhead && Switch(kSwitchSkipBigMessages);
  // Whether the RETR went with the LIST, its answer still to read.
  bool retrSent = pipelining_ && !skipBig;
  // Nothing but the next message's LIST follows this RETR: no DELE.
  const bool ahead = retrSent && !deleteFetched_ && Switch(kSwitchLeaveMailOnServer);
  int r;
  if (wentAhead) {
    sentAhead_.pop_front();
    r = SendWithPlanned("", ahead);
  } else if ((r = ReadAwaySentAhead()) > 0) {
    std::string own = std::string(LoadText(kTextList)) + argument + "\r\n";
    if (retrSent) own += LoadText(kTextRetr) + argument + "\r\n";
    // One send, and one wait for the server, for the two (and those sent ahead).
    r = SendWithPlanned(own, ahead);
  }
  if (r < 0) return r;
  r = retrSent ? ListAnswer(argument, reply, kReplySize) : Answer(LoadText(kTextList), argument.c_str(), reply, kReplySize);
  if (r < 0) return r;
  // Set once a TOP brought a small message whole: its LIST size lied.
  bool sizeLied = false;
  for (;;) {
    char status[kReplySize + 2] = "";
    int listed = 0;
    long long size = 0;
    if (sscanf(reply, "%127s %d %lld", status, &listed, &size) < 3) size = 0;
    // A size that is not a positive 32-bit number says nothing about the
    // message: it is fetched whole and deleted as usual.
    bool sizeKnown = !sizeLied && size > 0 && size <= INT32_MAX;
    messageSize_ = sizeKnown ? static_cast<int32_t>(size) : 0;
    listedSize_ = size > 0 ? size : -1;
    fetchedInPart_ = false;
    std::string text = FormatText(kTextGettingMessage, index, total);
    if (sizeKnown && skipBig && GetSettingLong(kSettingBigMessageThreshold) < messageSize_) {
      fetchedInPart_ = true;
      int seen = MessageSeen(number, true);
      if (seen != 0) return seen < 0 ? seen : 0;
      Progress(0, text.c_str(), 1600);
      std::string top = argument + " " + std::to_string(kTopLines);
      r = Command(LoadText(kTextTop), top.c_str(), reply, kReplySize);
      if (r < 0) return r;
      messageSize_ = -1;
      noDecode_ = true;
    } else {
      Progress(0, text.c_str(), messageSize_);
      r = retrSent ? Answer(LoadText(kTextRetr), argument.c_str(), reply, kReplySize)
                   : Command(LoadText(kTextRetr), argument.c_str(), reply, kReplySize);
      retrSent = false;
      if (r < 0) return r;
    }
    conversionErrors_ = 0;
    r = StoreMessage(drop);
    if (r < 0) return r;
    if (topWasWhole_) {
      sizeLied = true;
      noDecode_ = false;
      continue;
    }
    if (conversionErrors_ != 0 && !noDecode_) {
      noDecode_ = true;
      r = Command(LoadText(kTextList), argument.c_str(), reply, kReplySize);
      if (r < 0) return r;
      continue;
    }
    if ((deleteFetched_ || !Switch(kSwitchLeaveMailOnServer)) && !fetchedInPart_ && r > 0) {
      // A refusal (told) leaves the message on the server; a conversation
      // that ended goes no further.
      int deleted = Delete(number);
      if (deleted < 0 && connection_->Ended() != 0) return deleted;
    }
    return r;
  }
}

namespace {

// One check: fetches the new mail, then sends the queued mail that waited
// for the password. True when new mail came and the user is to be told: a
// check that ended in a failure has told that failure, and that one alert
// is all the user gets.
bool FetchNewMail(CheckMailHooks& hooks) {
  bool leaveOnServer = Switch(kSwitchLeaveMailOnServer);
  bool sendAfterCheck = false;
  if (hooks.queuedMailDue && hooks.queuedMailDue() && Switch(kSwitchSendOnCheck)) {
    // Sending waits for the password this check asks for; a check that
    // signs in with a token asks for none, and its failure keeps nothing back.
    bool asksPassword = SignInOf(MailServer::Pop).method == SignInMethod::Password;
    if (asksPassword && (!PopPassword() || PopPassword()->empty())) sendAfterCheck = true;
    else if (hooks.sendQueued) hooks.sendQueued();
  }

  PopSession session;
  std::unique_ptr<PopMailDrop> drop;
  bool newMail = false;
  bool mailboxOpen = false;
  bool completed = false;
  bool syncFailed = false;
  bool committedAtEnd = false;  // the last group forced to the disk, its ids recorded
  // How the check ended when it did not end well: -1 a failure (told),
  // kNetCancelled the user cancelled.
  int failure = 0;
  auto note = [&failure](int result) {
    if (result < 0 && failure == 0) failure = result == kNetCancelled ? result : -1;
    return result;
  };
  int count = note(session.Open());
  std::vector<std::string> uids, listedUids;
  int uidsListed = count > 0 ? note(session.ListUids(count, uids, listedUids)) : 0;
  const int byIds = GetSettingNumber(kSettingLeaveMailByIds);
  if (count > 0 && uidsListed == 0 && leaveOnServer && byIds >= kLeaveMailByIds && !Switch(kSwitchUsePopLast)) {
    // Nothing tells new mail from mail fetched before: it goes, as when
    // Leave Mail On Server is off; the user hears of it before the first DELE.
    if (byIds == kLeaveMailByIds) {
      std::string user, host;
      SplitPopAccount(user, host);
      AlertOK(FormatText(kTextNoUidlMailDeleted, host.c_str()));
      SetSettingNumber(kSettingLeaveMailByIds, kLeaveMailByIdsTold);
      WriteChangedSettings();
    }
    leaveOnServer = false;
    session.DeleteFetchedMail();
  }
  bool useUids = uidsListed > 0;
  UidFile stored(UidFile::PathFor(Text(kSettingPopAccount)));
  if (count > 0 && uidsListed >= 0) {
    Progress(-1, Text(kTextCheckingMail).c_str(), -1);
    drop = hooks.mailDrop ? hooks.mailDrop() : CreateInMailDrop();
    bool fileExisted = useUids && stored.Load();
    bool fileChanged = useUids && (stored.KeepOnly(listedUids) || stored.HasUndatedIds());
    // A message without a usable id is handled as without UIDL.
    auto idOf = [&](int number) -> const std::string* {
      const std::string& uid = uids[static_cast<size_t>(number - 1)];
      return useUids && !uid.empty() ? &uid : nullptr;
    };
    bool someWithoutId = false;
    bool sizesTell = false;  // a known id has its size recorded
    for (int n = 1; n <= count; ++n) {
      const std::string* uid = idOf(n);
      if (!uid) someWithoutId = true;
      else if (stored.RecordedSize(*uid) >= 0) sizesTell = true;
    }
    // The sizes tell a message from another one the server gave a known id.
    std::vector<int64_t> sizes;
    bool sizesListed = !sizesTell || note(session.ListSizes(count, sizes)) >= 0;
    int first = sizesListed ? 1 : -1;
    // Messages without an id from here on are taken as unread.
    int firstUnread = 1;
    // A data directory that kept ids from its start has fetched nothing
    // the ids file does not name.
    bool guessForFile = !fileExisted && byIds < kLeaveMailByIds;
    if (drop && sizesListed && leaveOnServer && (someWithoutId || guessForFile)) {
      firstUnread = note(session.FirstUnread(count));
      if (guessForFile || firstUnread < 0) first = firstUnread;
      // The first check that keeps ids takes the guess once, so that the
      // mail left on the server before is not all fetched again.
      for (int n = 1; guessForFile && n < firstUnread && n <= count; ++n) {
        if (const std::string* uid = idOf(n)) {
          stored.Add(*uid);
          fileChanged = true;
        }
      }
    }
    if (drop && first > 0 && first <= count && note(drop->Open()) > 0) {
      mailboxOpen = true;
      bool ready = true;
      // A check cut short left messages in the mailbox whose ids it never
      // recorded: they go before anything is added (this check fetches them
      // again).
      if (useUids && stored.InterruptedAt() >= 0 && note(drop->CutBackTo(stored.InterruptedAt())) < 0) ready = false;
      if (ready && fileChanged && !stored.Save()) {
        AlertOK(FormatText(kTextWriteFailed, stored.path().c_str()));
        note(-1);
        ready = false;
      }
      GroupCommit group(*drop, stored);
      if (ready && useUids && note(group.Begin()) < 0) ready = false;
      int total = count - first + 1;
      // What the check does with message `number`.
      enum class Step { Pass, Delete, Fetch };
      auto stepOf = [&](int number) {
        const std::string* uid = idOf(number);
        if (!uid && number < firstUnread) return Step::Pass;  // read before, by the guess
        if (!uid || !stored.Contains(*uid)) return Step::Fetch;
        int64_t recorded = stored.RecordedSize(*uid);
        int64_t listed = sizes.empty() ? -1 : sizes[static_cast<size_t>(number - 1)];
        // Another message under an id fetched before (the server gave it
        // again): new, and the id becomes its.
        if (recorded >= 0 && listed >= 0 && recorded != listed) return Step::Fetch;
        // In the mailbox already: a check that ended before its QUIT left
        // it on the server, or it was left there for a while on purpose.
        return !leaveOnServer || stored.SeenFor(*uid, DeleteAfterDays()) ? Step::Delete : Step::Pass;
      };
      // The fetches that follow message `number` before any DELE of a message stored before.
      auto fetchesAfter = [&](int number) {
        std::vector<int> numbers;
        for (int next = number + 1; next <= count && numbers.size() < PopSession::kSendAhead; ++next) {
          Step step = stepOf(next);
          if (step == Step::Delete) break;
          if (step == Step::Fetch) numbers.push_back(next);
        }
        return numbers;
      };
      for (int i = 1; ready && i <= total; ++i) {
        int number = first - 1 + i;
        const std::string* uid = idOf(number);
        Step step = stepOf(number);
        if (step == Step::Pass) continue;
        if (step == Step::Delete) {
          if (note(session.Delete(number)) < 0) break;
          continue;
        }
        if (uid && stored.Contains(*uid)) stored.Forget({*uid});
        session.PlanFetches(fetchesAfter(number));
        int r = note(session.FetchMessage(*drop, number, total, i));
        if (r < 0) break;
        if (r > 0) newMail = true;
        // The id is recorded only once the message is on the disk: a crash
        // in between fetches it again rather than losing it.
        if (uid && r > 0 && session.FetchedWhole() && note(group.Stored(*uid, session.ListedSize())) < 0) {
          syncFailed = true;
          break;
        }
      }
      // What was stored is recorded even when the check ends early.
      if (ready && useUids && !syncFailed) {
        if (note(group.End()) < 0) syncFailed = true;
        else committedAtEnd = true;
      }
      if (!ready) syncFailed = true;
      completed = ready;
    }
  }
  // The server deletes messages at QUIT: what was stored must be on the
  // disk before then, or a crash could lose it.
  if (mailboxOpen && (syncFailed || (!committedAtEnd && note(drop->Sync()) < 0))) {
    // Not on the disk: leave without QUIT, so the server keeps every message.
    session.Abandon();
    newMail = false;
  }
  note(session.Close());
  // The server has deleted those messages now and may give their ids to new
  // ones: the ids go with them. Kept when the QUIT failed (the messages are
  // still there, stored already) or the file holds an open mark to act on.
  std::vector<std::string> gone;
  if (useUids && session.QuitAccepted())
    for (int number : session.Deleted())
      if (!uids[static_cast<size_t>(number - 1)].empty()) gone.push_back(uids[static_cast<size_t>(number - 1)]);
  if (stored.InterruptedAt() < 0 && stored.Forget(gone) && !stored.Save() && failure == 0) {
    AlertOK(FormatText(kTextWriteFailed, stored.path().c_str()));
    note(-1);
  }
  ProgressClose();
  if (mailboxOpen) drop->Close(failure == -1);

  if (completed) {
    if (newMail) {
      if (IsOwnWindowActive() && Switch(kSwitchOpenInMailbox)) drop->ShowNewMail();
      if (Switch(kSwitchSound) && hooks.playNewMailSound) hooks.playNewMailSound();
      if (hooks.showNewMailIcon) hooks.showNewMailIcon();
    }
    // Sending borrows this session's connection.
    if (sendAfterCheck && hooks.sendQueued) hooks.sendQueued();
  }
  session.Release();
  return completed && newMail && failure != -1;
}

}  // namespace

void RecoverInterruptedCheck() {
  UidFile stored(UidFile::PathFor(Text(kSettingPopAccount)));
  if (!stored.Load() || stored.InterruptedAt() < 0) return;
  CheckMailHooks& hooks = MailCheckHooks();
  std::unique_ptr<PopMailDrop> drop = hooks.mailDrop ? hooks.mailDrop() : CreateInMailDrop();
  if (!drop || drop->Open() < 0) return;
  bool cut = drop->CutBackTo(stored.InterruptedAt()) > 0;
  if (cut && !stored.Commit({}, UidFile::kCloseMark)) AlertOK(FormatText(kTextWriteFailed, stored.path().c_str()));
  drop->Close(!cut);
}

void CheckMail() {
  // One network operation at a time: a check asked for while another one
  // waits (a menu chosen meanwhile) does nothing.
  static bool checking = false;
  if (checking || NetworkWaitActive()) return;
  checking = true;
  if (FetchNewMail(MailCheckHooks()) && Switch(kSwitchAlert)) AlertInformation(Text(kTextNewMail));
  checking = false;
}
