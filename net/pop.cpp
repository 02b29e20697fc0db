#include "net/pop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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
#include "net/server_security.h"
#include "net/group_commit.h"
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

// Base64 of the SASL PLAIN response (RFC 4616): no authorisation identity,
// the user, the password.
std::string SaslPlainResponse(const std::string& user, const std::string& password) {
  QByteArray response;
  response.append('\0').append(user.c_str()).append('\0').append(password.c_str());
  QByteArray encoded = response.toBase64();
  response.fill('\0');
  std::string text = encoded.toStdString();
  encoded.fill('\0');
  return text;
}

// The APOP digest (RFC 1939) of the greeting's timestamp and the password, in hex.
std::string ApopDigest(const std::string& timestamp, const std::string& password) {
  QByteArray secret = QByteArray::fromStdString(timestamp + password);
  std::string digest = QCryptographicHash::hash(secret, QCryptographicHash::Md5).toHex().toStdString();
  secret.fill('\0');
  return digest;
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
      std::string text = Text(kSettingSavePasswordText);
      std::string saved = UnscramblePassword(text);
      if (!saved.empty()) {
        PopPassword() = saved;
        found = true;
        // The older form is only base64: seal it in its place.
        if (!IsSealedPasswordText(text)) {
          std::string sealed = ScramblePassword(saved);
          if (!sealed.empty()) SetSettingText(kSettingSavePasswordText, sealed.c_str());
        }
      }
    }
    if (!found) {
      if (!AskPassword(nullptr, nullptr, nullptr)) return false;
      if (Switch(kSwitchSavePassword)) {
        std::string sealed = ScramblePassword(*PopPassword());
        if (!sealed.empty()) SetSettingText(kSettingSavePasswordText, sealed.c_str());
      }
    }
  }
  // Keep the saved form in step with the switch.
  bool saved = LoadText(kSettingSavePasswordText) && *LoadText(kSettingSavePasswordText);
  if (Switch(kSwitchSavePassword) && !saved && PopPassword()) {
    std::string sealed = ScramblePassword(*PopPassword());
    if (!sealed.empty()) SetSettingText(kSettingSavePasswordText, sealed.c_str());
  } else if (!Switch(kSwitchSavePassword) && saved) {
    SetSettingText(kSettingSavePasswordText, nullptr);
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
  if (r != 0) return r;
  bool password = CarriesSecret(command);
  std::string shown = password ? SecretLineForShow(command) + "\r\n"
                               : std::string(command) + (argument ? argument : "") + "\r\n";
  std::string said(reply + 1, strnlen(reply + 1, kReplyShown));
  AlertOK(FormatText(kTextTransferError, shown.c_str(), LoadText(kTextPopServerName), said.c_str()));
  return -1;
}

int PopSession::ListUids(int count, std::vector<std::string>& uids) {
  uids.assign(static_cast<size_t>(count > 0 ? count : 0), std::string());
  char reply[kReplySize + 2];
  int r = Exchange(LoadText(kTextUidl), nullptr, reply, kReplySize);
  if (r <= 0) return r;
  bool complete = true;
  char line[kProbeLineSize + 1];
  int n;
  while ((n = ReadMessageLine(line, kProbeLineSize)) > 0) {
    // A piece of an overlong line, or its rest: no id of ours.
    if (line[n - 1] != '\n') {
      complete = false;
      continue;
    }
    char* end = nullptr;
    long number = strtol(line, &end, 10);
    std::string uid;
    if (end != line && *end == ' ') {
      const char* start = end + 1;
      uid.assign(start, strcspn(start, "\r\n"));
    }
    if (number < 1 || number > count || !UidFile::IsValidUid(uid)) {
      complete = false;
      continue;
    }
    uids[static_cast<size_t>(number - 1)] = uid;
  }
  if (n < 0) return n;
  for (const std::string& uid : uids) {
    if (uid.empty()) complete = false;
  }
  // Two messages with one id could not be told apart.
  std::set<std::string> distinct(uids.begin(), uids.end());
  if (distinct.size() != uids.size()) complete = false;
  return complete ? 1 : 0;
}

