#include "net/imap_session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "app/alerts.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "app/user_interface.h"
#include "mailtext/date_names.h"
#include "net/connection.h"
#include "net/imap_words.h"
#include "net/sasl_token.h"
#include "net/server_security.h"
#include "net/tcp_connection.h"
#include "resources/string_ids.h"

namespace {

constexpr int kImapPort = 143;
constexpr int kImplicitImapPort = 993;
// One receive's worth: the connection's own buffer is as big.
constexpr int kReadSize = kConnectionBufferSize;
// What one poll reads at most, so that a server that keeps talking cannot
// hold the program in a poll.
constexpr int kPollReads = 16;
// UIDs per command: scattered ones make a long set, and servers cap the
// command line (Dovecot at 64 KB).
constexpr size_t kUidsPerCommand = 1000;

// `uids` sorted, in sets of at most kUidsPerCommand.
std::vector<std::string> UidSetsOf(std::vector<uint32_t> uids) {
  std::sort(uids.begin(), uids.end());
  std::vector<std::string> sets;
  for (size_t from = 0; from < uids.size(); from += kUidsPerCommand) {
    size_t to = std::min(uids.size(), from + kUidsPerCommand);
    sets.push_back(UidSetText(std::vector<uint32_t>(uids.begin() + static_cast<std::ptrdiff_t>(from),
                                                    uids.begin() + static_cast<std::ptrdiff_t>(to))));
  }
  return sets;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The value after `name` in a list of name, value pairs (FETCH items).
const ImapValue* PairValue(const std::vector<ImapValue>& items, std::string_view name) {
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].IsAtom(name)) return &items[i + 1];
  return nullptr;
}

// A number, also one the parser keeps as an atom (the UID of APPENDUID); 0 for anything else.
uint64_t NumberOf(const ImapValue* value) {
  if (!value) return 0;
  if (value->kind == ImapValue::Kind::Number) return value->number;
  uint64_t number = 0;
  const std::string& text = value->text;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
  return value->kind == ImapValue::Kind::Atom && fault == std::errc() && end == text.data() + text.size() ? number
                                                                                                          : 0;
}

// A message's flags, UID, modseq and size from a FETCH response's items.
ImapMessageFlags MessageFlagsOf(const ImapResponse& response) {
  ImapMessageFlags message;
  message.uid = static_cast<uint32_t>(NumberOf(FetchItem(response, "UID")));
  if (const ImapValue* flags = FetchItem(response, "FLAGS"); flags && flags->kind == ImapValue::Kind::List) {
    std::vector<std::string> atoms;
    for (const ImapValue& flag : flags->items) atoms.push_back(flag.text);
    message.flags = ImapFlagsOf(atoms);
  }
  if (const ImapValue* modSeq = FetchItem(response, "MODSEQ"); modSeq && modSeq->kind == ImapValue::Kind::List &&
                                                                !modSeq->items.empty())
    message.modSeq = NumberOf(&modSeq->items.front());
  message.size = NumberOf(FetchItem(response, "RFC822.SIZE"));
  return message;
}

bool HasFetchItem(const ImapResponse& response, std::string_view name) { return FetchItem(response, name) != nullptr; }

// The UIDs of a VANISHED response ("* VANISHED (EARLIER) 3:5,9").
std::vector<uint32_t> VanishedUids(const ImapResponse& response) {
  if (response.data.empty()) return {};
  const ImapValue& set = response.data.back();
  if (set.kind == ImapValue::Kind::List) return {};
  return ParseUidSet(set.text).value_or(std::vector<uint32_t>{});
}

bool IsEarlier(const ImapResponse& response) {
  return response.data.size() > 1 && response.data.front().kind == ImapValue::Kind::List &&
         !response.data.front().items.empty() && response.data.front().items.front().IsAtom("EARLIER");
}

// The special use a LIST or XLIST attribute gives a folder ("" for none);
// XLIST's names are taken as the SPECIAL-USE ones they stand for.
std::string SpecialUseOf(std::string_view attribute) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"\\Sent", "\\Sent"},       {"\\Trash", "\\Trash"},   {"\\Drafts", "\\Drafts"},
      {"\\Junk", "\\Junk"},       {"\\Spam", "\\Junk"},     {"\\Archive", "\\Archive"},
      {"\\All", "\\All"},         {"\\AllMail", "\\All"},   {"\\Flagged", "\\Flagged"},
      {"\\Starred", "\\Flagged"},
  };
  for (const auto& [name, use] : kNames)
    if (EqualsIgnoringCase(attribute, name)) return use;
  return "";
}

// "dd-Mon-yyyy hh:mm:ss +0000" (RFC 3501 date-time, the day padded with a blank).
std::string InternalDate(int64_t seconds) {
  time_t time = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&time, &parts);
  return FormatString("\"%2d-%s-%04d %02d:%02d:%02d +0000\"", parts.tm_mday, kMonthNames[parts.tm_mon],
                      parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// One piece of a command: text as it goes, or the bytes of a literal.
struct CommandPart {
  std::string text;
  std::string_view literal;
  bool isLiteral = false;
};

// A command being put together, and how it is shown in alerts and the log.
struct Command {
  std::vector<CommandPart> parts;
  std::string shown;      // without the tag; the password never in it
  bool secret = false;    // the log gets `shown` in place of what is sent

  Command& Add(std::string_view text) {
    if (parts.empty() || parts.back().isLiteral) parts.push_back({});
    parts.back().text += text;
    if (!secret) shown += text;
    return *this;
  }
  // An astring argument: an atom or a quoted string, else a literal.
  Command& Argument(std::string_view value) {
    if (std::optional<std::string> quoted = QuotedArgument(value)) return Add(*quoted);
    return Literal(value);
  }
  Command& Literal(std::string_view bytes) {
    parts.push_back({std::string(), bytes, true});
    if (!secret) shown += FormatString("{%zu}", bytes.size());
    return *this;
  }
  // What follows is the password: shown as the log's placeholder.
  Command& Secret() {
    shown += LogPasswordPlaceholder();
    secret = true;
    return *this;
  }
};

// Alerts of a background session go to its LastFailure and the log: the
// first text of a call is kept, every box answered with its first (safe) button.
class FailureCapture : public UserInterface {
 public:
  explicit FailureCapture(std::string& failure) : failure_(failure), next_(&CurrentUserInterface()) {
    previous_ = SetUserInterface(this);
  }
  ~FailureCapture() override { SetUserInterface(previous_); }
  int ShowAlert(const std::string& text, const std::vector<std::string>&, int, int, bool) override {
    if (!captured_) failure_ = text;
    captured_ = true;
    return 1;
  }
  void Beep() override {}
  bool IsOwnWindowActive() override { return next_->IsOwnWindowActive(); }
  void SetCursorShape(CursorShape shape, bool capture) override { next_->SetCursorShape(shape, capture); }
  bool IsShiftDown() override { return next_->IsShiftDown(); }
  bool ProgressCreate() override { return next_->ProgressCreate(); }
  void ProgressShow() override { next_->ProgressShow(); }
  bool ProgressVisible() override { return next_->ProgressVisible(); }
  void ProgressPaint(const ProgressEntry& entry, bool full) override { next_->ProgressPaint(entry, full); }
  void ProgressDestroy() override { next_->ProgressDestroy(); }
  void WatchForCancel(bool watching) override { next_->WatchForCancel(watching); }
  bool TakeCancelRequest() override { return next_->TakeCancelRequest(); }

 private:
  std::string& failure_;
  UserInterface* next_;
  UserInterface* previous_ = nullptr;
  bool captured_ = false;
};

ImapTokenSource* tokenSource = nullptr;

}  // namespace

