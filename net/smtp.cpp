#include "net/smtp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>

#include <cstring>
#include <memory>

#include "app/alerts.h"
#include "app/log.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "codec/outgoing_mime.h"
#include "codec/output_sink.h"
#include "codec/quoted_printable.h"
#include "mailtext/address.h"
#include "mailtext/display_text.h"
#include "mailtext/encoded_words.h"
#include "mailtext/message_ids.h"
#include "mailtext/message_options.h"
#include "mailtext/trim.h"
#include "net/connection.h"
#include "net/date_line.h"
#include "net/host_text.h"
#include "net/outgoing_headers.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/sasl_token.h"
#include "net/server_security.h"
#include "net/sign_in.h"
#include "resources/string_ids.h"

namespace {

constexpr int kSmtpPort = 25;
constexpr int kMaxReplyLines = 1000;
constexpr int kWorkAreaSize = 2048;
constexpr int kGreetingSize = 128;
// A SASL error challenge: base64 of a JSON object of a few fields.
constexpr int kChallengeSize = 1024;
constexpr int kQuitReplySize = 256;
constexpr size_t kAddressMax = 255;
constexpr int kShownAddressList = 100;
constexpr int kShownComment = 20;
constexpr int kReplyShown = 50;
// A line shorter than kWrapLimit stays whole, a longer one is cut near kWrapColumn. The gap
// between the two keeps a line of 77 to 80 characters from leaving a tiny remainder.
constexpr size_t kWrapLimit = 81;
constexpr size_t kWrapColumn = 76;
constexpr size_t kQpPiece = 682;

void ShowRefusal(const std::string& line, const char* reply) {
  std::string said(reply, strnlen(reply, kReplyShown));
  AlertOK(FormatText(kTextTransferError, line.c_str(), LoadText(kTextSmtpServerName), said.c_str()));
}

// Everything after DATA goes through here: buffered onto the connection, a
// "." that begins a line doubled, the progress bar advanced.
class DataSink : public OutputSink {
 public:
  // `copy`, when given, receives what is sent as it is before the dots are doubled.
  DataSink(Connection& connection, std::string* copy) : connection_(connection), copy_(copy) {}
  // Every line is looked at, also the lines after the soft line breaks
  // that one piece of quoted-printable text holds: a "." there that is not
  // doubled is lost, and a line of a "." alone would end the data early.
  int Write(const char* data, size_t n) override {
    if (copy_) copy_->append(data, n);
    size_t start = 0;
    while (start < n) {
      if (atLineStart_ && data[start] == '.' && connection_.Write(".", 1) < 0) return -1;
      const char* lf = static_cast<const char*>(memchr(data + start, '\n', n - start));
      size_t end = lf ? static_cast<size_t>(lf - data) + 1 : n;
      if (connection_.Write(data + start, static_cast<int>(end - start)) < 0) return -1;
      atLineStart_ = lf != nullptr;
      start = end;
    }
    ProgressAdd(static_cast<long>(n));
    return 1;
  }
  int Line(const std::string& text) { return Write((text + "\r\n").data(), text.size() + 2); }

 private:
  Connection& connection_;
  std::string* copy_;
  bool atLineStart_ = true;
};

// A body or signature text: word-wrapped or line by line, quoted-printable
// when the MIME header said so, curly quotes straightened in Windows text.
// Every line end goes out as CR LF: SMTP has no other.
int SendText(std::string_view text, bool qp, bool wrap, DataSink& sink) {
  std::string fixed;
  bool straighten = !qp && GetSettingNumber(kSwitchFixCurlyQuotes) && !IsValidUtf8(text);
  LineEndNormalizer().Put(text, fixed);
  if (straighten) {
    for (char& c : fixed) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u == 145 || u == 146) c = '\'';
      else if (u == 147 || u == 148) c = '"';
    }
  }
  text = fixed;
  QuotedPrintableEncoder encoder;
  auto send = [&](std::string_view piece) {
    if (!qp) return sink.Write(piece.data(), piece.size());
    std::string encoded;
    encoder.Encode(piece.data(), piece.size(), encoded);
    return sink.Write(encoded.data(), encoded.size());
  };
  size_t position = 0;
  if (wrap) {
    while (position < text.size()) {
      std::string_view rest = text.substr(position);
      size_t end = rest.find_first_of("\r\n");
      size_t take, consumed;
      if (end != std::string_view::npos && end < kWrapLimit) {
        take = end;
        consumed = end;
        if (consumed < rest.size() && rest[consumed] == '\r') ++consumed;
        if (consumed < rest.size() && rest[consumed] == '\n') ++consumed;
      } else if (rest.size() < kWrapLimit && end == std::string_view::npos) {
        take = consumed = rest.size();
      } else {
        take = kWrapColumn;
        if (rest[take] != ' ' && rest[take] != '\t') {
          size_t blank = rest.substr(0, take).find_last_of(" \t");
          if (blank != std::string_view::npos) take = blank + 1;
        }
        consumed = take;
      }
      std::string line(rest.substr(0, take));
      line += "\r\n";
      if (send(line) < 0) return -1;
      position += consumed;
    }
    return 1;
  }
  while (position < text.size()) {
    size_t lf = text.find('\n', position);
    size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    if (qp && end - position > kQpPiece) end = position + kQpPiece;
    if (send(text.substr(position, end - position)) < 0) return -1;
    position = end;
  }
  return 1;
}

