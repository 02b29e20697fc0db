#include "net/imap_check.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/connection.h"
#include "resources/string_ids.h"

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

auto SettingsTie(const ImapAccount& a) {
  const OAuthProvider& p = a.signIn.provider;
  return std::tie(a.id, a.name, a.address, a.realName, a.user, a.host, a.tlsMode, a.requireTls, a.signIn.method,
                  p.preset, p.name, p.authorizationUrl, p.tokenUrl, p.clientId, p.clientSecret, p.scopes,
                  a.savePassword, a.smtpHost, a.smtpUser, a.checkMinutes, a.enabled, a.sentFolder);
}

// Seconds between the account's regular syncs; kNever when it has none
// (then only Check Mail and the Inbox's IDLE bring news).
int64_t IntervalOf(const ImapAccount& account) {
  return account.checkMinutes > 0 ? int64_t{account.checkMinutes} * 60 : kNever;
}

}  // namespace

bool ImapAccountChanged(const ImapAccount& before, const ImapAccount& after) {
  return SettingsTie(before) != SettingsTie(after);
}

struct ImapCheck::Account {
  ImapAccount settings;
  std::unique_ptr<ImapAccountWork> work;
  int64_t nextSync = 0;   // the first Tick syncs
  int64_t idleSince = -1; // when IDLE was last entered from here
  bool noIdle = false;    // the server offers no IDLE (known since the last sign-in)
  bool failing = false;   // in an outage
  bool told = false;      // the outage was told
  int64_t pause = 0;      // the last pause before a retry
};

ImapCheck::ImapCheck(WorkMaker makeWork, std::function<int64_t()> now, ImapCheckTimes times)
    : makeWork_(std::move(makeWork)), now_(std::move(now)), times_(times) {}

ImapCheck::~ImapCheck() = default;

void ImapCheck::SetAccounts(const std::vector<ImapAccount>& accounts) {
  // A step in progress holds its account; a change waits for it to end.
  if (running_) {
    pendingAccounts_ = accounts;
    return;
  }
  pendingAccounts_.reset();
  std::vector<std::unique_ptr<Account>> kept;
  for (const ImapAccount& settings : accounts) {
    auto same = std::find_if(accounts_.begin(), accounts_.end(), [&](const std::unique_ptr<Account>& a) {
      return a && !ImapAccountChanged(a->settings, settings);
    });
    if (same != accounts_.end()) {
      kept.push_back(std::move(*same));
      continue;
    }
    auto account = std::make_unique<Account>();
    account->settings = settings;
    account->work = makeWork_(settings);
    kept.push_back(std::move(account));
  }
  // The accounts left behind end their conversations with their objects.
  accounts_ = std::move(kept);
}

void ImapCheck::CheckAll() {
  if (running_) return;
  running_ = true;
  for (auto& account : accounts_)
    if (account->settings.enabled && account->work) SyncNow(*account, true);
  Finish();
}

void ImapCheck::Tick() {
  if (running_) return;
  running_ = true;
  for (auto& account : accounts_) {
    if (!account->settings.enabled || !account->work) continue;
    if (now_() >= account->nextSync) SyncNow(*account, false);
    else KeepIdle(*account);
  }
  Finish();
}

void ImapCheck::Finish() {
  running_ = false;
  if (pendingAccounts_) SetAccounts(std::vector<ImapAccount>(*pendingAccounts_));
}

int ImapCheck::FetchWhole(int accountId, Summary* summary) {
  Account* account = Find(accountId);
  // The conversation is in the middle of another command (the user opened
  // the message during one of its waits): the part is shown as it is.
  if (!account || !account->work || running_) return 0;
  running_ = true;
  account->idleSince = -1;
  int result = account->work->FetchWhole(summary);
  // Opening messages during an outage must not bring an alert each.
  if (result < 0) Failed(*account, result, false);
  Finish();
  return result < 0 ? -1 : 1;
}