int PopSession::Open() {
  if (loggedIn_) return 1;
  std::string user, host;
  if (!SplitPopAccount(user, host)) return -1;

  if (!ObtainPopPassword()) return -1;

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
  r = LogIn(user, capabilities, connection_->Secured() ? "" : timestamp);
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

int PopSession::Close() {
  int result = 1;
  if (connection_) {
    if (loggedIn_ && connection_->Ended() == 0) {
      char reply[kReplySize + 2];
      result = Command(LoadText(kTextPopQuit), nullptr, reply, kReplySize) < 0 ? -1 : 1;
    }
    connection_->Close();
  }
  loggedIn_ = false;
  return result;
}

void PopSession::Abandon() {
  if (connection_) connection_->Close();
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
  if (n > 0) {
    while ((n = ReadMessageLine(line, kProbeLineSize)) > 0) {
    }
  }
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
  int r = Command(LoadText(kTextList), argument.c_str(), reply, kReplySize);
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
    fetchedInPart_ = false;
    std::string text = FormatText(kTextGettingMessage, index, total);
    if (sizeKnown && Switch(kSwitchSkipBigMessages) && GetSettingLong(kSettingBigMessageThreshold) < messageSize_) {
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
      r = Command(LoadText(kTextRetr), argument.c_str(), reply, kReplySize);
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
      int deleted = Command(LoadText(kTextDele), argument.c_str(), reply, kReplySize);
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
    if (!PopPassword() || PopPassword()->empty()) sendAfterCheck = true;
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
  std::vector<std::string> uids;
  int uidsListed = count > 0 ? note(session.ListUids(count, uids)) : 0;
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
  if (count > 0 && uidsListed >= 0) {
    Progress(-1, Text(kTextCheckingMail).c_str(), -1);
    drop = hooks.mailDrop ? hooks.mailDrop() : CreateInMailDrop();
    bool useUids = uidsListed > 0;
    UidFile stored(UidFile::PathFor(Text(kSettingPopAccount)));
    bool fileExisted = useUids && stored.Load();
    bool fileChanged = useUids && (stored.KeepOnly(uids) || stored.HasUndatedIds());
    int first = 1;
    // A data directory that kept ids from its start has fetched nothing
    // the ids file does not name.
    if (drop && leaveOnServer && (!useUids || (!fileExisted && byIds < kLeaveMailByIds))) {
      first = note(session.FirstUnread(count));
      // The first check that keeps ids takes the guess once, so that the
      // mail left on the server before is not all fetched again.
      for (int n = 1; useUids && n < first && n <= count; ++n) {
        stored.Add(uids[static_cast<size_t>(n - 1)]);
        fileChanged = true;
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
      for (int i = 1; ready && i <= total; ++i) {
        int number = first - 1 + i;
        const std::string* uid = useUids ? &uids[static_cast<size_t>(number - 1)] : nullptr;
        if (uid && stored.Contains(*uid)) {
          // In the mailbox already: a check that ended before its QUIT left
          // it on the server, or it was left there for a while on purpose.
          if (!leaveOnServer || stored.SeenFor(*uid, DeleteAfterDays())) {
            char reply[kReplySize + 2];
            if (note(session.Command(LoadText(kTextDele), std::to_string(number).c_str(), reply, kReplySize)) < 0)
              break;
          }
          continue;
        }
        int r = note(session.FetchMessage(*drop, number, total, i));
        if (r < 0) break;
        if (r > 0) newMail = true;
        // The id is recorded only once the message is on the disk: a crash
        // in between fetches it again rather than losing it.
        if (uid && r > 0 && session.FetchedWhole() && note(group.Stored(*uid)) < 0) {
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