// The signature bits of the options choose the file: 0 is none, 2 the first file, any other value
// the alternate one. A file that is missing, empty or not fully readable gives "", so the message
// goes out without a signature.
std::string ReadSignature(unsigned short options) {
  int choice = options & kOptionSignatureMask;
  if (choice == 0) return "";
  std::string path = DataDir() + Text(choice == 2 ? kTextSignaturPcv : kTextSignaturAlt);
  File* file = FileCreate(4096, false);
  if (!file) return "";
  std::string text;
  if (FileOpen(file, kReadOnly, path) >= 0) {
    long size = FileSize(file);
    if (size > 0) {
      text.resize(static_cast<size_t>(size));
      if (FileRead(file, text.data(), size) != 1) text.clear();
    }
    FileClose(file);
  }
  FileDestroy(file);
  return text;
}

// A header line of addresses, names outside ASCII as encoded words.
int SendAddressLine(const std::string& label, const std::string& list, DataSink& sink) {
  return sink.Line(label + " " + EncodeAddressList(list, label.size() + 1));
}

bool HasRedirectedDate(const std::vector<std::string>& lines) {
  std::string label = Text(kTextDateLabel);
  return std::any_of(lines.begin(), lines.end(), [&label](const std::string& line) { return line.starts_with(label); });
}

// The original's header lines of a redirect, as they came; text outside
// ASCII (an Out-mailbox source holds its addresses as typed) encoded, a
// From without address made the user's, since a message must name its
// author, and a Message-ID that is none left out.
int SendRedirectedLines(const SmtpMessage& message, DataSink& sink) {
  for (const std::string& line : message.redirected) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string label = line.substr(0, colon + 1);
    std::string value = TrimmedCopy(std::string_view(line).substr(colon + 1));
    if (label == Text(kTextFrom) && BareAddress(value).empty()) value = EncodeFromValue(message.from, label.size() + 1);
    // A malformed id would make the whole header unreadable to strict
    // readers; the Resent-Message-ID names this sending all the same.
    if (label == Text(kTextMessageIdLabel) && !IsMessageId(value)) continue;
    // The ids it threads by go folded, however long the chain came.
    if (label == Text(kTextInReplyToLabel) || label == Text(kTextReferencesLabel)) {
      std::vector<std::string> ids = ParseMessageIds(value);
      if (!ids.empty() && sink.Line(FoldedIdLine(label, ids)) < 0) return -1;
      continue;
    }
    // Received lines are ASCII already, their encoded words to be kept as
    // they are; only typed names outside ASCII need encoding.
    bool typed = std::any_of(value.begin(), value.end(), [](char c) { return c & 0x80; });
    int result = typed ? SendAddressLine(label, value, sink) : sink.Line(label + " " + value);
    if (result < 0) return -1;
  }
  return 1;
}

// The message's MIME form; `eightBitAllowed`: the transaction was
// announced with BODY=8BITMIME.
OutgoingMessage MimeFormOf(const SmtpMessage& message, const std::string& signature, bool eightBitAllowed) {
  OutgoingMessage mime;
  mime.body = message.body;
  mime.signature = signature;
  mime.attachments = message.attachments;
  mime.date = message.date;
  mime.options = MimeOptionsFromWord(message.options);
  mime.options.eightBitAllowed = eightBitAllowed;
  return mime;
}

// One part of the body as it will go out: its transfer, its size before
// encoding, and whether it is an attached file.
struct PartPlan {
  TextTransfer transfer;
  long size;
  bool file;
};

// The parts as the body lays them out: the texts, and each attached file.
std::vector<PartPlan> PlanParts(const OutgoingMessage& mime) {
  std::vector<PartPlan> parts;
  auto text = [&](std::string_view first, std::string_view second) {
    parts.push_back({TextPartTransfer(first, second, false, mime.options),
                     static_cast<long>(first.size() + second.size()), false});
  };
  text(mime.body, mime.signature);
  if (!HasAttachments(mime.attachments)) return parts;
  for (const std::string& path : AttachmentPaths(mime.attachments)) {
    struct stat status;
    long size = stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : 0;
    parts.push_back({FileTransfer(path, mime.options), size, true});
  }
  return parts;
}

