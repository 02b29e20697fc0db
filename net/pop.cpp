#include "net/pop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/connection.h"
#include "net/in_mail_drop.h"
#include "net/net_texts.h"
#include "net/net_wait.h"
#include "net/password.h"
#include "net/pop_mail_drop.h"
#include "resources/string_ids.h"

bool PopLoggedIn = false;
bool PopCreatedConnection = false;
bool DeferredSend = false;
int32_t MessageSize = 0;
bool NoDecode = false;

namespace {

constexpr int kPopPort = 110;
constexpr int kReplySize = 128;
constexpr int kLastReplySize = 256;
constexpr int kBodyLineSize = 2048;
constexpr int kProbeLineSize = 128;
constexpr int kTopLines = 20;
constexpr int kSplitLimit = 24576;
constexpr int kReplyShown = 50;
constexpr int kStatusPrefixLength = 8;  // "Status: " of "Status: R"
// Banner lines before a status line: a few at most from a real server.
constexpr int kMaxSkippedLines = 1000;

bool Switch(int id) { return GetSettingNumber(id) != 0; }

// The account split at its first "@"; false (after telling the user) when
// it is missing or names no host.
bool SplitAccount(std::string& user, std::string& host) {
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

// Reads lines until one begins with "+" or "-"; the reply without CR LF.
int ReadStatusLine(char* reply, int replySize) {
  for (int skippedLines = 0;; ++skippedLines) {
    int n = CurrentConnection->ReadLine(reply, replySize - 2);
    if (n < 0) return n;
    // A status line longer than the reply area: the rest is not a reply of its own.
    if (reply[n - 1] != '\n') {
      int skipped = CurrentConnection->SkipRestOfLine();
      if (skipped == kLineTooLong) skippedLines = kMaxSkippedLines;
      else if (skipped < 0) return skipped;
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

std::string PasswordLineForShow() { return Text(kTextPopPass) + LogPasswordPlaceholder(); }

// Whether the next piece read begins a line: a long line comes in pieces, and
// only a line's first piece may be the end line, carry a stuffed dot or look
// like a separator.
bool atLineStart = true;

}  // namespace

CheckMailHooks& MailCheckHooks() {
  static CheckMailHooks hooks;
  return hooks;
}

int PopCommand(const char* command, const char* argument, char* reply, int replySize) {
  if (!CurrentConnection) return -1;
  std::string line = std::string(command) + (argument ? argument : "") + "\r\n";
  bool password = strcmp(command, LoadText(kTextPopPass)) == 0;
  std::string hidden = PasswordLineForShow();
  int sent = CurrentConnection->WriteNow(line.c_str(), static_cast<int>(line.size()),
                                         password ? hidden.c_str() : nullptr);
  if (!line.empty() && password) {
    // The line held the password; do not leave it lying about.
    std::fill(line.begin(), line.end(), '\0');
  }
  if (sent < 0) return sent;
  int read = ReadStatusLine(reply, replySize);
  if (read < 0) return read;
  atLineStart = true;
  if (reply[0] == '+') return 1;
  std::string shown = password ? hidden + "\r\n" : line;
  std::string said(reply + 1, strnlen(reply + 1, kReplyShown));
  AlertOK(FormatText(kTextTransferError, shown.c_str(), kPopServerWord, said.c_str()));
  return -1;
}

int PopOpen() {
  if (PopLoggedIn) return 1;
  std::string user, host;
  if (!SplitAccount(user, host)) return -1;

  if (!PopPassword || PopPassword->empty()) {
    bool found = false;
    if (Switch(kSwitchSavePassword)) {
      std::string text = Text(kSettingSavePasswordText);
      std::string saved = UnscramblePassword(text);
      if (!saved.empty()) {
        PopPassword = saved;
        found = true;
        // The older form is only base64: seal it in its place.
        if (!IsSealedPasswordText(text)) {
          std::string sealed = ScramblePassword(saved);
          if (!sealed.empty()) SetSettingText(kSettingSavePasswordText, sealed.c_str());
        }
      }
    }
    if (!found) {
      if (!AskPassword(nullptr, nullptr, nullptr)) return -1;
      if (Switch(kSwitchSavePassword)) {
        std::string sealed = ScramblePassword(*PopPassword);
        if (!sealed.empty()) SetSettingText(kSettingSavePasswordText, sealed.c_str());
      }
    }
  }
  // Keep the saved form in step with the switch.
  bool saved = LoadText(kSettingSavePasswordText) && *LoadText(kSettingSavePasswordText);
  if (Switch(kSwitchSavePassword) && !saved && PopPassword) {
    std::string sealed = ScramblePassword(*PopPassword);
    if (!sealed.empty()) SetSettingText(kSettingSavePasswordText, sealed.c_str());
  } else if (!Switch(kSwitchSavePassword) && saved) {
    SetSettingText(kSettingSavePasswordText, nullptr);
  }

  if (!CurrentConnection) {
    if (!CreateCurrentConnection()) return -1;
    PopCreatedConnection = true;
  } else {
    PopCreatedConnection = false;
  }
  int opened = CurrentConnection->Open(host.c_str(), LoadText(kTextPopService), kPopPort, false);
  if (opened < 0) return opened;
  PopLoggedIn = true;

  // Log in.
  Progress(-1, Text(kTextLoggingIn).c_str(), -1);
  char reply[kReplySize + 2];
  int read = ReadStatusLine(reply, kReplySize);
  if (read < 0) {
    // No greeting: nothing there would understand a QUIT.
    PopLoggedIn = false;
    return read;
  }
  if (reply[0] == '-') {
    AlertOK(FormatText(kTextPopCommandError, reply + 1));
    return -1;
  }
  int r = PopCommand(LoadText(kTextPopUser), user.c_str(), reply, kReplySize);
  if (r < 0) return r;
  r = PopCommand(LoadText(kTextPopPass), PopPassword ? PopPassword->c_str() : "", reply, kReplySize);
  if (r < 0) {
    if (r == -1) ForgetPassword();
    return r;
  }
  r = PopCommand(LoadText(kTextStat), nullptr, reply, kReplySize);
  if (r < 0) return r;
  int count = static_cast<int>(strtol(reply + 3, nullptr, 10));
  if (count < 0) count = 0;
  LogWrite(kLogLogin, FormatString("%s (%d)", host.c_str(), count).c_str());
  return count;
}

int PopClose() {
  if (CurrentConnection) {
    if (PopLoggedIn) {
      char reply[kReplySize + 2];
      PopCommand(LoadText(kTextPopQuit), nullptr, reply, kReplySize);
    }
    CurrentConnection->Close();
  }
  PopLoggedIn = false;
  return 1;
}

int PopReadMessageLine(char* buffer, int size, PopMailDrop* drop) {
  // Room for the CR a bare LF gains, the ">" and the NUL.
  int n = CurrentConnection->ReadLine(buffer, size - 3);
  if (n < 0) return n;
  bool lineStart = atLineStart;
  atLineStart = buffer[n - 1] == '\n';
  if (!lineStart) return n;
  if (buffer[0] == '.') {
    if (buffer[1] == '\r' || buffer[1] == '\n') {
      buffer[0] = '\0';
      return 0;
    }
    if (buffer[1] == '.') {
      memmove(buffer, buffer + 1, n);  // with the NUL
      return n - 1;
    }
    return n;
  }
  int bare = n;
  while (bare > 0 && (buffer[bare - 1] == '\r' || buffer[bare - 1] == '\n')) --bare;
  if (drop && drop->IsSeparatorLine(buffer, bare)) {
    memmove(buffer + 1, buffer, n + 1);
    buffer[0] = '>';
    ++n;
  }
  return n;
}

int PopMessageSeen(int number, bool anyStatus) {
  char reply[kReplySize + 2];
  std::string argument = std::to_string(number) + " 1";
  int r = PopCommand(LoadText(kTextTop), argument.c_str(), reply, kReplySize);
  if (r < 0) return -1;
  const char* statusRead = LoadText(kTextStatusRead);
  char line[kProbeLineSize + 1];
  int result = 0;
  int n;
  bool lineStart = true;
  for (;;) {
    n = PopReadMessageLine(line, kProbeLineSize, nullptr);
    if (n <= 0) {
      result = -1;  // the header never ended, or the connection failed
      break;
    }
    if (lineStart && line[0] == '\r') break;  // the empty line after the header
    lineStart = line[n - 1] == '\n';
    if (strstr(line, statusRead) || (anyStatus && strncmp(line, statusRead, kStatusPrefixLength) == 0)) {
      result = 1;
      break;
    }
  }
  if (n > 0) {
    while ((n = PopReadMessageLine(line, kProbeLineSize, nullptr)) > 0) {
    }
    if (n < 0) return -1;
  }
  return result;
}

int PopFirstUnread(int count) {
  if (Switch(kSwitchUsePopLast)) {
    char reply[kLastReplySize + 2];
    if (PopCommand(LoadText(kTextLast), nullptr, reply, kLastReplySize) < 0) return -1;
    return static_cast<int>(strtol(reply + 4, nullptr, 10)) + 1;
  }
  // Messages already read are taken to form a leading run.
  int seen = PopMessageSeen(count, false);
  if (seen < 0) return -1;
  if (seen == 1) return count + 1;
  Progress(0, Text(kTextIgnoringRead).c_str(), count);
  int lo = 1, hi = count, mid = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    seen = PopMessageSeen(mid, false);
    if (seen < 0) return -1;
    if (seen == 1) lo = mid + 1;
    else hi = mid - 1;
    Progress(count - (hi - lo), nullptr, -1);
  }
  Progress(1, nullptr, 1);
  return seen == 1 ? mid + 1 : mid;
}

namespace {

// The local time as the separator line wants it.
time_t Now() { return time(nullptr); }

// Stores the message whose RETR or TOP response is being read: separator,
// header and body through the mail drop's writer, the warning of a
// truncated message, the split of a long one. Returns the number of stored
// messages, 0 for a truncated message that had been seen before, -1.
int PopReceiveMessage(PopMailDrop& drop, PopMessageWriter*& writerOut,
                      std::unique_ptr<PopMessageWriter>& writer, int32_t& start, bool& seenBefore) {
  File* file = drop.Mailbox();
  long end = FileSeek(file, 0, SEEK_END);
  if (end < 0) return -1;
  start = static_cast<int32_t>(end);
  std::string separator = drop.SeparatorLine(Now()) + "\r\n";
  if (FileWrite(file, separator.data(), static_cast<long>(separator.size())) < 0) return -1;
  writer = drop.NewWriter(start, MessageSize, NoDecode);
  writerOut = writer.get();
  if (!writer) return -1;

  char line[kBodyLineSize + 1];
  int n;
  bool failed = false;
  while ((n = PopReadMessageLine(line, kBodyLineSize, &drop)) > 0) {
    if (failed) continue;  // read to the end of the response all the same
    int fed = writer->FeedLine(line, static_cast<size_t>(n));
    if (fed == 2) {
      Progress(0, FormatString("%s, %s", writer->From().c_str(), writer->Subject().c_str()).c_str(), -1);
    } else if (fed < 0) {
      failed = true;
      AlertFileErrors(file);
    }
  }
  if (n < 0) {
    // The transport failed (reported); the text written so far stays
    // without a summary, and the message stays on the server.
    LogWrite(kLogReceived,
             FormatText(kTextNotRetrieved, writer->From().c_str(), writer->Subject().c_str()).c_str());
    return n;
  }
  if (writer->Finish() < 0 || failed) {
    LogWrite(kLogReceived,
             FormatText(kTextNotRetrieved, writer->From().c_str(), writer->Subject().c_str()).c_str());
    return -1;
  }
  if (MessageSize < 0) {
    std::string warning = Text(kTextNotTransferred) + "\r\n";
    if (FileWrite(file, warning.data(), static_cast<long>(warning.size())) < 0) return -1;
  }
  Progress(1, nullptr, 1);
  long messageEnd = FileSeek(file, 0, SEEK_CUR);
  if (messageEnd < 0) return -1;
  int parts = 1;
  if (messageEnd - start > kSplitLimit) {
    parts = SplitLargeMessage(file, start, writer->BodyOffset(), static_cast<int32_t>(messageEnd));
    if (parts < 0) {
      LogWrite(kLogReceived,
               FormatText(kTextNotRetrieved, writer->From().c_str(), writer->Subject().c_str()).c_str());
      return -1;
    }
  }
  LogWrite(kLogReceived, FormatText(kTextRetrieved, writer->From().c_str(), writer->Subject().c_str()).c_str());
  seenBefore = MessageSize < 0 && !writer->Status().empty();
  return parts;
}

int32_t conversionErrors = 0;

// Stores one message and indexes it. The number of stored messages; 0 when
// the message was stored but is not new (a truncated message seen before);
// -1 (or -2).
int PopStoreMessage(PopMailDrop& drop) {
  // What failed on the mailbox file is told before the fetch goes on.
  struct TellFailures {
    File* file;
    ~TellFailures() { AlertFileErrors(file); }
  } tellFailures{drop.Mailbox()};
  std::unique_ptr<PopMessageWriter> writer;
  PopMessageWriter* raw = nullptr;
  int32_t start = 0;
  bool seenBefore = false;
  int parts = PopReceiveMessage(drop, raw, writer, start, seenBefore);
  conversionErrors = raw ? raw->ConversionErrors() : 0;
  File* file = drop.Mailbox();
  if (conversionErrors != 0) {
    // Stored with errors: the text goes, and the message is fetched again undecoded.
    FileSeek(file, start, SEEK_SET);
    FileTruncate(file, start);
    return parts < 0 ? parts : 0;
  }
  if (parts < 0) {
    // Nothing of a message that failed stays behind: the mailbox and its
    // table of contents keep agreeing, and the message is still on the server.
    if (FileSeek(file, start, SEEK_SET) >= 0) FileTruncate(file, start);
    return parts;
  }
  if (FileFlush(file) < 0) return -1;
  int found = drop.AddSummaries(start, parts, raw->AttachmentSaved());
  if (found < parts) return -1;
  return seenBefore ? 0 : parts;
}

}  // namespace

int PopFetchMessage(PopMailDrop& drop, int number, int total, int index) {
  NoDecode = false;
  std::string argument = std::to_string(number);
  char reply[kReplySize + 2];
  if (PopCommand(LoadText(kTextList), argument.c_str(), reply, kReplySize) < 0) return -1;
  for (;;) {
    char status[kReplySize + 2] = "";
    int listed = 0;
    long size = 0;
    if (sscanf(reply, "%127s %d %ld", status, &listed, &size) < 3) size = 0;
    MessageSize = static_cast<int32_t>(size);
    std::string text = FormatText(kTextGettingMessage, index, total);
    if (Switch(kSwitchSkipBigMessages) && GetSettingLong(kSettingBigMessageThreshold) < MessageSize) {
      if (PopMessageSeen(number, true) != 0) return 0;
      Progress(0, text.c_str(), 1600);
      std::string top = argument + " " + std::to_string(kTopLines);
      if (PopCommand(LoadText(kTextTop), top.c_str(), reply, kReplySize) < 0) return -1;
      MessageSize = -1;
      NoDecode = true;
    } else {
      Progress(0, text.c_str(), MessageSize);
      if (PopCommand(LoadText(kTextRetr), argument.c_str(), reply, kReplySize) < 0) return -1;
    }
    conversionErrors = 0;
    int r = PopStoreMessage(drop);
    if (r < 0) return -1;
    if (conversionErrors != 0 && !NoDecode) {
      NoDecode = true;
      if (PopCommand(LoadText(kTextList), argument.c_str(), reply, kReplySize) < 0) return -1;
      continue;
    }
    if (!Switch(kSwitchLeaveMailOnServer) && MessageSize > 0 && r > 0) {
      PopCommand(LoadText(kTextDele), argument.c_str(), reply, kReplySize);
    }
    return r;
  }
}

int SplitLargeMessage(File* file, int32_t start, int32_t bodyOffset, int32_t end) {
  if (end <= start || bodyOffset < start || bodyOffset > end) return -1;
  std::string text(static_cast<size_t>(end - start), '\0');
  if (FileSeek(file, start, SEEK_SET) < 0 || FileRead(file, text.data(), end - start) != 1) return -1;
  size_t header = static_cast<size_t>(bodyOffset - start);
  bool closeHeader = false;
  if (header > static_cast<size_t>(kSplitLimit)) {
    // A header too long to repeat: each part repeats its first 4 KB (to a
    // line end); the rest of it begins the first part's body.
    size_t lf = text.find('\n', 4096);
    header = lf == std::string::npos ? text.size() : lf + 1;
    closeHeader = true;
  }
  size_t bodyLength = text.size() - header;
  size_t room = static_cast<size_t>(kSplitLimit) - header;
  if (bodyLength == 0 || room == 0) return 1;
  size_t n = (bodyLength + room - 1) / room;
  size_t piece = bodyLength / n;
  std::vector<size_t> cuts{header};
  for (size_t k = 1; k < n; ++k) {
    size_t lf = text.find('\n', cuts.back() + piece);
    // No line end left: the remainder stays in the part before.
    if (lf == std::string::npos || lf + 1 >= text.size()) break;
    cuts.push_back(lf + 1);
  }
  cuts.push_back(text.size());
  int parts = static_cast<int>(cuts.size() - 1);
  if (parts == 1) {
    FileSeek(file, end, SEEK_SET);
    return 1;
  }
  std::string out;
  out.reserve(text.size() + parts * (header + 2));
  for (int k = 0; k < parts; ++k) {
    out.append(text, 0, header);
    if (closeHeader) out += "\r\n";
    out.append(text, cuts[k], cuts[k + 1] - cuts[k]);
  }
  if (FileSeek(file, start, SEEK_SET) < 0 || FileWrite(file, out.data(), static_cast<long>(out.size())) < 0 ||
      FileFlush(file) < 0)
    return -1;
  return parts;
}

std::string NumberedSubject(const std::string& subject, int i, int n, int field) {
  std::string total = std::to_string(n);
  std::string part = std::to_string(i);
  if (part.size() < total.size()) part.insert(0, total.size() - part.size(), '0');
  std::string suffix = " " + part + "/" + total;
  size_t limit = static_cast<size_t>(field - 1);
  std::string result = subject.size() + suffix.size() > limit
                           ? subject.substr(0, limit > suffix.size() ? limit - suffix.size() : 0)
                           : subject;
  return (result + suffix).substr(0, limit);
}

void CheckMail(bool) {
  // One network operation at a time: a check asked for while another one
  // waits (a menu chosen meanwhile) does nothing.
  static bool checking = false;
  if (checking || NetworkWaitActive()) return;
  checking = true;
  CheckMailHooks& hooks = MailCheckHooks();
  bool leaveOnServer = Switch(kSwitchLeaveMailOnServer);
  DeferredSend = false;

  if (hooks.queuedMailDue && hooks.queuedMailDue() && Switch(kSwitchSendOnCheck)) {
    if (!PopPassword || PopPassword->empty()) DeferredSend = true;
    else if (hooks.sendQueued) hooks.sendQueued();
  }

  std::unique_ptr<PopMailDrop> drop;
  bool newMail = false;
  bool mailboxOpen = false;
  bool completed = false;
  int count = PopOpen();
  if (count > 0) {
    Progress(-1, Text(kTextCheckingMail).c_str(), -1);
    drop = hooks.mailDrop ? hooks.mailDrop() : CreateInMailDrop();
    int first = 1;
    if (drop && leaveOnServer) first = PopFirstUnread(count);
    if (drop && first > 0 && first <= count && drop->Open() > 0) {
      mailboxOpen = true;
      int total = count - first + 1;
      for (int i = 1; i <= total; ++i) {
        int r = PopFetchMessage(*drop, first - 1 + i, total, i);
        if (r < 0) break;
        if (r > 0) newMail = true;
      }
      completed = true;
    }
  }
  // The server deletes messages at QUIT: what was stored must be on the
  // disk before then, or a crash could lose it.
  if (mailboxOpen && drop->Sync() < 0) {
    // Not on the disk: leave without QUIT, so the server keeps every message.
    if (CurrentConnection) CurrentConnection->Close();
    PopLoggedIn = false;
  }
  PopClose();
  ProgressClose();
  if (mailboxOpen) drop->Close();

  if (completed) {
    if (newMail) {
      if (IsOwnWindowActive() && Switch(kSwitchOpenInMailbox)) drop->ShowNewMail();
      if (Switch(kSwitchSound) && hooks.playNewMailSound) hooks.playNewMailSound();
      if (hooks.showNewMailIcon) hooks.showNewMailIcon();
    }
    if (DeferredSend && hooks.sendQueued) hooks.sendQueued();
  }
  if (PopCreatedConnection) DestroyCurrentConnection();
  PopCreatedConnection = false;
  if (completed && newMail && Switch(kSwitchAlert)) Alert(Text(kTextNewMail), LoadText(kTextOk));
  checking = false;
}