void SetImapTokenSource(ImapTokenSource* source) { tokenSource = source; }

bool ImapFolder::IsInbox() const { return EqualsIgnoringCase(name, "INBOX"); }

bool ImapEvents::Empty() const {
  return !existsChanged && expungedSequences.empty() && vanishedUids.empty() && flagChanges.empty() && !bye;
}

// The command waiting for its tagged answer, and what it collects meanwhile.
struct PendingCommand {
  std::string tag;
  bool done = false;
  ImapResponse tagged;
  bool continued = false;   // the server asked for more ("+ ...")
  std::string continuation; // its text
  // Untagged responses the command takes as its answer (true: taken);
  // the others are news for the events.
  std::function<bool(const ImapResponse&)> untagged;
  ImapMessageSink* sink = nullptr;
  // What a continuation is answered with (AUTHENTICATE); none: it is not
  // one of ours and is passed over.
  std::function<std::string(const std::string& challenge)> respond;
};

struct ImapSession::State : public ImapResponseHandler {
  ImapAccount account;
  Connection* connection = nullptr;
  std::unique_ptr<Connection> owned;
  std::unique_ptr<ImapResponseParser> parser;
  std::vector<char> readBuffer;
  ImapCapabilities capabilities;
  bool capabilitiesKnown = false;
  bool saslIr = false;
  bool qresyncEnabled = false;
  bool open = false;        // signed in, the conversation going on
  bool ended = false;       // ended by a failure: later commands fail silently
  bool background = false;
  bool capturing = false;
  std::string lastFailure;
  unsigned tagNumber = 0;
  std::string selectedFolder;
  uint64_t selectedModSeq = 0;
  ImapEvents events;
  std::string byeText;      // the last BYE's text ("" none)
  bool awaitingGreeting = false;
  bool loggingOut = false;
  std::optional<ImapResponse> greeting;
  PendingCommand* pending = nullptr;
  bool idling = false;
  bool idleRefusalTold = false;
  std::unique_ptr<PendingCommand> idle;
  // Fetching bodies: a message the sink began and has not ended.
  bool messageOpen = false;
  bool bodyTaken = false;   // the current body goes to the sink
  bool sinkStopped = false; // the sink asked to stop

  // ImapResponseHandler
  void Response(ImapResponse&& response) override;
  bool BodyBegin(uint32_t sequence, std::string_view item, uint64_t size,
                 const std::vector<ImapValue>& before) override;
  bool BodyData(const char* bytes, size_t size) override;
  void BodyEnd() override;

  void NoteCapabilities(const std::vector<ImapValue>& atoms);
  void News(const ImapResponse& response);
  const char* Host() const { return account.host.c_str(); }

  // Reads and parses until `done`: 1, or -1 / kNetCancelled when the
  // conversation ended (told as the session tells).
  int ReadUntil(const std::function<bool()>& done);
  // Parses what the connection has buffered or waiting, without waiting
  // for more: 1, or as ReadUntil.
  int ReadWaiting();
  int Feed(const char* bytes, int n);
  // The stream ended or failed with `result`: the conversation is over.
  int StreamEnded(int result);
  // Ends the conversation: no LOGOUT, the connection closed.
  void End();
  // Tells `text` (kept as LastFailure in the background) and returns -1.
  int Tell(const std::string& text);
  // Sends `command` with a new tag and reads to its tagged answer. 1 for
  // OK; NO: told unless `quietNo` (then 0), -1; BAD: told, the conversation ended.
  int Run(Command& command, PendingCommand& answer, bool quietNo = false);
  int Run(Command& command, bool quietNo = false) {
    PendingCommand answer;
    return Run(command, answer, quietNo);
  }
  int Send(std::string_view bytes, const Command& command, bool logShown);
  // A sync literal: waits for the server's go-ahead. 1, 0 when the command
  // was answered instead, or negative.
  int AwaitContinuation(PendingCommand& answer);
  int Refused(const Command& command, const ImapResponse& tagged, bool quietNo);
  std::string NextTag() { return FormatString("A%03u", ++tagNumber); }

  // Open's steps: connecting, TLS, the greeting, signing in (with
  // `password` unless the server greets with PREAUTH), ENABLE.
  int Connect(std::string& secret, bool withToken);
  int Greeting();
  int AskCapabilities();
  int SignIn(std::string& password);
  // OAUTHBEARER or XOAUTH2 with `token`, as the server offers, renewed
  // once after a refusal (SignInWithToken of net/sasl_token.h).
  int SignInWithToken(std::string& token);
  // After a sign-in: the capabilities, unless its OK gave them.
  int CapabilitiesAfterSignIn(const ImapResponse& ok) { return ok.code == "CAPABILITY" ? 1 : AskCapabilities(); }
  int StopIdle();
  // UID SEARCH DELETED: 1 when a message other than `uids` is marked
  // \Deleted (a plain EXPUNGE would remove it too), 0 when none is, or negative.
  int OthersMarkedDeleted(const std::vector<uint32_t>& uids);
  // STORE \Deleted on `uids`, then UID EXPUNGE (UIDPLUS) or EXPUNGE.
  int MarkAndExpunge(const std::vector<uint32_t>& uids);
  // LOGOUT, its BYE and the close after it taken as its answer: 1 or -1.
  int Logout();
  int CopyOrMove(const char* verb, const std::vector<uint32_t>& uids, const std::string& target,
                 std::vector<uint32_t>* newUids);
};