// Whether any part of the message goes out as 8bit where that is allowed.
bool SendsEightBit(const SmtpMessage& message, const std::string& signature) {
  std::vector<PartPlan> parts = PlanParts(MimeFormOf(message, signature, true));
  return std::any_of(parts.begin(), parts.end(),
                     [](const PartPlan& part) { return part.transfer == TextTransfer::EightBit; });
}

// What the message will take on the wire, from above: quoted-printable text
// at most four bytes a byte (three for "=XX", and its soft line breaks),
// 8-bit and typed text as it is, the other attachments as in base64 (the
// largest of their encodings) with their line ends, and room for the header
// lines.
long EstimatedSize(const SmtpMessage& message, const std::string& signature, bool eightBit) {
  constexpr long kHeaderRoom = 2048;
  long size = kHeaderRoom + static_cast<long>(message.to.size() + message.cc.size() + message.subject.size());
  for (const PartPlan& part : PlanParts(MimeFormOf(message, signature, eightBit))) {
    if (part.transfer == TextTransfer::QuotedPrintable) size += 4 * part.size;
    else if (!part.file || part.transfer == TextTransfer::EightBit) size += part.size;
    else size += part.size / 57 * 78 + 78;  // base64, or a 7-bit text file, which is smaller
    if (part.file) size += kHeaderRoom / 4;
  }
  return size;
}

}  // namespace

// One instance for the whole program; SendMessage looks up its callbacks here, and a callback left
// unset is skipped.
SmtpServices& SmtpServicesInUse() {
  static SmtpServices services;
  return services;
}

// After DATA: the header lines, the empty line, the body with its parts and
// the final ".". 1, or a negative result; every failure is told once (a
// refusal of the message here, the others where they happened).
int SmtpSession::SendHeaderAndBody(SmtpMessage& message, const std::string& signature, bool eightBit, char* reply) {
  connection_->ResetBuffer();
  time_t now = time(nullptr);
  std::string dateLine = MakeDateLine(now);
  Progress(0, message.subject.c_str(), static_cast<long>(message.body.size() + signature.size()));
  if (message.sentCopy) message.sentCopy->clear();
  DataSink sink(*connection_.get(), message.sentCopy);
  // Names and subjects outside ASCII go as encoded words, never as raw bytes.
  auto addresses = [&sink](int label, const std::string& list) { return SendAddressLine(Text(label), list, sink); };

  std::string messageId = MakeMessageId(now, LocalHostName(), message.from);
  // A redirect's resent fields are the newest of its header and come first
  // (RFC 5322 section 3.6.6): who passed it on, to whom, when, as which.
  if (!message.redirected.empty()) {
    std::string resentFrom = Text(kTextResentFrom);
    if (sink.Line(resentFrom + " " + EncodeFromValue(message.from, resentFrom.size() + 1)) < 0) return -1;
    if (!message.to.empty() && addresses(kTextResentTo, message.to) < 0) return -1;
    if (!message.cc.empty() && addresses(kTextResentCc, message.cc) < 0) return -1;
    std::string dateLabel = Text(kTextDateLabel);
    if (dateLine.starts_with(dateLabel) && sink.Line(Text(kTextResentDate) + dateLine.substr(dateLabel.size())) < 0)
      return -1;
    if (sink.Line(Text(kTextResentMessageId) + " " + messageId) < 0) return -1;
  }
  std::string sender = Text(kTextXSender) + " " +
                       (account_ ? BareAddress(account_->address) : SenderAccountAddress(Text(kSettingPopAccount)));
  if (!authenticated_) sender += Text(kTextUnverified);
  if (sink.Line(sender) < 0) return -1;
  OutgoingMessage mime = MimeFormOf(message, signature, eightBit);
  std::string boundary;
  int qp = MimeHeader(mime, sink, boundary);
  if (qp < 0) return -1;
  if (message.priority != 3 && message.priority >= 1 && message.priority <= 5 &&
      sink.Line(FormatString("%s %d %s", Text(kTextXPriority).c_str(), message.priority,
                             Text(kTextFirstPriority + message.priority - 1).c_str())) < 0)
    return -1;
  bool redirect = !message.redirected.empty();
  if (!redirect || !HasRedirectedDate(message.redirected))
    if (!dateLine.empty() && sink.Line(dateLine) < 0) return -1;
  if (redirect) {
    if (SendRedirectedLines(message, sink) < 0) return -1;
  } else {
    if (sink.Line(Text(kTextMessageIdLabel) + " " + messageId) < 0) return -1;
    // The ids an answer threads by, as the composition keeps them.
    for (auto [label, value] : {std::pair{kTextInReplyToLabel, &message.inReplyTo}, {kTextReferencesLabel, &message.references}}) {
      std::vector<std::string> ids = ParseMessageIds(*value);
      if (!ids.empty() && sink.Line(FoldedIdLine(Text(label), ids)) < 0) return -1;
    }
    if (addresses(kTextFirstFieldLabel, message.to) < 0) return -1;
    std::string fromLabel = Text(kTextFrom);
    if (sink.Line(fromLabel + " " + EncodeFromValue(message.from, fromLabel.size() + 1)) < 0) return -1;
  }
  std::string subjectLabel = Text(kTextSubject);
  if (sink.Line(subjectLabel + " " + EncodeHeaderText(message.subject, subjectLabel.size() + 1)) < 0) return -1;
  if (!redirect && !message.cc.empty() && addresses(kTextCc, message.cc) < 0) return -1;
  if (sink.Line(FormatText(kTextXMailer, LoadText(kTextVersion))) < 0) return -1;
  // The recipients learn the files' names, not where they lay on this machine.
  std::string attachmentsLabel = Text(kTextXAttachments);
  if (!message.attachments.empty() &&
      sink.Line(attachmentsLabel + " " +
                EncodeHeaderText(AttachmentFileNames(message.attachments), attachmentsLabel.size() + 1)) < 0)
    return -1;
  if (sink.Write("\r\n", 2) < 0) return -1;

  bool wrap = mime.options.wordWrap;
  if (boundary.empty()) {
    if (SendText(message.body, qp == 1, wrap, sink) < 0) return -1;
    if (!signature.empty() && SendText(signature, qp == 1, wrap, sink) < 0) return -1;
  } else {
    if (WritePartStart(boundary, sink) < 0) return -1;
    // The signature belongs to the text: readers show a text part after
    // the attachments as one more file.
    int bodyQp = TextPartHeader(message.body, signature, false, mime.options, sink);
    if (bodyQp < 0 || sink.Write("\r\n", 2) < 0) return -1;
    if (SendText(message.body, bodyQp == 1, wrap, sink) < 0) return -1;
    if (!signature.empty() && SendText(signature, bodyQp == 1, wrap, sink) < 0) return -1;
    if (sink.Write("\r\n", 2) < 0) return -1;
    for (const std::string& path : AttachmentPaths(message.attachments))
      if (SendAttachment(boundary, path, mime.options, sink) < 0) return -1;
    if (WriteClosingBoundary(boundary, sink) < 0) return -1;
  }
  Progress(1, nullptr, 1);
  if (connection_->Flush() < 0) return -1;
  int code = Command(Text(kTextEndOfData), nullptr, reply, kWorkAreaSize, "", true);
  if (code < 0) return code;
  if (code >= 400) {
    // The reason is the server's: a spam score, a size, a policy the user
    // can act on.
    AlertOK(FormatText(kTextMessageRefused, LoadText(kTextSmtpServerName), reply));
    return -1;
  }
  message.sentDate = dateLine.empty() ? 0 : static_cast<int32_t>(now);
  message.dateLine = dateLine;
  message.messageId = messageId;
  return 1;
}

