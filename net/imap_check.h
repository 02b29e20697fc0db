#pragma once
// Keeps the IMAP accounts in step while the program runs: a whole sync of
// each enabled account when the user chooses Check Mail and every
// checkMinutes of its own, IDLE on each account's Inbox in between (looked
// at from a timer, without waiting, so new mail shows within seconds), and
// IDLE left and entered again before servers drop it (RFC 2177 asks for
// less than 29 minutes).
//
// A server that cannot be reached is told once per outage, never at every
// attempt: attempts go on by themselves with a growing pause, and the
// first success ends the outage. A Check Mail the user chose tries at once
// and tells its own failure (the user is waiting for an answer).
//
// Nothing here waits at start-up: the accounts' mailboxes are ordinary
// local ones and open whether the server answers or not.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/imap_account.h"

struct Summary;

// What the schedule asks of one account. The program's own is a session
// and a mirror of the account (net/imap_account_work.h); tests give fakes.
// Results: 1 for success, -1 for a failure (LastFailure says what, nothing
// told), kNetCancelled when the user cancelled a wait.
class ImapAccountWork {
 public:
  virtual ~ImapAccountWork() = default;
  // Signs in when needed and syncs the whole account (journal, folders,
  // every mailbox).
  virtual int SyncAll() = 0;
  // Selects the Inbox (bringing it in step first) and enters IDLE: 1 when
  // idling, 0 when the server offers no IDLE (the Inbox then waits for the
  // account's interval like the other mailboxes).
  virtual int StartIdle() = 0;
  // Looks at what IDLE brought without waiting and applies it to the Inbox
  // (fetching new mail leaves IDLE for the fetch and enters it again).
  virtual int PollIdle() = 0;
  // Leaves IDLE so that a command can be sent. 1 (at once when not idling).
  virtual int StopIdle() = 0;
  virtual bool Idling() const = 0;
  // The whole text of a message fetched only in part, leaving IDLE first.
  virtual int FetchWhole(Summary* summary) = 0;
  // A message sent through the account goes to its Sent folder (nothing
  // when the account or its server keeps none): APPENDed at once with
  // `connect`, else kept in the account's journal for its next sync. 1
  // when appended or not wanted; 0 when kept (with `connect`: the server
  // could not take it now, LastFailure says why); -1 when it could not
  // even be kept (told).
  virtual int AppendSent(std::string_view text, bool connect) = 0;
  // Whether messages came into the Inbox since the last call (the sound
  // and the icon of new mail follow).
  virtual bool TakeNewMail() = 0;
  // After a failure: the conversation closed; the next step signs in afresh.
  virtual void Drop() = 0;
  // What the last failure was, in words for the user ("" when unknown).
  virtual std::string LastFailure() const = 0;
};

// The schedule's pauses, in seconds.
struct ImapCheckTimes {
  int64_t idleRenewal = 25 * 60;  // IDLE left and entered again after this long
  int64_t firstRetry = 30;        // the first attempt after a failure
  int64_t longestRetry = 15 * 60; // the pause doubles up to this, or to the account's interval
};

class ImapCheck {
 public:
  using WorkMaker = std::function<std::unique_ptr<ImapAccountWork>(const ImapAccount&)>;
  // `now`: seconds on a clock that only goes forward.
  ImapCheck(WorkMaker makeWork, std::function<int64_t()> now, ImapCheckTimes times = {});
  ~ImapCheck();
  ImapCheck(const ImapCheck&) = delete;
  ImapCheck& operator=(const ImapCheck&) = delete;

  // Called when new mail came into an account's Inbox: `sync` for a whole
  // sync (Check Mail, the interval), false for what IDLE brought.
  void SetNewMailListener(std::function<void(bool sync)> listener) { newMail_ = std::move(listener); }

  // The accounts to keep in step (the disabled ones are left alone). An
  // account whose settings did not change keeps its conversation and its
  // schedule; a new or changed one is synced at the next Tick.
  void SetAccounts(const std::vector<ImapAccount>& accounts);

  // Check Mail: every enabled account at once, whatever its pause; a
  // failure is told (and counts as the outage's one alert).
  void CheckAll();
  // The timer: each account's due sync or retry, its IDLE looked at or
  // renewed. Does nothing while a step of this schedule is still running
  // (its network waits let timers fire).
  void Tick();

  // The whole text of a partly fetched message of account `accountId`: 1,
  // or -1 (told as an outage is: once). 0 when no such account is kept.
  int FetchWhole(int accountId, Summary* summary);

  // A message sent through account `accountId` (ImapAccountWork::AppendSent):
  // appended at once unless a step runs, the account is in an outage or
  // `mayConnect` is false (the program is offline): then it waits in the
  // journal. As AppendSent of the work; 1 for an account not kept
  // (nothing to append to).
  int AppendSent(int accountId, std::string_view text, bool mayConnect = true);

  // The account's next sync is due at once (what waits in its journal goes
  // at the next Tick); an account in an outage keeps its pause.
  void SyncSoon(int accountId);

  // Whether the account is in an outage (its server failed and has not
  // answered since); false for an account not kept.
  bool Failing(int accountId) const;
  // When the account's next sync (or retry) is due; -1 for an account not kept.
  int64_t NextSyncAt(int accountId) const;

 private:
  struct Account;
  void SyncNow(Account& account, bool chosen);
  void Failed(Account& account, int result, bool chosen);
  void Succeeded(Account& account);
  // Tells the listener of what the account's last steps brought.
  void NoteNewMail(Account& account, bool sync);
  // Ends a step: accounts changed meanwhile take effect.
  void Finish();
  void KeepIdle(Account& account);
  Account* Find(int accountId);
  const Account* Find(int accountId) const;

  WorkMaker makeWork_;
  std::function<int64_t()> now_;
  ImapCheckTimes times_;
  std::vector<std::unique_ptr<Account>> accounts_;
  std::function<void(bool sync)> newMail_;
  bool running_ = false;
  std::optional<std::vector<ImapAccount>> pendingAccounts_;
};

// True when two settings of an account differ in anything the
// conversation or the schedule depends on.
bool ImapAccountChanged(const ImapAccount& before, const ImapAccount& after);
