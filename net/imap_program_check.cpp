#include "net/imap_program_check.h"

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/settings.h"
#include "net/connection.h"
#include "net/imap_account_work.h"
#include "net/imap_check.h"
#include "net/imap_folders.h"
#include "net/imap_hooks.h"
#include "net/imap_local_changes.h"
#include "net/imap_mirror.h"
#include "net/net_wait.h"
#include "net/pop.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "store/summary.h"

namespace {

// IDLE news shows within this.
constexpr int kTickMilliseconds = 2000;

int64_t SteadySeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

bool Offline() { return GetSettingNumber(kSettingOffline) != 0; }

// As for POP mail: the sound and the icon; the alert (when the Alert switch
// is on) only after a whole sync, not for every message IDLE brings.
void TellNewMail(bool sync) {
  CheckMailHooks& hooks = MailCheckHooks();
  if (GetSettingNumber(kSwitchSound) != 0 && hooks.playNewMailSound) hooks.playNewMailSound();
  if (hooks.showNewMailIcon) hooks.showNewMailIcon();
  if (sync && GetSettingNumber(kSwitchAlert) != 0) AlertInformation(Text(kTextNewMail));
}

// The schedule with its timer, for as long as the program runs.
class RunningImapCheck {
 public:
  RunningImapCheck() : check_(MakeImapAccountWork, SteadySeconds) {
    check_.SetNewMailListener(TellNewMail);
    Reload();
    QObject::connect(&timer_, &QTimer::timeout, [this] { OnTimer(); });
    timer_.start(kTickMilliseconds);
  }

  ImapCheck& check() { return check_; }

  // The accounts as the settings have them now.
  void Reload() {
    settingsTime_ = SettingsTime();
    accounts_ = ImapAccounts();
    check_.SetAccounts(accounts_);
  }

  void ReloadWhenChanged() {
    if (SettingsTime() != settingsTime_) Reload();
  }

  bool AnyEnabled() const {
    for (const ImapAccount& account : accounts_)
      if (account.enabled) return true;
    return false;
  }

 private:
  void OnTimer() {
    // Inside a command, an alert or another network wait the schedule's
    // steps would run in the middle of an operation holding mailboxes.
    if (!Frame().view || !MainLoopIsFree() || NetworkWaitActive() || Offline()) return;
    // The Configuration dialog writes the accounts into the settings file.
    ReloadWhenChanged();
    check_.Tick();
  }

  static std::filesystem::file_time_type SettingsTime() {
    std::error_code error;
    return std::filesystem::last_write_time(SettingsPath(), error);
  }

  ImapCheck check_;
  QTimer timer_;
  std::vector<ImapAccount> accounts_;
  std::filesystem::file_time_type settingsTime_{};
};

std::unique_ptr<RunningImapCheck>& Running() {
  static std::unique_ptr<RunningImapCheck> running;
  return running;
}

// The whole text of a partly fetched message, from its account's server,
// before it opens.
bool CompletePartial(Summary* summary) {
  if (!summary || !summary->toc || !Running() || Offline() || NetworkWaitActive()) return false;
  std::optional<MirroredMailbox> mirror = MirrorOf(summary->toc);
  if (!mirror) return false;
  return Running()->check().FetchWhole(mirror->accountId, summary) > 0;
}

}  // namespace

void InstallImapChecks() {
  FrameHooks& hooks = Frame().hooks;
  hooks.recover = [previous = hooks.recover] {
    if (previous) previous();
    // Before anything is added to the accounts' mailboxes.
    for (const ImapAccount& account : ImapAccounts()) ImapMirror::RecoverInterruptedSyncs(account);
    // The user's changes to mirrored mail are kept for the servers from
    // the first window on.
    InstallImapLocalChanges();
    Running() = std::make_unique<RunningImapCheck>();
  };
  hooks.checkMail = [previous = hooks.checkMail](bool automatic) {
    // The accounts have their own intervals; the frame's automatic check is the POP one's.
    bool imap = !automatic && Running() && (Running()->Reload(), Running()->AnyEnabled());
    // With only IMAP accounts there is no POP account to miss.
    if (previous && (!imap || !Text(kSettingPopAccount).empty())) previous(automatic);
    // A Check Mail chosen during another network operation's wait waits for nothing.
    if (imap && !NetworkWaitActive()) Running()->check().CheckAll();
  };
  // The conversations end (LOGOUT) while the log is still open.
  hooks.unloadMailboxes = [previous = hooks.unloadMailboxes] {
    Running().reset();
    if (previous) previous();
  };
  hooks.shutdown = [previous = hooks.shutdown] {
    Running().reset();
    if (previous) previous();
  };
  StoreHooks().completePartial = CompletePartial;
  ImapHooksInUse().sentThroughAccount = [](const ImapAccount& account, std::string_view text) {
    if (!Running()) return;
    // An account added a moment ago is known before its first mail goes.
    Running()->ReloadWhenChanged();
    // Inside a send the SMTP conversation waits for its next message: the
    // copy waits in the journal for a sync right after.
    ImapCheck& check = Running()->check();
    if (check.AppendSent(account.id, text, !Offline() && !NetworkInUse()) == 0 && !Offline())
      check.SyncSoon(account.id);
  };
}