// RCPT TO for each address of one expanded list, counting the accepted ones
// in `sent`. 1, or -1.
int SmtpSession::SendRecipients(SmtpMessage& message, const std::string& list, char* reply, int& sent) {
  std::vector<std::string> addresses;
  if (SplitRecipients(list, addresses) < 0) return -1;
  for (const std::string& address : addresses) {
    std::string argument = "<" + address + ">";
    int code = Command(Text(kTextRcptTo), argument.c_str(), reply, kWorkAreaSize,
                       FormatText(kTextSendingTo, address.c_str()), true);
    if (code >= 200 && code < 300) {
      ++sent;
      continue;
    }
    if (code >= 500 && code < 600) {
      message.recipientRefused = true;
      AlertOK(FormatText(kTextRecipientRefused, address.c_str()));
    } else if (code >= 0) {
      ShowRefusal(Text(kTextRcptTo) + argument + "\r\n", reply);
    }
    return -1;
  }
  return 1;
}

// Reads lines until one carries a final code and returns that code, leaving only this last line in
// `reply`, without its line end. With `lines`, the text of each coded line is collected: "250-SIZE
// 1000" adds "SIZE 1000" and reading goes on, "250 OK" adds "OK" and returns 250. Lines without
// three leading digits are passed over but count toward the limit.
int SmtpSession::ReadReply(char* reply, int replySize, std::vector<std::string>* lines) {
  for (int count = 0;; ++count) {
    int n = connection_ ? connection_->ReadLine(reply, replySize - 2) : -1;
    // A line longer than the reply area: its rest is no line of its own.
    if (n > 0 && reply[n - 1] != '\n') {
      int skipped = connection_->SkipRestOfLine();
      // An overlong line is no failure in itself: its start is kept and read as usual. Only a rest
      // that cannot be skipped turns into an error.
      if (skipped < 0) n = skipped == kLineTooLong ? -1 : skipped;
    }
    // Continuation lines without end: not an SMTP server.
    if (count >= kMaxReplyLines) n = -1;
    if (n < 0) {
      // The stream tells its own end; a reply that never ends is ours to tell.
      if (connection_ && connection_->Ended() != 0) return connection_->ReportEnd();
      AlertOK(Text(kTextReplyFailed));
      return -1;
    }
    // Control characters before the code are stepped over, so they cannot hide it.
    int skip = 0;
    while (skip < n && (static_cast<unsigned char>(reply[skip]) < 32 || reply[skip] == 127)) ++skip;
    const char* line = reply + skip;
    bool coded = n - skip >= 3 && isdigit(static_cast<unsigned char>(line[0])) &&
                 isdigit(static_cast<unsigned char>(line[1])) && isdigit(static_cast<unsigned char>(line[2]));
    if (lines && coded && (line[3] == '-' || line[3] == ' ')) {
      std::string text(line + 4);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      lines->push_back(text);
    }
    // Anything but a hyphen after the digits ends the reply, so a bare "250" without text is final
    // too.
    if (coded && line[3] != '-') {
      int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      // Moves the line to the front of the area, over the skipped characters; the ranges may
      // overlap, which memmove allows.
      memmove(reply, line, strlen(line) + 1);
      size_t length = strlen(reply);
      while (length > 0 && (reply[length - 1] == '\r' || reply[length - 1] == '\n')) reply[--length] = '\0';
      return code;
    }
  }
}

