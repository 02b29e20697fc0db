#include "net/imap_account_work.h"

#include <optional>
#include <utility>

#include "app/settings.h"
#include "net/imap_folders.h"
#include "net/imap_mirror.h"
#include "net/imap_session.h"
#include "resources/string_ids.h"

namespace {

template <typename T>
void Extend(std::vector<T>& into, std::vector<T>& later) {
  into.insert(into.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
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
      result = mirror.SyncMailbox(*inbox);
      if (result < 0) return result;
    }
    ImapEvents waiting = session.TakeEvents();
    if (!waiting.Empty()) {
      if (waiting.bye) return Left();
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

  void Drop() override {
    if (!session_) return;
    if (failure_.empty()) failure_ = session_->LastFailure();
    session_->Close();
    session_.reset();
  }

  std::string LastFailure() const override {
    if (!failure_.empty() || !session_) return failure_;
    return session_->LastFailure();
  }

 private:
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

  // The server said BYE: the conversation is over.
  int Left() {
    failure_ = Text(kTextImapServerLeft);
    return -1;
  }

  ImapAccount account_;
  std::unique_ptr<ImapSession> session_;
  std::string failure_;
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
