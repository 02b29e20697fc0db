#include "net/imap_account_work.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/settings.h"
#include "mailtext/decoded_header.h"
#include "mailtext/letter_case.h"
#include "mailtext/message_ids.h"
#include "net/imap_folders.h"
#include "net/imap_journal.h"
#include "net/imap_mirror.h"
#include "net/imap_session.h"
#include "net/imap_words.h"
#include "resources/string_ids.h"

namespace {

template <typename T>
void Extend(std::vector<T>& into, std::vector<T>& later) {
  into.insert(into.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
}

// The text with every line ended by CR LF, as APPEND wants it.
std::string WithCrLf(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
  return lines;
}

// The Message-ID of a message's header, "" when it has none.
std::string MessageIdOf(std::string_view text) {
  constexpr std::string_view kLabel = "message-id:";
  for (size_t at = 0; at < text.size();) {
    size_t end = LogicalLineEnd(text, at);
    std::string_view line = text.substr(at, end - at);
    if (line == "\r\n" || line == "\n") break;
    if (line.size() > kLabel.size() && CompareNoCase(line.substr(0, kLabel.size()), kLabel) == 0)
      return ParseMessageId(line.substr(kLabel.size()));
    at = end;
  }
  return "";
}

// Where sent mail goes on the account's server; nullopt when nowhere.
std::optional<std::string> SentFolderOf(const ImapAccount& account) {
  if (account.sentFolder == "-") return std::nullopt;
  if (!account.sentFolder.empty()) return account.sentFolder;
  if (std::optional<MirroredMailbox> sent = SpecialMailbox(account, "\\Sent")) return sent->serverName;
  return std::nullopt;
}

class SessionWork : public ImapAccountWork {
 public:
  explicit SessionWork(const ImapAccount& account) : account_(account) {}
  ~SessionWork() override { Drop(); }

  int SyncAll() override {
    failure_.clear();
    ImapSession& session = Session();
    int result = session.Open();
    if (result < 0) return result;
    InboxWatch watch(*this);
    ImapMirror mirror(account_, session);
    return mirror.SyncAccount();
  }

  int StartIdle() override {
    failure_.clear();
    ImapSession& session = Session();
    if (session.Idling()) return 1;
    int result = session.Open();
    if (result < 0) return result;
    if (!session.Capabilities().idle) return 0;
    std::optional<MirroredMailbox> inbox = Inbox();
    // No Inbox mirrored (yet): nothing to wait on.
    if (!inbox) return 0;
    ImapMirror mirror(account_, session);
    // The sync ended on another mailbox: the Inbox is selected, and
    // brought in step (what came since its own sync) on the way.
    if (session.SelectedFolder() != inbox->serverName) {
      session.TakeEvents();
      InboxWatch watch(*this, &*inbox);
      result = mirror.SyncMailbox(*inbox);
      if (result < 0) return result;
    }
    ImapEvents waiting = session.TakeEvents();
    if (!waiting.Empty()) {
      if (waiting.bye) return Left();
      InboxWatch watch(*this, &*inbox);
      result = mirror.ApplyEvents(*inbox, waiting);
      if (result < 0) return result;
    }
    return session.StartIdle();
  }

  int PollIdle() override {
    failure_.clear();
    if (!session_ || !session_->Idling()) return 1;
    ImapSession& session = *session_;
    int result = session.PollIdle();
    if (result < 0) return result;
    ImapEvents events = session.TakeEvents();
    if (events.bye) return Left();
    if (events.Empty()) return 1;
    std::optional<MirroredMailbox> inbox = Inbox();
    if (!inbox) return session.StopIdle() < 0 ? -1 : 1;
    // Fetching needs commands: IDLE is left for them, and what came with
    // DONE's answer belongs to the same news.
    result = session.StopIdle();
    AppendEvents(events, session.TakeEvents());
    if (result < 0) return result;
    if (events.bye) return Left();
    ImapMirror mirror(account_, session);
    InboxWatch watch(*this, &*inbox);
    result = mirror.ApplyEvents(*inbox, events);
    if (result < 0) return result;
    return session.StartIdle();
  }

  int StopIdle() override {
    if (!session_ || !session_->Idling()) return 1;
    return session_->StopIdle();
  }

  bool Idling() const override { return session_ && session_->Idling(); }

  int FetchWhole(Summary* summary) override {
    failure_.clear();
    ImapSession& session = Session();
    int result = StopIdle();
    if (result < 0) return result;
    result = session.Open();
    if (result < 0) return result;
    ImapMirror mirror(account_, session);
    return mirror.FetchWhole(summary);
  }

  int AppendSent(std::string_view text, bool connect) override {
    failure_.clear();
    const std::string lines = WithCrLf(text);
    std::optional<std::string> folder = SentFolderOf(account_);
    if (connect) {
      ImapSession& session = Session();
      int result = StopIdle();
      if (result > 0) result = session.Open();
      // A server that keeps sent mail itself would hold it twice.
      if (result > 0 && session.Capabilities().gmail) return 1;
      // An account not synced yet learns its folders first.
      if (result > 0 && !folder) {
        result = ImapMirror(account_, session).SyncFolders();
        folder = SentFolderOf(account_);
        if (result > 0 && !folder) return 1;
      }
      if (result > 0) result = session.Append(*folder, lines, kImapSeen, std::time(nullptr));
      if (result > 0) return 1;
    }
    // Without a folder list there is no Sent folder to keep it for.
    if (!folder) return 1;
    return Keep(*folder, lines) ? 0 : -1;
  }

  void Drop() override {
    if (!session_) return;
    if (failure_.empty()) failure_ = session_->LastFailure();
    session_->Close();
    session_.reset();
  }

  bool TakeNewMail() override { return std::exchange(newMail_, false); }

  std::string LastFailure() const override {
    if (!failure_.empty() || !session_) return failure_;
    return session_->LastFailure();
  }

 private:
  // Notes new mail when the Inbox's mailbox file grew during a step:
  // the mirror only appends to it what the server brought.
  class InboxWatch {
   public:
    explicit InboxWatch(SessionWork& work, const MirroredMailbox* inbox = nullptr)
        : work_(work), before_(work.InboxSize(inbox)) {}
    ~InboxWatch() {
      if (work_.InboxSize(nullptr) > before_) work_.newMail_ = true;
    }
    InboxWatch(const InboxWatch&) = delete;
    InboxWatch& operator=(const InboxWatch&) = delete;

   private:
    SessionWork& work_;
    uintmax_t before_;
  };

  uintmax_t InboxSize(const MirroredMailbox* inbox) const {
    std::optional<MirroredMailbox> found;
    if (!inbox) {
      found = Inbox();
      inbox = found ? &*found : nullptr;
    }
    if (!inbox) return 0;
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(MirroredMailboxPath(*inbox), error);
    return error ? 0 : size;
  }

  ImapSession& Session() {
    if (!session_) {
      session_ = std::make_unique<ImapSession>(account_);
      // Failures come back to the schedule, which tells them once.
      session_->SetBackground(true);
    }
    return *session_;
  }

  std::optional<MirroredMailbox> Inbox() const {
    for (MirroredMailbox& mailbox : MirroredMailboxes(account_))
      if (mailbox.IsInbox()) return std::move(mailbox);
    return std::nullopt;
  }

  // The sent message waits in the journal for the account's next sync.
  bool Keep(const std::string& folder, const std::string& lines) {
    ImapChange change;
    change.kind = ImapChange::Kind::Append;
    change.folder = folder;
    change.flagsAdded = kImapSeen;
    change.messageIds.push_back(MessageIdOf(lines));
    ImapJournal journal(ImapJournal::PathFor(account_.id));
    change.file = journal.KeepText(lines);
    if (change.file.empty()) return false;
    if (journal.Record(change)) return true;
    std::remove(change.file.c_str());
    return false;
  }

  // The server said BYE: the conversation is over.
  int Left() {
    failure_ = Text(kTextImapServerLeft);
    return -1;
  }

  ImapAccount account_;
  std::unique_ptr<ImapSession> session_;
  std::string failure_;
  bool newMail_ = false;
};

}  // namespace

void AppendEvents(ImapEvents& into, ImapEvents later) {
  if (later.existsChanged) {
    into.existsChanged = true;
    into.exists = later.exists;
  }
  Extend(into.expungedSequences, later.expungedSequences);
  Extend(into.vanishedUids, later.vanishedUids);
  Extend(into.flagChanges, later.flagChanges);
  into.bye = into.bye || later.bye;
}

std::unique_ptr<ImapAccountWork> MakeImapAccountWork(const ImapAccount& account) {
  return std::make_unique<SessionWork>(account);
}