// Sends one line and waits for its reply without judging the code, so a refusal leaves the
// connection open. `logText` replaces the line in the log, which is how passwords stay out of it.
int SmtpSession::Exchange(const std::string& line, char* reply, int replySize, const char* logText,
                          std::vector<std::string>* lines) {
  if (!connection_) return -1;
  int sent = connection_->WriteNow(line.c_str(), static_cast<int>(line.size()), logText);
  if (sent < 0) {
    // Told by the connection (or cancelled).
    Hangup();
    return sent;
  }
  return ReadReply(reply, replySize, lines);
}

// Codes up to 399 come back as they are. Anything else closes the connection; then a quiet call
// returns the code and leaves the telling to the caller, while a loud one shows the refusal and
// returns -1. A caller that must go on after a refusal uses Exchange instead.
int SmtpSession::Command(const std::string& command, const char* argument, char* reply, int replySize,
                         const std::string& shown, bool quiet) {
  if (!connection_) return -1;
  // Never cut: a cut RCPT line would name another address (an address may
  // have 255 characters, and the command word comes before it).
  std::string line = command + (argument ? argument : "");
  // The user reads words; the command itself goes to the log as sent.
  if (!shown.empty()) Progress(-1, shown.c_str(), -1);
  line += "\r\n";
  int code = Exchange(line, reply, replySize);
  if (code >= 0 && code / 100 <= 3) return code;
  // The connection was already hung up by Exchange, or Close has begun; a second hangup is not
  // needed.
  if (code < 0 && !connected_) return code;
  int result = code;
  if (!quiet) {
    if (code >= 0) ShowRefusal(line, reply);
    result = -1;
  }
  Hangup();
  return result;
}

// Ends the conversation without QUIT. Clearing connected_ keeps Close from saying QUIT later, and
// the connection object itself stays held until Close releases it.
void SmtpSession::Hangup() {
  connected_ = false;
  authenticated_ = false;
  connection_->Close();
}

// The SMTP setting wins; when it is empty, the host part of the POP account serves for sending as
// well.
int SmtpServerHost(std::string& result) {
  result = Text(kSettingSmtpServer);
  if (!result.empty()) return 1;
  std::string user;
  return SplitPopAccount(user, result) ? 1 : -1;
}

SmtpRoute SmtpRouteFor(const std::string& from) {
  SmtpRoute route;
  route.account = ImapAccountForAddress(from);
  if (route.account) route.host = route.account->smtpHost;
  return route;
}

int SmtpSession::Open(const std::string& server) {
  host_ = server;
  messagesOnConnection_ = 0;
  extensions_ = SmtpExtensions{};
  authenticated_ = false;
  if (!connection_.Acquire()) return -1;
  int result = connection_->Open(server.c_str(), LoadText(kTextSmtpService), kSmtpPort, false);
  // An account's own server goes by its port: 465 implicit, else STARTTLS.
  TlsMode mode = account_ ? TlsMode::Automatic : SecurityOf(MailServer::Smtp).mode;
  if (result == 1 && UsesImplicitTls(mode, MailServer::Smtp, connection_->PeerPort()))
    result = connection_->StartTls();
  // Only a conversation that started is ended with QUIT: after a refused or
  // failed connection there is nobody to say it to.
  connected_ = result == 1;
  return result;
}

