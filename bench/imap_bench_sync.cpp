// The program's side of imap_bench, one process per run as the program is
// one process per start:
//   imap_bench_sync sync DIRECTORY PORT
//     one whole sync of the IMAP account on 127.0.0.1:PORT (alice, secret)
//     into the data directory (made, with the account, when new), as Check
//     Mail does it at start: interrupted syncs recovered, then SyncAccount.
//     Prints "messages held", "mailboxes" and "sync seconds" (the sync
//     alone: from the connection to the last mailbox done).
//   imap_bench_sync memory-mirrored DIRECTORY
//   imap_bench_sync memory-local DIRECTORY
//     the resident bytes this process gains by opening the account's
//     mirrored Inbox (its TOC, and the sync state a sync holds beside it),
//     or by opening the same mailbox file and TOC as an ordinary mailbox of
//     the data directory (copied there once). Prints "resident bytes gained"
//     and, for the mirrored one, "of which the sync state".
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "app/files.h"
#include "app/settings.h"
#include "net/imap_account.h"
#include "net/imap_folders.h"
#include "net/imap_mirror.h"
#include "net/imap_session.h"
#include "net/imap_sync_state.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "store/toc_file.h"

namespace {

// The name of the local copy of the mirrored Inbox for the memory row.
constexpr char kLocalCopy[] = "Local copy";

long ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10) * 1024;
  return -1;
}

void UseDataDirectory(std::string dir) {
  if (dir.back() != '/') dir += '/';
  mkdir(dir.c_str(), 0700);
  DataDir() = TempDir() = dir;
  SetSettingsPath();
  if (access((dir + Text(kTextDescmapPcv)).c_str(), F_OK) != 0) {
    RebuildDescription(dir);
    for (int name : {kTextIn, kTextOut, kTextTrashName}) EnsureSystemMailbox(dir, Text(name), kEntrySystem);
    mkdir((dir + "attach").c_str(), 0755);
    SetSettingNumber(kSettingAutoReceive, 1);
    SetSettingText(kSettingAutoReceiveDirectory, (dir + "attach/").c_str());
    SetSettingNumber(kSwitchAlert, 0);
  }
}

// The benchmark's account, made on first use. The password is typed (kept
// in memory), as after the user entered it once.
std::optional<ImapAccount> Account(int port) {
  SetPasswordPrompter([](const std::string&, const std::string&, const std::string&, std::string& entered) {
    entered = "secret";
    return 1;
  });
  std::vector<ImapAccount> accounts = ImapAccounts();
  if (!accounts.empty()) return accounts.front();
  if (port <= 0) return std::nullopt;
  ImapAccount account;
  account.name = "Bench";
  account.address = "alice@example.org";
  account.user = "alice";
  account.host = "127.0.0.1:" + std::to_string(port);
  account.tlsMode = TlsMode::Negotiated;
  account.requireTls = false;  // the benchmark's Dovecot speaks without TLS, on loopback
  account.savePassword = false;
  if (!StoreImapAccount(account)) return std::nullopt;
  return account;
}

std::optional<MirroredMailbox> Inbox(const ImapAccount& account) {
  for (const MirroredMailbox& mailbox : MirroredMailboxes(account))
    if (mailbox.IsInbox()) return mailbox;
  return std::nullopt;
}

int Sync(const std::string& dir, int port) {
  UseDataDirectory(dir);
  std::optional<ImapAccount> account = Account(port);
  if (!account) return 1;
  ImapMirror::RecoverInterruptedSyncs(*account);
  auto start = std::chrono::steady_clock::now();
  int result;
  {
    ImapSession session(*account);
    ImapMirror mirror(*account, session);
    result = mirror.SyncAccount();
    session.Close();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t held = 0, mailboxes = 0;
  for (const MirroredMailbox& mailbox : MirroredMailboxes(*account)) {
    ++mailboxes;
    if (Toc* toc = MirroredToc(mailbox)) held += toc->summaries.size();
  }
  std::printf("sync result: %d\nmailboxes: %zu\nmessages held: %zu\nsync seconds: %.6f\n", result, mailboxes, held,
              seconds);
  return result == 1 ? 0 : 1;
}

int Memory(const std::string& dir, bool mirrored) {
  UseDataDirectory(dir);
  std::optional<ImapAccount> account = Account(0);
  std::optional<MirroredMailbox> inbox = account ? Inbox(*account) : std::nullopt;
  if (!inbox) return 1;
  if (!mirrored && LookupFileName(DataDir(), kLocalCopy).empty()) {
    // Copied byte for byte, mailbox file and TOC, before anything is measured.
    std::string file = AddEntry(DataDir(), kLocalCopy, kEntryMailbox, false);
    std::string from = MirroredMailboxPath(*inbox), to = ResolvePath(DataDir(), file);
    if (file.empty() || std::system(("cp '" + from + "' '" + to + "' && cp '" + TocPathOf(from) + "' '" +
                                     TocPathOf(to) + "'").c_str()) != 0)
      return 1;
  }
  long before = ResidentBytes();
  size_t count = 0;
  long stateBytes = 0;
  if (mirrored) {
    Toc* toc = MirroredToc(*inbox);
    if (!toc) return 1;
    count = toc->summaries.size();
    long tableOnly = ResidentBytes();
    static ImapSyncState state;  // held while measured, as a sync holds it
    if (!LoadSyncState(SyncStatePath(*inbox), state)) return 1;
    stateBytes = ResidentBytes() - tableOnly;
  } else {
    Toc* toc = FindMailbox(DataDir(), kLocalCopy, false);
    if (!toc) return 1;
    count = toc->summaries.size();
  }
  long gained = ResidentBytes() - before;
  std::printf("messages: %zu\nresident bytes gained: %ld\nof which the sync state: %ld\n", count, gained, stateBytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc == 4 && strcmp(argv[1], "sync") == 0) return Sync(argv[2], atoi(argv[3]));
  if (argc == 3 && strcmp(argv[1], "memory-mirrored") == 0) return Memory(argv[2], true);
  if (argc == 3 && strcmp(argv[1], "memory-local") == 0) return Memory(argv[2], false);
  std::fprintf(stderr, "usage: imap_bench_sync sync DIRECTORY PORT | memory-mirrored DIRECTORY | memory-local DIRECTORY\n");
  return 2;
}