int ImapCheck::AppendSent(int accountId, std::string_view text, bool mayConnect) {
  Account* account = Find(accountId);
  if (!account || !account->work) return 1;
  // Inside a step the conversation is busy; in an outage a connection
  // attempt would only wait for its time limit: the journal keeps it.
  if (running_ || account->failing || !account->settings.enabled || !mayConnect)
    return account->work->AppendSent(text, false);
  running_ = true;
  account->idleSince = -1;
  int result = account->work->AppendSent(text, true);
  // Kept for later because the server failed: that is an outage like any.
  if (result == 0) Failed(*account, -1, false);
  Finish();
  return result;
}

void ImapCheck::SyncSoon(int accountId) {
  Account* account = Find(accountId);
  if (account && !account->failing) account->nextSync = std::min(account->nextSync, now_());
}

bool ImapCheck::Failing(int accountId) const {
  const Account* account = Find(accountId);
  return account && account->failing;
}

int64_t ImapCheck::NextSyncAt(int accountId) const {
  const Account* account = Find(accountId);
  return account ? account->nextSync : -1;
}

void ImapCheck::SyncNow(Account& account, bool chosen) {
  ImapAccountWork& work = *account.work;
  account.idleSince = -1;
  // A conversation that broke while leaving IDLE is begun afresh by the sync.
  if (work.Idling() && work.StopIdle() < 0) work.Drop();
  int result = work.SyncAll();
  if (result < 0) {
    Failed(account, result, chosen);
    return;
  }
  Succeeded(account);
  account.nextSync = IntervalOf(account.settings) == kNever ? kNever : now_() + IntervalOf(account.settings);
  NoteNewMail(account, true);
  KeepIdle(account);
}

void ImapCheck::NoteNewMail(Account& account, bool sync) {
  if (account.work->TakeNewMail() && newMail_) newMail_(sync);
}

void ImapCheck::KeepIdle(Account& account) {
  // An account in an outage waits for its retry.
  if (account.failing) return;
  ImapAccountWork& work = *account.work;
  if (work.Idling()) {
    if (now_() - account.idleSince < times_.idleRenewal) {
      int result = work.PollIdle();
      if (result < 0) Failed(account, result, false);
      else NoteNewMail(account, false);
      return;
    }
    int result = work.StopIdle();
    if (result < 0) {
      Failed(account, result, false);
      return;
    }
  }
  if (account.noIdle) return;
  int result = work.StartIdle();
  if (result < 0) Failed(account, result, false);
  else if (result == 0) account.noIdle = true;
  else account.idleSince = now_();
  if (result >= 0) NoteNewMail(account, false);
}

void ImapCheck::Failed(Account& account, int result, bool chosen) {
  account.work->Drop();
  account.idleSince = -1;
  account.noIdle = false;
  const int64_t interval = IntervalOf(account.settings);
  if (result == kNetCancelled) {
    // The user stopped it: no retry before the account's next turn.
    account.nextSync = interval == kNever ? kNever : now_() + interval;
    return;
  }
  // Retries never come further apart than the account's own syncs.
  const int64_t longest = std::max(times_.firstRetry, std::min(times_.longestRetry, interval));
  account.pause = account.failing ? std::min(longest, account.pause * 2) : times_.firstRetry;
  account.failing = true;
  account.nextSync = now_() + account.pause;
  if (account.told && !chosen) return;
  account.told = true;
  std::string cause = account.work->LastFailure();
  if (cause.empty()) cause = Text(kTextImapNoAnswer);
  AlertOK(FormatText(kTextImapServerFailing, account.settings.name.c_str(), cause.c_str()));
}

void ImapCheck::Succeeded(Account& account) {
  account.failing = false;
  account.told = false;
  account.pause = 0;
}

ImapCheck::Account* ImapCheck::Find(int accountId) {
  for (auto& account : accounts_)
    if (account->settings.id == accountId) return account.get();
  return nullptr;
}

const ImapCheck::Account* ImapCheck::Find(int accountId) const {
  for (const auto& account : accounts_)
    if (account->settings.id == accountId) return account.get();
  return nullptr;
}