int SmtpSession::Greet(const std::string& name, char* reply, int replySize) {
  extensions_ = SmtpExtensions{};
  std::vector<std::string> lines;
  // Exchange is used because Command would hang up on the 500 of a server without EHLO, and HELO
  // must follow on the same connection.
  int code = Exchange(Text(kTextEhlo) + name + "\r\n", reply, replySize, nullptr, &lines);
  if (code >= 200 && code < 300) {
    extensions_.extended = true;
    // The first line names the server.
    for (size_t i = 1; i < lines.size(); ++i) extensions_.AddKeywordLine(lines[i]);
    return code;
  }
  // A server of the first protocol does not know EHLO.
  if (code >= 500 && code < 600) code = Exchange(Text(kTextHelo) + name + "\r\n", reply, replySize);
  return code;
}

int SmtpSession::LoginOf(std::string& user, std::string& password) {
  if (account_) {
    std::optional<std::string> known = ObtainImapPassword(*account_);
    if (!known) return -1;
    user = account_->smtpUser.empty() ? account_->LoginUser() : account_->smtpUser;
    password = std::move(*known);
    return 1;
  }
  if (!ObtainPopPassword()) return -1;
  user = SmtpLoginUser();
  password = PopPassword() ? *PopPassword() : std::string();
  return 1;
}

void SmtpSession::ForgetRefusedPassword() {
  if (account_)
    ForgetImapPassword(*account_);
  else
    ForgetPassword();
}

bool SmtpSession::RequiresTls() const {
  return account_ ? account_->requireTls : SecurityOf(MailServer::Smtp).requireTls;
}

int SmtpSession::Authenticate(char* reply, int replySize) {
  std::string user, typed;
  if (LoginOf(user, typed) < 0) {
    Hangup();
    return -1;
  }
  QByteArray password = QByteArray::fromStdString(typed);
  WipePassword(typed);
  std::string hidden = std::string(LogPasswordPlaceholder()) + "\r\n";
  int code;
  if (extensions_.authPlain) {
    QByteArray response;
    response.append('\0').append(user.c_str()).append('\0').append(password);
    std::string line = Text(kTextAuthPlain) + response.toBase64().toStdString() + "\r\n";
    response.fill('\0');
    std::string shown = Text(kTextAuthPlain) + hidden;
    code = Exchange(line, reply, replySize, shown.c_str());
    std::fill(line.begin(), line.end(), '\0');
  } else {
    code = Exchange(Text(kTextAuthLogin) + "\r\n", reply, replySize);
    if (code == 334) {
      std::string line = QByteArray::fromStdString(user).toBase64().toStdString() + "\r\n";
      code = Exchange(line, reply, replySize, hidden.c_str());
    }
    if (code == 334) {
      std::string line = password.toBase64().toStdString() + "\r\n";
      code = Exchange(line, reply, replySize, hidden.c_str());
      std::fill(line.begin(), line.end(), '\0');
    }
  }
  password.fill('\0');
  if (code < 0) return code;
  if (code != 235) {
    // The password is the POP account's (or the IMAP account's): a refusal
    // here means the next attempt must ask for it again.
    if (code >= 500) ForgetRefusedPassword();
    AlertOK(FormatText(kTextLoginRefused, LoadText(kTextSmtpServerName), reply));
    Hangup();
    return -1;
  }
  authenticated_ = true;
  return 1;
}

int SmtpSession::AuthenticateWithToken() {
  // A token opens the account to anyone who reads it: TLS whatever the settings say.
  if (!connection_->Secured()) {
    AlertOK(FormatText(kTextOAuthNeedsTls, LoadText(kTextSmtpServerName), host_.c_str()));
    return -1;
  }
  TokenMechanism mechanism = ChooseTokenMechanism(extensions_.authXOAuth2, extensions_.authOAuthBearer);
  if (mechanism == TokenMechanism::None) {
    AlertOK(FormatText(kTextOAuthNotOffered, LoadText(kTextSmtpServerName), host_.c_str()));
    return -1;
  }
  std::optional<std::string> token = AccessTokenFor(MailServer::Smtp);
  if (!token) return -1;
  std::string user = SmtpLoginUser();
  std::string serverHost = HostWithoutPort(host_);
  int port = connection_->PeerPort();
  std::string hidden = std::string(LogPasswordPlaceholder()) + "\r\n";
  std::string command = TokenAuthCommand(mechanism) + "\r\n";
  int r = SignInWithToken(MailServer::Smtp, *token, [&](const std::string& accessToken) {
    TokenAttempt attempt;
    char reply[kChallengeSize + 2];
    // The response on a line of its own, as every server of these mechanisms takes it.
    int code = Exchange(command, reply, kChallengeSize);
    if (code >= 0 && code != 334) {
      ShowRefusal(command, reply);
      code = -1;
    }
    if (code == 334) {
      std::string line = TokenResponse(mechanism, user, serverHost, port, accessToken) + "\r\n";
      code = Exchange(line, reply, kChallengeSize, hidden.c_str());
      WipePassword(line);
    }
    if (code == 334) {
      // An error challenge: its status, then the exchange ended for the refusal.
      // "334" alone carries no challenge.
      const char* challenge = strlen(reply) > 4 ? reply + 4 : "";
      if (std::optional<SaslTokenError> error = ReadSaslTokenError(challenge)) attempt.status = error->status;
      code = Exchange(TokenAbortResponse(mechanism) + "\r\n", reply, kChallengeSize);
    }
    if (code < 0) {
      attempt.result = code;
    } else if (code == 235) {
      attempt.outcome = TokenAttempt::Accepted;
    } else {
      attempt.outcome = TokenAttempt::Refused;
      attempt.said.assign(reply, strnlen(reply, kReplyShown));
    }
    return attempt;
  });
  WipePassword(*token);
  if (r < 0) {
    if (connected_) Hangup();
    return r;
  }
  authenticated_ = true;
  return 1;
}

