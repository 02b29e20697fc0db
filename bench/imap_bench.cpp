// IMAP against a local Dovecot: the program's account sync and mbsync
// (isync) syncing the same account from the same server, alternately in
// every round, each as a process of its own started the same way; prints
// every round (with mbsync's own output) and one table of medians.
//
// Rows:
//   "initial": 5,000 messages (the fetching benchmarks' set, about 200 MB)
//     in the INBOX beside the five empty special-use folders, synced into
//     a fresh directory;
//   "resync": the same account synced again with nothing changed, per
//     mailbox (the whole run over the number of mailboxes; for the program
//     also the sync alone, without the process start and the settings);
//   "memory": 100,000 small messages mirrored (synced once, not timed): the
//     resident bytes a fresh process gains by opening the mirrored mailbox
//     (its table of contents and its sync state) against the same mailbox
//     as a local one (the same mailbox file and TOC outside the account).
//
// mbsync runs as its users run it: a channel of the whole account with
// Sync All, Create Both, Expunge Both and SyncState * (its usual
// configuration, fsync on) into a Maildir. Dovecot's indexes and the page
// cache are warmed by one untimed sync of each client before the rounds;
// the order of the two clients alternates from round to round. Each resync
// starts 1.5 s after the sync before it, for both clients.
//
// Usage: imap_bench [--rounds N] [--only initial|memory] [--wrap "COMMAND ..."]
//                   [MESSAGES [MEMORY_MESSAGES]]
//        (needs root, dovecot-imapd and mbsync; the program's side is the
//        imap_bench_sync executable beside this one)
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_mailbox.h"
#include "tests/net/real_servers.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string SelfDirectory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  return self.substr(0, self.rfind('/') + 1);
}

std::string SyncProgram() { return SelfDirectory() + "imap_bench_sync"; }

// The value after "key: " in a child's output, -1 when it is missing.
double Reported(const std::string& output, const std::string& key) {
  size_t at = output.rfind(key + ": ");
  return at == std::string::npos ? -1 : strtod(output.c_str() + at + key.size() + 2, nullptr);
}

// mbsync's configuration: the whole account into a Maildir in `dir`.
std::string WriteMbsyncConfig(const std::string& dir, int port) {
  std::string config = dir + "mbsyncrc";
  std::ofstream(config) << "IMAPAccount bench\nHost 127.0.0.1\nPort " << port
                        << "\nUser alice\nPass secret\nSSLType None\nAuthMechs LOGIN\n\n"
                           "IMAPStore bench-far\nAccount bench\n\n"
                           "MaildirStore bench-near\nPath " << dir << "mail/\nInbox " << dir << "mail/INBOX\n"
                           "SubFolders Verbatim\n\n"
                           "Channel bench\nFar :bench-far:\nNear :bench-near:\nPatterns *\n"
                           "Sync All\nCreate Both\nExpunge Both\nSyncState *\n";
  chmod(config.c_str(), 0600);
  mkdir((dir + "mail").c_str(), 0700);  // as its users make ~/Mail once: mbsync makes no store's root
  return config;
}

size_t MaildirMessages(const std::string& maildir) {
  std::string output;
  RunProgram({"sh", "-c", "find \"$1\" -path '*/cur/*' -o -path '*/new/*' | grep -c .", "sh", maildir}, &output);
  return strtoul(output.c_str(), nullptr, 10);
}

// The last lines of a client's output, indented, for the round's record.
std::string Tail(const std::string& output, size_t lines) {
  std::vector<std::string> kept;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) kept.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  std::string tail;
  for (size_t i = kept.size() > lines ? kept.size() - lines : 0; i < kept.size(); ++i) tail += "\n      | " + kept[i];
  return tail;
}

struct Timing {
  std::vector<double> initial{}, resync{}, resyncInside{}, loads{};
  bool good = true;
  std::string syncCalls[2];  // "fsync/fdatasync" of the initial sync and of the resync
};

// One initial sync into a fresh `dir` and one resync of it; false when the
// client did not hold every message after either.
// A command put before each run of the program (--wrap), such as
// "strace -f -c -o FILE" or "perf record -g --".
std::vector<std::string> wrap;