// Holds a public call: a background session's alerts become its LastFailure.
class CallScope {
 public:
  template <class SessionState>
  explicit CallScope(SessionState& state) {
    if (state.background && !state.capturing) {
      capture_.emplace(state.lastFailure);
      flag_ = &state.capturing;
      *flag_ = true;
    }
  }
  ~CallScope() {
    if (flag_) *flag_ = false;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  std::optional<FailureCapture> capture_;
  bool* flag_ = nullptr;
};

void ImapSession::State::NoteCapabilities(const std::vector<ImapValue>& atoms) {
  capabilities = ImapCapabilities{};
  saslIr = false;
  for (const ImapValue& atom : atoms) {
    std::string name = UpperCase(atom.text);
    if (name.rfind("AUTH=", 0) == 0) capabilities.authMechanisms.push_back(name.substr(5));
    else if (name == "IDLE") capabilities.idle = true;
    else if (name == "CONDSTORE") capabilities.condstore = true;
    else if (name == "QRESYNC") capabilities.qresync = true;
    else if (name == "MOVE") capabilities.move = true;
    else if (name == "UIDPLUS") capabilities.uidplus = true;
    else if (name == "SPECIAL-USE") capabilities.specialUse = true;
    else if (name == "XLIST") capabilities.xlist = true;
    else if (name == "LITERAL+") capabilities.literalPlus = true;
    else if (name == "ENABLE") capabilities.enable = true;
    else if (name == "STARTTLS") capabilities.startTls = true;
    else if (name == "LOGINDISABLED") capabilities.loginDisabled = true;
    else if (name == "X-GM-EXT-1") capabilities.gmail = true;
    else if (name == "SASL-IR") saslIr = true;
  }
  capabilitiesKnown = true;
}

void ImapSession::State::Response(ImapResponse&& response) {
  if (awaitingGreeting && !greeting) {
    // Whatever comes first is the greeting, or shows the server is none.
    if (response.code == "CAPABILITY") NoteCapabilities(response.codeArgs);
    greeting = std::move(response);
    return;
  }
  if (response.kind == ImapResponse::Kind::Continuation) {
    if (pending) {
      pending->continued = true;
      pending->continuation = response.text;
    }
    return;
  }
  if (response.kind == ImapResponse::Kind::Tagged) {
    if (response.code == "CAPABILITY") NoteCapabilities(response.codeArgs);
    // A tag of no command in flight is not an answer to anything.
    if (pending && response.tag == pending->tag) {
      pending->tagged = std::move(response);
      pending->done = true;
    }
    return;
  }
  if (response.name == "CAPABILITY") NoteCapabilities(response.data);
  else if (response.code == "CAPABILITY") NoteCapabilities(response.codeArgs);
  if (response.status == "BYE") {
    byeText = response.text.empty() ? response.status : response.text;
    events.bye = true;
    return;
  }
  if (pending && pending->untagged && pending->untagged(response)) return;
  News(response);
}

void ImapSession::State::News(const ImapResponse& response) {
  if (response.name == "EXISTS") {
    events.existsChanged = true;
    events.exists = response.number;
  } else if (response.name == "EXPUNGE") {
    events.expungedSequences.push_back(response.number);
  } else if (response.name == "VANISHED") {
    std::vector<uint32_t> uids = VanishedUids(response);
    events.vanishedUids.insert(events.vanishedUids.end(), uids.begin(), uids.end());
  } else if (response.name == "FETCH" && HasFetchItem(response, "UID") && HasFetchItem(response, "FLAGS")) {
    events.flagChanges.push_back(MessageFlagsOf(response));
  }
}

bool ImapSession::State::BodyBegin(uint32_t, std::string_view, uint64_t size, const std::vector<ImapValue>& before) {
  bodyTaken = false;
  if (!pending || !pending->sink || sinkStopped) return false;
  uint32_t uid = static_cast<uint32_t>(NumberOf(PairValue(before, "UID")));
  if (messageOpen) return false;  // a second body in one response: only the first is the message
  if (!pending->sink->BeginMessage(uid, size)) return false;
  messageOpen = bodyTaken = true;
  return true;
}

bool ImapSession::State::BodyData(const char* bytes, size_t size) {
  if (!bodyTaken) return true;
  if (pending->sink->MessageBytes(bytes, size)) return true;
  sinkStopped = true;
  return false;
}

void ImapSession::State::BodyEnd() { bodyTaken = false; }

int ImapSession::State::Tell(const std::string& text) {
  AlertOK(text);
  return -1;
}

void ImapSession::State::End() {
  if (messageOpen && pending && pending->sink) pending->sink->AbandonMessage();
  messageOpen = bodyTaken = false;
  ended = true;
  open = false;
  idling = false;
  selectedFolder.clear();
  if (connection) connection->Close();
}

int ImapSession::State::StreamEnded(int result) {
  bool peerClosed = connection->Ended() == kNetPeerClosed;
  End();
  if (result == kNetCancelled) return kNetCancelled;
  if (peerClosed && loggingOut) return 1;
  if (peerClosed) {
    if (!byeText.empty()) return Tell(FormatText(kTextImapServerEnded, Host(), byeText.c_str()));
    return connection->ReportEnd();
  }
  return -1;  // told by the connection
}

int ImapSession::State::Feed(const char* bytes, int n) {
  if (parser->Feed(bytes, static_cast<size_t>(n)) > 0) return 1;
  if (sinkStopped) {
    // The sink said why, if anything is to be said.
    End();
    return -1;
  }
  std::string error = parser->Error();
  End();
  return Tell(FormatText(kTextImapUnreadableResponse, Host(), error.c_str()));
}

int ImapSession::State::ReadUntil(const std::function<bool()>& done) {
  while (!done()) {
    int n = connection->ReadSome(readBuffer.data(), kReadSize);
    if (n <= 0) return StreamEnded(n < 0 ? n : -1);
    if (Feed(readBuffer.data(), n) < 0) return -1;
  }
  return 1;
}

int ImapSession::State::ReadWaiting() {
  for (int reads = 0; reads < kPollReads && connection->InputWaiting(); ++reads) {
    int n = connection->ReadSome(readBuffer.data(), kReadSize);
    if (n <= 0) return StreamEnded(n < 0 ? n : -1);
    if (Feed(readBuffer.data(), n) < 0) return -1;
  }
  return 1;
}

int ImapSession::State::Send(std::string_view bytes, const Command& command, bool logShown) {
  std::string hidden;
  const char* logText = nullptr;
  if (command.secret) {
    // The whole command is logged once, as shown; its other pieces not at all.
    hidden = logShown ? command.shown : std::string();
    logText = hidden.c_str();
  }
  int sent = connection->WriteNow(bytes.data(), static_cast<int>(bytes.size()), logText);
  if (sent < 0) {
    End();
    return sent;
  }
  return 1;
}

int ImapSession::State::AwaitContinuation(PendingCommand& answer) {
  answer.continued = false;
  int r = ReadUntil([&] { return answer.continued || answer.done; });
  if (r < 0) return r;
  return answer.done ? 0 : 1;
}

int ImapSession::State::Refused(const Command& command, const ImapResponse& tagged, bool quietNo) {
  std::string said = tagged.text.empty() ? tagged.status : tagged.text;
  if (tagged.status == "NO") {
    if (quietNo) return 0;
    return Tell(FormatText(kTextImapCommandRefused, Host(), command.shown.c_str(), said.c_str()));
  }
  End();
  return Tell(FormatText(kTextImapCommandNotUnderstood, Host(), command.shown.c_str(), said.c_str()));
}

int ImapSession::State::Run(Command& command, PendingCommand& answer, bool quietNo) {
  if (ended || !connection || !parser) return -1;
  if (idling && StopIdle() < 0) return -1;
  answer.tag = NextTag();
  answer.done = false;
  pending = &answer;
  struct Clear {
    PendingCommand*& pending;
    ~Clear() { pending = nullptr; }
  } clear{pending};
  std::string out = answer.tag + " ";
  bool logShown = true;
  // How the pieces go into the log; never a copy of what they carry.
  Command logged;
  logged.secret = command.secret;
  logged.shown = answer.tag + " " + command.shown + "\r\n";
  for (const CommandPart& part : command.parts) {
    if (!part.isLiteral) {
      out += part.text;
      continue;
    }
    bool sync = !capabilities.literalPlus;
    out += FormatString(sync ? "{%zu}\r\n" : "{%zu+}\r\n", part.literal.size());
    if (sync) {
      if (int r = Send(out, logged, std::exchange(logShown, false)); r < 0) return r;
      out.clear();
      int r = AwaitContinuation(answer);
      if (r < 0) return r;
      if (r == 0) return Refused(command, answer.tagged, quietNo);
    }
    if (command.secret) {
      out += part.literal;
    } else {
      if (int r = Send(out, logged, std::exchange(logShown, false)); r < 0) return r;
      out.clear();
      if (int r = Send(part.literal, logged, false); r < 0) return r;
    }
  }
  out += "\r\n";
  if (int r = Send(out, logged, logShown); r < 0) return r;
  std::fill(out.begin(), out.end(), '\0');
  for (;;) {
    answer.continued = false;
    int r = ReadUntil([&] { return answer.done || sinkStopped || (answer.continued && answer.respond); });
    if (r < 0) return r;
    if (sinkStopped) {
      // The sink has had enough (it says why): nothing more of this conversation.
      End();
      return -1;
    }
    if (answer.done) break;
    // A SASL exchange: its lines carry the secret.
    std::string line = answer.respond(answer.continuation) + "\r\n";
    Command hidden;
    hidden.secret = true;
    hidden.shown = std::string(LogPasswordPlaceholder()) + "\r\n";
    r = Send(line, hidden, true);
    std::fill(line.begin(), line.end(), '\0');
    if (r < 0) return r;
  }
  if (!byeText.empty()) {
    // Whatever it answered, the server is going away.
    std::string said = byeText;
    End();
    return Tell(FormatText(kTextImapServerEnded, Host(), said.c_str()));
  }
  if (answer.tagged.status == "OK") return 1;
  return Refused(command, answer.tagged, quietNo);
}

int ImapSession::State::Greeting() {
  awaitingGreeting = true;
  greeting.reset();
  int r = ReadUntil([&] { return greeting.has_value(); });
  awaitingGreeting = false;
  if (r < 0) return r;
  bool untagged = greeting->kind == ImapResponse::Kind::Untagged;
  if (untagged && greeting->status == "BYE") {
    End();
    return Tell(FormatText(kTextImapServerEnded, Host(), greeting->text.c_str()));
  }
  if (!untagged || (greeting->status != "OK" && greeting->status != "PREAUTH")) {
    std::string said = greeting->tag + (greeting->tag.empty() ? "" : " ") + greeting->status + " " + greeting->text;
    End();
    return Tell(FormatText(kTextImapBadGreeting, Host(), said.c_str()));
  }
  return greeting->status == "PREAUTH" ? 2 : 1;
}

int ImapSession::State::AskCapabilities() {
  Command command;
  command.Add("CAPABILITY");
  return Run(command);
}

int ImapSession::State::SignIn(std::string& password) {
  const std::string user = account.LoginUser();
  bool plain = std::find(capabilities.authMechanisms.begin(), capabilities.authMechanisms.end(), "PLAIN") !=
               capabilities.authMechanisms.end();
  if (!plain && capabilities.loginDisabled) return Tell(FormatText(kTextImapNoSignInOffered, Host()));
  Command command;
  PendingCommand answer;
  int responses = 0;
  if (plain) {
    if (saslIr) {
      command.Add("AUTHENTICATE PLAIN ").Secret().Add(SaslPlainResponse(user, password));
    } else {
      command.Add("AUTHENTICATE PLAIN");
      // The response on a line of its own after the server's "+"; a second
      // challenge is not PLAIN's, and is answered by cancelling (RFC 3501 6.2.2).
      answer.respond = [&](const std::string&) {
        return responses++ == 0 ? SaslPlainResponse(user, password) : std::string("*");
      };
    }
  } else {
    command.Add("LOGIN ").Argument(user).Add(" ").Secret().Argument(password);
  }
  int r = Run(command, answer, true);
  for (CommandPart& part : command.parts) std::fill(part.text.begin(), part.text.end(), '\0');
  if (r == 0) {
    // Refused: asked again next time.
    ForgetImapPassword(account);
    std::string said = answer.tagged.text;
    End();
    return Tell(FormatText(kTextImapSignInRefused, Host(), user.c_str(), said.c_str(), account.name.c_str()));
  }
  if (r < 0) return r;
  // Signed in, the server may offer more than before.
  return CapabilitiesAfterSignIn(answer.tagged);
}

int ImapSession::State::SignInWithToken(std::string& token) {
  auto offered = [&](const char* mechanism) {
    return std::find(capabilities.authMechanisms.begin(), capabilities.authMechanisms.end(), mechanism) !=
           capabilities.authMechanisms.end();
  };
  TokenMechanism mechanism = ChooseTokenMechanism(offered("XOAUTH2"), offered("OAUTHBEARER"));
  if (mechanism == TokenMechanism::None) {
    End();
    return Tell(FormatText(kTextOAuthNotOffered, LoadText(kTextImapServerName), Host()));
  }
  std::string name = mechanism == TokenMechanism::XOAuth2 ? "XOAUTH2" : "OAUTHBEARER";
  const std::string user = account.LoginUser();
  ImapResponse accepted;
  TokenExchange exchange = [&](const std::string& accessToken) {
    TokenAttempt attempt;
    std::string response =
        TokenResponse(mechanism, user, connection->PeerHost(), connection->PeerPort(), accessToken);
    Command command;
    PendingCommand answer;
    command.Add("AUTHENTICATE " + name);
    if (saslIr) command.Add(" ").Secret().Add(response);
    bool responseSent = saslIr;
    answer.respond = [&](const std::string& challenge) {
      if (!std::exchange(responseSent, true)) return response;
      // An error challenge: its status, then the exchange ended for the refusal.
      if (std::optional<SaslTokenError> error = ReadSaslTokenError(challenge)) attempt.status = error->status;
      return TokenAbortResponse(mechanism);
    };
    int r = Run(command, answer, true);
    std::fill(response.begin(), response.end(), '\0');
    for (CommandPart& part : command.parts) std::fill(part.text.begin(), part.text.end(), '\0');
    if (r < 0) {
      attempt.result = r;
    } else if (r == 1) {
      attempt.outcome = TokenAttempt::Accepted;
      accepted = answer.tagged;
    } else {
      attempt.outcome = TokenAttempt::Refused;
      attempt.said = answer.tagged.text;
    }
    return attempt;
  };
  TokenRenewal renewal;
  renewal.renewed = [this]() -> std::optional<std::string> {
    if (!tokenSource || !tokenSource->RenewAfterRefusal(account)) return std::nullopt;
    return tokenSource->AccessToken(account);
  };
  renewal.serverName = LoadText(kTextImapServerName);
  renewal.providerName = account.signIn.provider.name;
  int r = ::SignInWithToken(token, exchange, renewal);
  if (r < 0) {
    if (!ended) End();
    return r;
  }
  return CapabilitiesAfterSignIn(accepted);
}

int ImapSession::State::Logout() {
  Command logout;
  logout.Add("LOGOUT");
  PendingCommand answer;
  answer.tag = NextTag();
  // The BYE that LOGOUT brings, and the close after it, are its answer.
  pending = &answer;
  loggingOut = true;
  int r = Send(answer.tag + " LOGOUT\r\n", logout, true);
  if (r > 0) r = ReadUntil([&] { return answer.done; });
  loggingOut = false;
  pending = nullptr;
  return r < 0 ? -1 : 1;
}

int ImapSession::State::OthersMarkedDeleted(const std::vector<uint32_t>& uids) {
  std::vector<uint32_t> marked;
  PendingCommand answer;
  answer.untagged = [&](const ImapResponse& response) {
    if (response.name != "SEARCH") return false;
    for (const ImapValue& value : response.data)
      if (value.kind == ImapValue::Kind::Number) marked.push_back(static_cast<uint32_t>(value.number));
    return true;
  };
  Command search;
  search.Add("UID SEARCH DELETED");
  if (int r = Run(search, answer); r < 0) return r;
  std::set<uint32_t> ours(uids.begin(), uids.end());
  return std::any_of(marked.begin(), marked.end(), [&](uint32_t uid) { return !ours.count(uid); }) ? 1 : 0;
}

int ImapSession::State::MarkAndExpunge(const std::vector<uint32_t>& uids) {
  Command store;
  store.Add("UID STORE " + UidSetText(uids) + " +FLAGS.SILENT " + ImapFlagList(kImapDeleted));
  if (int r = Run(store); r < 0) return r;
  Command expunge;
  expunge.Add(capabilities.uidplus ? "UID EXPUNGE " + UidSetText(uids) : std::string("EXPUNGE"));
  return Run(expunge);
}

int ImapSession::State::StopIdle() {
  if (!idling) return 1;
  idling = false;
  Command done;
  done.Add("DONE");
  pending = idle.get();
  int r = Send("DONE\r\n", done, true);
  if (r > 0) r = ReadUntil([&] { return idle->done; });
  pending = nullptr;
  if (r < 0) return r;
  Command shown;
  shown.Add("IDLE");
  return idle->tagged.status == "OK" ? 1 : Refused(shown, idle->tagged, false);
}

int ImapSession::State::CopyOrMove(const char* verb, const std::vector<uint32_t>& uids, const std::string& target,
                                   std::vector<uint32_t>* newUids) {
  if (newUids) newUids->assign(uids.size(), 0);
  if (uids.empty()) return 1;
  PendingCommand answer;
  std::optional<ImapResponse> copyUid;
  answer.untagged = [&](const ImapResponse& response) {
    // MOVE gives COPYUID in an untagged OK before the expunges (RFC 6851).
    if (response.code == "COPYUID") copyUid = response;
    return response.code == "COPYUID";
  };
  Command command;
  command.Add(std::string("UID ") + verb + " " + UidSetText(uids) + " ").Argument(target);
  int r = Run(command, answer);
  if (r < 0) return r;
  if (answer.tagged.code == "COPYUID") copyUid = answer.tagged;
  if (newUids && copyUid && copyUid->codeArgs.size() == 3) {
    std::optional<std::vector<uint32_t>> from = ParseUidSet(copyUid->codeArgs[1].text);
    std::optional<std::vector<uint32_t>> to = ParseUidSet(copyUid->codeArgs[2].text);
    if (from && to && from->size() == to->size()) {
      std::map<uint32_t, uint32_t> mapped;
      for (size_t i = 0; i < from->size(); ++i) mapped[(*from)[i]] = (*to)[i];
      for (size_t i = 0; i < uids.size(); ++i)
        if (auto found = mapped.find(uids[i]); found != mapped.end()) (*newUids)[i] = found->second;
    }
  }
  return 1;
}

ImapSession::ImapSession(const ImapAccount& account, Connection* connection) : state_(std::make_unique<State>()) {
  state_->account = account;
  state_->connection = connection;
  state_->readBuffer.resize(kReadSize);
}

ImapSession::~ImapSession() {
  // No LOGOUT from here: a destructor never waits on the network.
  if (state_->connection && (state_->open || state_->parser)) state_->connection->Close();
}

void ImapSession::SetBackground(bool background) { state_->background = background; }

const std::string& ImapSession::LastFailure() const { return state_->lastFailure; }

int ImapSession::Open() {
  State& s = *state_;
  if (s.open) return 1;
  CallScope scope(s);
  if (s.account.host.empty()) return s.Tell(FormatText(kTextImapNoHost, s.account.name.c_str()));
  // Had before connecting: no server waits on the user typing, and a
  // check without a token is told and skipped, never waits on a browser.
  bool withToken = s.account.signIn.method == SignInMethod::OAuth2;
  std::optional<std::string> secret;
  if (withToken) {
    if (!tokenSource) return s.Tell(FormatText(kTextImapOAuthUnavailable, s.account.name.c_str()));
    secret = tokenSource->AccessToken(s.account);
    if (!secret) return -1;
  } else {
    secret = ObtainImapPassword(s.account);
    if (!secret) return kNetCancelled;
  }
  int r = s.Connect(*secret, withToken);
  std::fill(secret->begin(), secret->end(), '\0');
  if (r < 0 && !s.ended) s.End();
  return r < 0 ? r : 1;
}

int ImapSession::State::Connect(std::string& secret, bool withToken) {
  if (!connection) {
    owned = MakeSecurableConnection();
    if (!owned) return -1;
    connection = owned.get();
  }
  ended = false;
  byeText.clear();
  events = ImapEvents{};
  capabilitiesKnown = qresyncEnabled = idling = false;
  selectedFolder.clear();
  selectedModSeq = 0;
  parser = std::make_unique<ImapResponseParser>(*this);
  bool negotiated = account.tlsMode == TlsMode::Negotiated;
  int opened = connection->Open(Host(), LoadText(negotiated ? kTextImapService : kTextImapSecureService),
                                negotiated ? kImapPort : kImplicitImapPort, false);
  if (opened < 0) {
    ended = true;
    return opened;
  }
  Progress(-1, FormatText(kTextImapSigningIn, Host()).c_str(), -1);
  bool implicitTls = account.tlsMode == TlsMode::Implicit ||
                     (account.tlsMode == TlsMode::Automatic && connection->PeerPort() == kImplicitImapPort);
  if (implicitTls) {
    if (int secured = connection->StartTls(); secured < 0) return secured;
  }
  int greeted = Greeting();
  if (greeted < 0) return greeted;
  bool preAuthenticated = greeted == 2;
  if (!capabilitiesKnown) {
    if (int r = AskCapabilities(); r < 0) return r;
  }
  if (!connection->Secured() && capabilities.startTls && !preAuthenticated) {
    // Offered: from here on TLS or nothing.
    Command startTls;
    startTls.Add("STARTTLS");
    if (int r = Run(startTls); r < 0) return r;
    if (int secured = connection->StartTls(); secured < 0) return secured;
    // What came in clear after the go-ahead, and what the server offered
    // in clear, may have been put there on the way.
    parser = std::make_unique<ImapResponseParser>(*this);
    events = ImapEvents{};
    capabilitiesKnown = false;
    if (int r = AskCapabilities(); r < 0) return r;
  }
  // A token opens the mailbox to anyone who reads it: TLS whatever the settings say.
  if (!connection->Secured() && (account.requireTls || withToken)) {
    Logout();
    End();
    return Tell(FormatText(withToken ? kTextOAuthNeedsTls : kTextTlsNotOffered, LoadText(kTextImapServerName),
                           Host()));
  }
  if (!preAuthenticated) {
    if (int r = withToken ? SignInWithToken(secret) : SignIn(secret); r < 0) return r;
  }
  if (capabilities.qresync && capabilities.enable) {
    PendingCommand answer;
    answer.untagged = [&](const ImapResponse& response) {
      if (response.name != "ENABLED") return false;
      for (const ImapValue& value : response.data)
        if (value.IsAtom("QRESYNC")) qresyncEnabled = true;
      return true;
    };
    Command enable;
    enable.Add("ENABLE QRESYNC");
    // A refusal only leaves the plainer resync.
    if (int r = Run(enable, answer, true); r < 0) return r;
  }
  open = true;
  LogWrite(kLogLogin, FormatString("IMAP %s\r\n", Host()).c_str());
  return 1;
}

bool ImapSession::IsOpen() const { return state_->open; }

const ImapCapabilities& ImapSession::Capabilities() const { return state_->capabilities; }

int ImapSession::ListFolders(std::vector<ImapFolder>& folders) {
  State& s = *state_;
  CallScope scope(s);
  folders.clear();
  bool xlist = !s.capabilities.specialUse && s.capabilities.xlist;
  PendingCommand answer;
  answer.untagged = [&](const ImapResponse& response) {
    if (response.name != "LIST" && response.name != "XLIST") return false;
    if (response.data.size() < 3 || response.data[0].kind != ImapValue::Kind::List) return true;
    ImapFolder folder;
    const ImapValue& delimiter = response.data[1];
    if (!delimiter.IsNil() && delimiter.text.size() == 1) folder.delimiter = delimiter.text[0];
    folder.name = response.data[2].text;
    bool inbox = false;
    for (const ImapValue& attribute : response.data[0].items) {
      if (attribute.IsAtom("\\Noselect") || attribute.IsAtom("\\NonExistent")) folder.noSelect = true;
      else if (attribute.IsAtom("\\Inbox")) inbox = true;
      else if (std::string use = SpecialUseOf(attribute.text); !use.empty()) folder.specialUse = use;
    }
    // XLIST names the Inbox in the user's language.
    if (inbox) folder.name = "INBOX";
    if (folder.IsInbox()) folder.specialUse.clear();
    folder.shownName = DecodeMailboxName(folder.name).value_or(folder.name);
    folders.push_back(std::move(folder));
    return true;
  };
  Command command;
  if (s.capabilities.specialUse) command.Add("LIST \"\" \"*\" RETURN (SPECIAL-USE)");
  else command.Add(xlist ? "XLIST \"\" \"*\"" : "LIST \"\" \"*\"");
  return s.Run(command, answer);
}

int ImapSession::CreateFolder(const std::string& name) {
  CallScope scope(*state_);
  Command command;
  command.Add("CREATE ").Argument(name);
  return state_->Run(command);
}

int ImapSession::RenameFolder(const std::string& from, const std::string& to) {
  CallScope scope(*state_);
  Command command;
  command.Add("RENAME ").Argument(from).Add(" ").Argument(to);
  return state_->Run(command);
}

int ImapSession::DeleteFolder(const std::string& name) {
  CallScope scope(*state_);
  Command command;
  command.Add("DELETE ").Argument(name);
  return state_->Run(command);
}

int ImapSession::Select(const std::string& name, const ImapKnownMailbox& known, ImapSelected& selected) {
  State& s = *state_;
  CallScope scope(s);
  selected = ImapSelected{};
  // The news of the mailbox selected before is of no use for this one:
  // its sequence numbers and UIDs mean other messages.
  s.events = ImapEvents{};
  // Until the new mailbox speaks ([CLOSED], or its first FLAGS, EXISTS or
  // status), expunges and flags still concern the one selected before.
  bool former = !s.selectedFolder.empty();
  s.selectedFolder.clear();
  bool qresync = s.qresyncEnabled && known.uidValidity != 0 && known.highestModSeq != 0;
  bool condstore = s.capabilities.condstore || s.capabilities.qresync;
  PendingCommand answer;
  answer.untagged = [&](const ImapResponse& response) {
    if (former) {
      if (response.name == "EXPUNGE" || response.name == "FETCH" ||
          (response.name == "VANISHED" && !IsEarlier(response)))
        return true;
      former = false;
      if (response.code == "CLOSED") return true;
    }
    if (response.status == "OK") {
      const ImapValue* argument = response.codeArgs.empty() ? nullptr : &response.codeArgs.front();
      if (response.code == "UIDVALIDITY") selected.uidValidity = static_cast<uint32_t>(NumberOf(argument));
      else if (response.code == "UIDNEXT") selected.uidNext = static_cast<uint32_t>(NumberOf(argument));
      else if (response.code == "HIGHESTMODSEQ") selected.highestModSeq = NumberOf(argument);
      else if (response.code == "NOMODSEQ") selected.highestModSeq = 0;
      return true;
    }
    if (response.name == "EXISTS") {
      selected.exists = response.number;
      return true;
    }
    if (response.name == "VANISHED" && IsEarlier(response)) {
      std::vector<uint32_t> uids = VanishedUids(response);
      selected.vanished.insert(selected.vanished.end(), uids.begin(), uids.end());
      return true;
    }
    if (response.name == "FETCH" && HasFetchItem(response, "UID")) {
      selected.changed.push_back(MessageFlagsOf(response));
      return true;
    }
    // FLAGS, RECENT and the like tell nothing the mirror keeps.
    return response.name == "FLAGS" || response.name == "RECENT";
  };
  Command command;
  command.Add("SELECT ").Argument(name);
  if (qresync) {
    command.Add(FormatString(" (QRESYNC (%u %llu", known.uidValidity,
                             static_cast<unsigned long long>(known.highestModSeq)));
    if (!known.knownUids.empty()) command.Add(" " + known.knownUids);
    command.Add("))");
  } else if (condstore) {
    command.Add(" (CONDSTORE)");
  }
  int r = s.Run(command, answer);
  if (r < 0) return r;
  // What came with the answer is in `selected`.
  s.events = ImapEvents{};
  selected.readOnly = answer.tagged.code == "READ-ONLY";
  selected.resynced = qresync && selected.uidValidity == known.uidValidity;
  if (!selected.resynced) {
    selected.vanished.clear();
    selected.changed.clear();
  }
  s.selectedFolder = name;
  s.selectedModSeq = selected.highestModSeq;
  return 1;
}

const std::string& ImapSession::SelectedFolder() const { return state_->selectedFolder; }

int ImapSession::FetchFlags(const std::string& uidSet, uint64_t changedSince, bool withSize,
                            std::vector<ImapMessageFlags>& messages, std::vector<uint32_t>* vanished) {
  State& s = *state_;
  CallScope scope(s);
  messages.clear();
  if (vanished) vanished->clear();
  bool modSeq = s.selectedModSeq != 0;
  PendingCommand answer;
  answer.untagged = [&](const ImapResponse& response) {
    if (response.name == "FETCH" && HasFetchItem(response, "UID")) {
      messages.push_back(MessageFlagsOf(response));
      return true;
    }
    if (vanished && response.name == "VANISHED" && IsEarlier(response)) {
      std::vector<uint32_t> uids = VanishedUids(response);
      vanished->insert(vanished->end(), uids.begin(), uids.end());
      return true;
    }
    return false;
  };
  Command command;
  command.Add("UID FETCH " + uidSet + " (UID FLAGS");
  if (modSeq) command.Add(" MODSEQ");
  if (withSize) command.Add(" RFC822.SIZE");
  command.Add(")");
  if (changedSince > 0 && modSeq) {
    command.Add(FormatString(" (CHANGEDSINCE %llu", static_cast<unsigned long long>(changedSince)));
    if (s.qresyncEnabled) command.Add(" VANISHED");
    command.Add(")");
  }
  return s.Run(command, answer);
}

int ImapSession::FetchMessages(const std::vector<uint32_t>& uids, uint64_t firstBytes, ImapMessageSink& sink) {
  State& s = *state_;
  CallScope scope(s);
  if (uids.empty()) return 1;
  PendingCommand answer;
  answer.sink = &sink;
  s.sinkStopped = false;
  s.messageOpen = false;
  answer.untagged = [&](const ImapResponse& response) {
    if (response.name != "FETCH" || !HasFetchItem(response, "UID")) return false;
    bool hadText = s.messageOpen;
    s.messageOpen = false;
    // Flags another client changed, told unasked, are no message of ours.
    if (!hadText && !HasFetchItem(response, "RFC822.SIZE")) return false;
    if (s.sinkStopped) return true;
    if (!sink.EndMessage(MessageFlagsOf(response), hadText)) s.sinkStopped = true;
    return true;
  };
  int r = 1;
  for (const std::string& set : UidSetsOf(uids)) {
    Command command;
    command.Add("UID FETCH " + set + " (UID FLAGS");
    if (s.selectedModSeq != 0) command.Add(" MODSEQ");
    command.Add(" RFC822.SIZE BODY.PEEK[]");
    if (firstBytes > 0) command.Add(FormatString("<0.%llu>", static_cast<unsigned long long>(firstBytes)));
    command.Add(")");
    if ((r = s.Run(command, answer)) < 0) break;
  }
  s.messageOpen = false;
  s.sinkStopped = false;
  return r;
}

int ImapSession::StoreFlags(const std::vector<uint32_t>& uids, uint8_t flags, bool add) {
  CallScope scope(*state_);
  if (uids.empty() || flags == 0) return 1;
  for (const std::string& set : UidSetsOf(uids)) {
    Command command;
    command.Add("UID STORE " + set + (add ? " +FLAGS.SILENT " : " -FLAGS.SILENT ") + ImapFlagList(flags));
    if (int r = state_->Run(command); r < 0) return r;
  }
  return 1;
}

int ImapSession::MoveMessages(const std::vector<uint32_t>& uids, const std::string& target,
                              std::vector<uint32_t>* newUids) {
  State& s = *state_;
  CallScope scope(s);
  if (s.capabilities.move) return s.CopyOrMove("MOVE", uids, target, newUids);
  if (uids.empty()) return s.CopyOrMove("COPY", uids, target, newUids);
  // Without UIDPLUS a plain EXPUNGE is safe only when nobody else has
  // marked a message: otherwise the originals stay marked \Deleted (the
  // copies are in place), to go with the next expunge.
  int othersMarked = s.capabilities.uidplus ? 0 : s.OthersMarkedDeleted(uids);
  if (othersMarked < 0) return othersMarked;
  if (int r = s.CopyOrMove("COPY", uids, target, newUids); r < 0) return r;
  if (othersMarked == 0) return s.MarkAndExpunge(uids);
  Command store;
  store.Add("UID STORE " + UidSetText(uids) + " +FLAGS.SILENT " + ImapFlagList(kImapDeleted));
  return s.Run(store);
}

int ImapSession::CopyMessages(const std::vector<uint32_t>& uids, const std::string& target,
                              std::vector<uint32_t>* newUids) {
  CallScope scope(*state_);
  return state_->CopyOrMove("COPY", uids, target, newUids);
}

int ImapSession::ExpungeMessages(const std::vector<uint32_t>& uids) {
  State& s = *state_;
  CallScope scope(s);
  if (uids.empty()) return 1;
  // Asked before anything is marked, so that a refusal changes nothing.
  int othersMarked = s.capabilities.uidplus ? 0 : s.OthersMarkedDeleted(uids);
  if (othersMarked < 0) return othersMarked;
  if (othersMarked > 0) return s.Tell(FormatText(kTextImapExpungeUnsafe, s.Host(), s.selectedFolder.c_str()));
  return s.MarkAndExpunge(uids);
}

int ImapSession::Append(const std::string& folder, std::string_view text, uint8_t flags, int64_t date,
                        uint32_t* newUid) {
  State& s = *state_;
  CallScope scope(s);
  if (newUid) *newUid = 0;
  Command command;
  command.Add("APPEND ").Argument(folder);
  if (flags != 0) command.Add(" " + ImapFlagList(flags));
  if (date > 0) command.Add(" " + InternalDate(date));
  command.Add(" ").Literal(text);
  PendingCommand answer;
  int r = s.Run(command, answer);
  if (r < 0) return r;
  if (newUid && answer.tagged.code == "APPENDUID" && answer.tagged.codeArgs.size() == 2)
    *newUid = static_cast<uint32_t>(NumberOf(&answer.tagged.codeArgs[1]));
  return 1;
}

int ImapSession::Noop() {
  CallScope scope(*state_);
  Command command;
  command.Add("NOOP");
  return state_->Run(command);
}

int ImapSession::StartIdle() {
  State& s = *state_;
  CallScope scope(s);
  if (s.ended || !s.open) return -1;
  if (s.idling) return 1;
  if (!s.capabilities.idle) {
    // Said once: the caller falls back on its check interval.
    if (std::exchange(s.idleRefusalTold, true)) return -1;
    return s.Tell(FormatText(kTextImapIdleNotOffered, s.Host(), s.selectedFolder.c_str()));
  }
  s.idle = std::make_unique<PendingCommand>();
  PendingCommand& idle = *s.idle;
  idle.tag = s.NextTag();
  Command command;
  command.Add("IDLE");
  s.pending = &idle;
  int r = s.Send(idle.tag + " IDLE\r\n", command, true);
  if (r > 0) r = s.AwaitContinuation(idle);
  s.pending = nullptr;
  if (r < 0) return r;
  if (r == 0) return s.Refused(command, idle.tagged, false);
  s.idling = true;
  return 1;
}

int ImapSession::PollIdle() {
  State& s = *state_;
  CallScope scope(s);
  if (s.ended || !s.open) return -1;
  // Outside IDLE too: a server may say BYE (an autologout) between commands.
  s.pending = s.idling ? s.idle.get() : nullptr;
  int r = s.ReadWaiting();
  s.pending = nullptr;
  if (r < 0) return r;
  if (!s.byeText.empty()) {
    std::string said = s.byeText;
    s.End();
    return s.Tell(FormatText(kTextImapServerEnded, s.Host(), said.c_str()));
  }
  if (s.idling && s.idle->done) {
    // The server ended the IDLE by itself.
    s.idling = false;
    Command shown;
    shown.Add("IDLE");
    if (s.idle->tagged.status != "OK") return s.Refused(shown, s.idle->tagged, false);
  }
  return 1;
}

int ImapSession::StopIdle() {
  CallScope scope(*state_);
  if (state_->ended) return -1;
  return state_->StopIdle();
}

bool ImapSession::Idling() const { return state_->idling; }

ImapEvents ImapSession::TakeEvents() { return std::exchange(state_->events, ImapEvents{}); }

int ImapSession::Close() {
  State& s = *state_;
  CallScope scope(s);
  int result = 1;
  if (s.open && !s.ended) {
    if (s.idling) s.StopIdle();
    if (!s.ended) result = s.Logout();
  }
  if (!s.ended) s.End();
  return result;
}