int SmtpSession::Hello() {
  char reply[kGreetingSize + 2];
  int code = ReadReply(reply, kGreetingSize);
  if (code < 0) {
    // Told already; a server that did not greet is not waited on for QUIT.
    Hangup();
    return code;
  }
  if (code / 100 != 2) {
    AlertOK(FormatText(kTextBadGreeting, reply));
    return -1;
  }
  char name[257] = "";
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  Progress(-1, Text(kTextGreetingServer).c_str(), -1);
  code = Greet(name, reply, kGreetingSize);
  if (code >= 0 && code < 400 && !connection_->Secured() && extensions_.startTls) {
    // Offered: from here on TLS or nothing.
    code = Command(Text(kTextStartTls), nullptr, reply, kGreetingSize, "", false);
    if (code < 0) return code;
    if (code != 220) {
      ShowRefusal(Text(kTextStartTls) + "\r\n", reply);
      Hangup();
      return -1;
    }
    int secured = connection_->StartTls();
    if (secured < 0) {
      connected_ = false;
      return secured;
    }
    // What the server announced in clear may have been altered on the way.
    code = Greet(name, reply, kGreetingSize);
  }
  if (code < 0) return code;
  if (code >= 400) {
    ShowRefusal(Text(kTextHelo) + name + "\r\n", reply);
    Hangup();
    return -1;
  }
  if (!connection_->Secured() && RequiresTls()) {
    AlertOK(FormatText(kTextTlsNotOffered, LoadText(kTextSmtpServerName), host_.c_str()));
    return -1;
  }
  if (account_ && account_->signIn.method == SignInMethod::OAuth2) {
    // The access tokens the program gets are those of its POP and SMTP
    // servers: an account's own provider has none to give here.
    AlertOK(FormatText(kTextNoTokenSource, LoadText(kTextSmtpServerName)));
    Hangup();
    return -1;
  }
  if (!account_ && SignInOf(MailServer::Smtp).method == SignInMethod::OAuth2) {
    int r = AuthenticateWithToken();
    if (r < 0) return r;
  } else if (connection_->Secured() && (extensions_.authPlain || extensions_.authLogin)) {
    // Logging in only where the password cannot be read on the way.
    int r = Authenticate(reply, kGreetingSize);
    if (r < 0) return r;
  }
  messagesOnConnection_ = 0;
  return code;
}

std::string SmtpSession::MailParameters(long size, bool eightBit) const {
  std::string parameters;
  if (extensions_.size) parameters += FormatText(kTextMailSizeParameter, size);
  if (eightBit) parameters += Text(kTextMailBody8Bit);
  return parameters;
}