// With `counting` the client runs under strace counting its fsync and
// fdatasync calls (a run of its own: strace slows it), into timing.syncCalls.
bool RunClient(const std::string& name, const std::string& dir, int port, size_t expected, size_t mailboxes,
               Timing& timing, std::string& shown, bool counting = false) {
  RunProgram({"rm", "-rf", dir});
  mkdir(dir.c_str(), 0700);
  bool program = name == "program";
  std::vector<std::string> argv =
      program ? std::vector<std::string>{SyncProgram(), "sync", dir, std::to_string(port)}
              : std::vector<std::string>{"mbsync", "-c", WriteMbsyncConfig(dir, port), "-a"};
  if (program && !counting) argv.insert(argv.begin(), wrap.begin(), wrap.end());
  std::string counts = dir.substr(0, dir.size() - 1) + ".strace";
  if (counting) argv.insert(argv.begin(), {"strace", "-f", "-c", "-e", "trace=fsync,fdatasync", "-o", counts});
  bool good = true;
  char text[256];
  for (const char* pass : {"initial", "resync"}) {
    // A resync comes minutes after the sync before; mbsync sleeps out a
    // Maildir changed within the last second (its time stamps' grain), which
    // would be a cost of the benchmark, not of its users.
    if (strcmp(pass, "resync") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string output;
    if (!counting) timing.loads.push_back(LoadAverage());
    auto start = std::chrono::steady_clock::now();
    int status = RunProgram(argv, &output);
    double seconds = Seconds(start);
    size_t held = program ? static_cast<size_t>(Reported(output, "messages held")) : MaildirMessages(dir + "mail/");
    bool complete = status == 0 && held == expected;
    good = good && complete;
    bool initial = strcmp(pass, "initial") == 0;
    if (counting) {
      std::pair<long, long> calls = StraceSyncCounts(counts);
      timing.syncCalls[initial ? 0 : 1] = std::to_string(calls.first) + "/" + std::to_string(calls.second);
      RunProgram({"rm", "-f", counts});
      continue;
    }
    (initial ? timing.initial : timing.resync).push_back(seconds);
    if (!initial && program) timing.resyncInside.push_back(Reported(output, "sync seconds") / mailboxes);
    snprintf(text, sizeof text, "\n  %s %s: %.3f s (exit %d, %zu messages held)%s", name.c_str(), pass, seconds,
             status, held, complete ? "" : " INCOMPLETE");
    shown += text + Tail(output, 30);  // mbsync's own words as it gave them
  }
  RunProgram({"rm", "-rf", dir});
  return good;
}

// Messages of about 1.5 KB for the memory row: what a summary costs does
// not grow with the body.
std::string SmallMessage(int i) {
  std::string m = "From: Sender " + std::to_string(i % 500) + " <s" + std::to_string(i % 500) +
                  "@example.org>\r\nTo: alice@example.org\r\nSubject: Small message " + std::to_string(i) +
                  "\r\nMessage-ID: <small." + std::to_string(i) + "@example.org>\r\n"
                  "Date: Mon, 4 Jan 2027 10:00:00 +0000\r\n\r\n";
  while (m.size() < 1500) m += "A line of the body of a small message.\r\n";
  return m;
}

int MemoryRow(int count, int rounds, const std::string& base) {
  std::vector<std::string> messages;
  for (int i = 0; i < count; ++i) messages.push_back(SmallMessage(i));
  DovecotImapServer server;
  if (!server.Start({{"INBOX", messages}})) return 1;
  std::string dir = base + "memory/";
  mkdir(dir.c_str(), 0700);
  std::string output;
  auto start = std::chrono::steady_clock::now();
  int status = RunProgram({SyncProgram(), "sync", dir, std::to_string(server.port())}, &output);
  printf("\nmemory: %d messages mirrored once in %.1f s (exit %d, %.0f held)%s\n", count, Seconds(start), status,
         Reported(output, "messages held"), Tail(output, 4).c_str());
  if (status != 0 || Reported(output, "messages held") != count) return 1;
  server.Stop();  // what is measured is the local side alone
  std::vector<double> mirrored, local;
  for (int round = 0; round < rounds; ++round) {
    // Alternating which goes first, as the timed rows do.
    for (int turn = 0; turn < 2; ++turn) {
      bool mirror = (turn == 0) == (round % 2 == 0);
      RunProgram({SyncProgram(), mirror ? "memory-mirrored" : "memory-local", dir}, &output);
      double bytes = Reported(output, "resident bytes gained");
      (mirror ? mirrored : local).push_back(bytes);
      double state = Reported(output, "of which the sync state");
      printf("  round %d %s: %.1f MB (%.0f bytes a message%s)%s\n", round + 1, mirror ? "mirrored" : "local",
             bytes / 1e6, bytes / count,
             mirror ? (", of which the sync state " + std::to_string(static_cast<long>(state / count))).c_str() : "",
             bytes < 0 ? Tail(output, 20).c_str() : "");
    }
  }
  double m = Median(mirrored), l = Median(local);
  printf("\n%-34s %12s %12s %9s\n", "memory", "mirrored MB", "local MB", "ratio");
  printf("%-34s %12.1f %12.1f %8.2fx\n", (std::to_string(count) + " messages, one mailbox").c_str(), m / 1e6,
         l / 1e6, l > 0 ? m / l : 0);
  RunProgram({"rm", "-rf", dir});
  return m > 0 && l > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 5000, memoryCount = 100000, rounds = 5;
  std::string only;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, atoi(argv[++i]));
    else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    else if (strcmp(argv[i], "--wrap") == 0 && i + 1 < argc) {
      std::istringstream words(argv[++i]);
      for (std::string word; words >> word;) wrap.push_back(word);
    } else if (isdigit(static_cast<unsigned char>(argv[i][0]))) counts.push_back(atoi(argv[i]));
    else {
      fprintf(stderr, "usage: imap_bench [--rounds N] [--only initial|memory] [--wrap \"COMMAND ...\"] [MESSAGES [MEMORY_MESSAGES]]\n");
      return 2;
    }
  }
  if (counts.size() > 0) count = counts[0];
  if (counts.size() > 1) memoryCount = counts[1];
  if (!DovecotImapServer::Available() || !HaveProgram("mbsync")) {
    fprintf(stderr, "needs root, dovecot-imapd and mbsync (isync)\n");
    return 2;
  }
  bool haveProgram = access(SyncProgram().c_str(), X_OK) == 0;
  if (!haveProgram) printf("note: %s is not built: the program's side is left out\n", SyncProgram().c_str());

  char pattern[] = "/tmp/vantor-imap-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string base = std::string(pattern) + "/";
  cpu_set_t cores;
  std::string coreList;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0)
    for (int core = 0; core < CPU_SETSIZE; ++core)
      if (CPU_ISSET(core, &cores)) coreList += (coreList.empty() ? "" : ",") + std::to_string(core);
  bool good = true;

  if (only.empty() || only == "initial") {
    std::vector<std::string> messages;
    std::mt19937 random(1);
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
      messages.push_back(MakeFetchedMessage(i, random));
      bytes += messages.back().size();
    }
    DovecotImapServer server;
    if (!server.Start({{"INBOX", messages}})) return 1;
    const size_t mailboxes = 6;  // INBOX and the five special-use folders
    std::string version, mbsyncVersion;
    RunProgram({"dovecot", "--version"}, &version);
    RunProgram({"mbsync", "--version"}, &mbsyncVersion);
    version.erase(version.find_last_not_of("\n") + 1);
    mbsyncVersion.erase(mbsyncVersion.find_last_not_of("\n") + 1);
    printf("initial: %d messages, %.1f MB in the INBOX of Dovecot %s on 127.0.0.1 beside %zu empty folders\n",
           count, bytes / 1e6, version.c_str(), mailboxes - 1);
    printf("%s: one channel of the whole account (Patterns *, Sync All, Create Both, Expunge Both,\n"
           "        SyncState *), into a Maildir, fsync on as it comes; warm: one untimed sync of each first\n",
           mbsyncVersion.c_str());
    printf("%d rounds, the two clients alternating which goes first; on cores %s\n", rounds, coreList.c_str());
    std::vector<std::string> clients = {"mbsync"};
    if (haveProgram) clients.insert(clients.begin(), "program");
    std::map<std::string, Timing> timings;
    std::string dir = base + "sync/";
    for (const std::string& client : clients) {
      Timing warm;
      std::string shown;
      bool complete = RunClient(client, dir, server.port(), messages.size(), mailboxes, warm, shown);
      printf("warm-up:%s\n", shown.c_str());
      good = good && complete;
    }
    for (int round = 0; round < rounds; ++round) {
      std::string line = "round " + std::to_string(round + 1) + ":";
      for (size_t turn = 0; turn < clients.size(); ++turn) {
        const std::string& client = clients[(turn + round) % clients.size()];
        timings[client].good =
            RunClient(client, dir, server.port(), messages.size(), mailboxes, timings[client], line) &&
            timings[client].good;
      }
      printf("%s\n", line.c_str());
      fflush(stdout);
    }
    bool strace = HaveProgram("strace");
    for (const std::string& client : clients) {
      std::string shown;
      if (strace) RunClient(client, dir, server.port(), messages.size(), mailboxes, timings[client], shown, true);
    }
    printf("\n%-10s %12s %9s %18s %9s %20s %15s %15s %7s\n", "client", "initial s", "vs mbsync",
           "resync ms/mailbox", "vs mbsync", "sync alone ms/mbox", "fsync initial", "fsync resync", "load");
    double mbsyncInitial = Median(timings["mbsync"].initial), mbsyncResync = Median(timings["mbsync"].resync);
    for (const std::string& client : clients) {
      Timing& t = timings[client];
      good = good && t.good;
      double initial = Median(t.initial), resync = Median(t.resync) / mailboxes * 1000;
      char inside[32] = "-";
      if (!t.resyncInside.empty()) snprintf(inside, sizeof inside, "%.1f", Median(t.resyncInside) * 1000);
      printf("%-10s %12.2f %8.2fx %18.1f %8.2fx %20s %15s %15s %7.2f%s\n", client.c_str(), initial,
             initial / mbsyncInitial, resync, Median(t.resync) / mbsyncResync, inside, t.syncCalls[0].c_str(),
             t.syncCalls[1].c_str(), Median(t.loads), t.good ? "" : "  INCOMPLETE");
    }
    printf("fsync: fsync/fdatasync calls of one run, counted by strace in runs of their own (not timed)\n"
           "note: mbsync forces every message to the disk as it stores it (FSync, on by default): on a disk\n"
           "      that others write to, its initial figure grows with their writes\n");
  }
  if ((only.empty() || only == "memory") && haveProgram) good = MemoryRow(memoryCount, rounds, base) == 0 && good;
  RunProgram({"rm", "-rf", base});
  return good ? 0 : 1;
}