int SmtpSession::SendMessage(SmtpMessage& message) {
  auto area = std::make_unique<char[]>(kWorkAreaSize + 2);
  char* reply = area.get();
  SmtpServices& services = SmtpServicesInUse();
  message.recipientRefused = false;
  message.sentDate = 0;
  message.dateLine.clear();
  bool reconnected = false;
  std::string signature = ReadSignature(message.options);
  bool eightBit = false;
  for (;;) {
    int code = Command(Text(kTextRset), nullptr, reply, kWorkAreaSize, Text(kTextPreparingMessage), true);
    if (code < 0 || code >= 400) {
      if (code >= 0) ShowRefusal(Text(kTextRset) + "\r\n", reply);
      return -1;
    }
    std::string sender = BareAddress(message.from);
    if (sender.empty() || sender[0] != '<') sender = "<" + sender + ">";
    // 8-bit text goes out as it is only to a server that takes it, and
    // only when announced; otherwise it is quoted-printable.
    eightBit = extensions_.eightBitMime && SendsEightBit(message, signature);
    long size = extensions_.size ? EstimatedSize(message, signature, eightBit) : 0;
    if (extensions_.sizeLimit > 0 && size > extensions_.sizeLimit) {
      // Refused before anything of it is sent; the message stays queued.
      AlertOK(FormatText(kTextMessageTooBig, message.subject.c_str(), size, extensions_.sizeLimit));
      return -1;
    }
    sender += MailParameters(size, eightBit);
    code = Command(Text(kTextMailFrom), sender.c_str(), reply, kWorkAreaSize,
                   FormatText(kTextSendingFrom, BareAddress(message.from).c_str()), true);
    if (code >= 400 && code < 500 && messagesOnConnection_ > 0 && !reconnected) {
      // Servers limit the messages of one connection ("452 Too many
      // messages"): not this message's fault. Start afresh, once.
      reconnected = true;
      if (Open(host_) < 0 || Hello() < 0) return -1;
      continue;
    }
    if (code < 0 || code >= 400) {
      if (code >= 0) ShowRefusal(Text(kTextMailFrom) + sender + "\r\n", reply);
      return -1;
    }
    break;
  }
  struct Field {
    int id;
    std::string* text;
  } fields[] = {{kTextBcc, &message.bcc}, {kTextFirstFieldLabel, &message.to}, {kTextCc, &message.cc}};
  int recipients = 0;
  for (const Field& field : fields) {
    if (field.text->empty()) continue;
    if (services.expandNicknames) {
      std::optional<std::string> expanded = services.expandNicknames(*field.text);
      if (!expanded) return -1;
      *field.text = *expanded;
      if (message.storeExpandedField) message.storeExpandedField(field.id, *expanded);
    }
    if (SendRecipients(message, *field.text, reply, recipients) < 0) return -1;
  }
  if (recipients == 0) {
    // Nothing to hand over (blank fields, a nickname without addresses):
    // the message waits in Out for a recipient instead of being tried again.
    message.recipientRefused = true;
    AlertOK(FormatText(kTextNoRecipientToSend, message.subject.c_str()));
    return -1;
  }
  int code = Command(Text(kTextData), nullptr, reply, kWorkAreaSize, Text(kTextSendingText), true);
  if (code < 0 || code >= 400) {
    if (code >= 0) ShowRefusal(Text(kTextData) + "\r\n", reply);
    return -1;
  }
  if (SendHeaderAndBody(message, signature, eightBit, reply) < 0) {
    // The session is in no known state after a failed transfer; the
    // failure was told where it happened.
    Hangup();
    message.sentDate = 0;
    message.dateLine.clear();
    return -1;
  }
  ++messagesOnConnection_;
  return 1;
}

// Says QUIT only to a server that is still listening, then gives the connection back in every
// case. Returns 1 even when QUIT fails, as the messages are already settled by then.
int SmtpSession::Close() {
  if (connected_) {
    // Cleared before QUIT, so that Command does not hang up again when no reply comes.
    connected_ = false;
    if (connection_) {
      char reply[kQuitReplySize + 2];
      if (connection_->Ended() == 0)
        Command(Text(kTextSmtpQuit), nullptr, reply, kQuitReplySize,
                ProgressActive() ? Text(kTextEndingSession) : std::string(), true);
      connection_->Close();
    }
  }
  connection_.Release();
  return 1;
}

// Splits at commas outside quotes and comments: "Doe, Ann" <ann>, bob (Bob, home) gives two
// pieces, not four. Addresses are added to the vector, which is not emptied first and may hold the
// earlier ones after a -1.
int SplitRecipients(const std::string& list, std::vector<std::string>& addresses) {
  size_t pieceStart = 0;
  int depth = 0;
  bool quoted = false;
  auto take = [&](size_t end) {
    std::string address = BareAddress(std::string_view(list).substr(pieceStart, end - pieceStart));
    // An address of 255 characters passes, one of 256 stops the whole list.
    if (address.size() > kAddressMax) {
      std::string rest(list, pieceStart, kShownAddressList);
      AlertOK(FormatText(kTextAddressTooLong, rest.c_str()));
      return false;
    }
    // Empty pieces are dropped, so "a,,b" and a trailing comma do no harm.
    if (!address.empty()) addresses.push_back(address);
    return true;
  };
  size_t openedAt = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    // Quotes inside a comment and parentheses inside quotes are plain text, so neither can open
    // the other.
    if (c == '"' && depth == 0) {
      if (!quoted) openedAt = pieceStart;
      quoted = !quoted;
    } else if (c == '(' && !quoted) {
      // Comments nest, and only the outermost one records where its piece began, for the message
      // about an unclosed one.
      if (depth++ == 0) openedAt = pieceStart;
    } else if (c == ')' && !quoted && depth > 0) {
      --depth;
    } else if (c == ',' && !quoted && depth == 0) {
      if (!take(i)) return -1;
      pieceStart = i + 1;
    }
  }
  // Checked before the last piece is taken, because an unclosed quote or comment would have
  // swallowed the commas after it.
  if (quoted || depth > 0) {
    std::string piece(list, openedAt, kShownComment);
    AlertOK(FormatText(kTextUnclosedComment, piece.c_str()));
    return -1;
  }
  return take(list.size()) ? 1 : -1;
}
