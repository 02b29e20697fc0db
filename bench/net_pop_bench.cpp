// Fetching 5,000 messages (about 50 MB, with attachments) from a local
// Dovecot: the program's mail check and mpop fetching the same set from the
// same server, run alternately for several rounds; prints every round and
// the medians.
//
// mpop forces every message to the disk (an fsync each), so its figure
// depends on what else writes to the same disk: on a quiet disk it is a
// fair comparison; --busy-disk measures both beside a
// background writer (dd in a loop to a file on the disk the mail goes to),
// where those fsyncs wait behind the writer's data.
//
// Usage: net_pop_bench [--busy-disk] [--rounds N] [message count]
//        (needs root, dovecot and mpop)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/files.h"
#include "bench/bench_mailbox.h"
#include "app/settings.h"
#include "net/password.h"
#include "net/pop.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/net/base64_text.h"
#include "tests/net/real_servers.h"

namespace {

// About 10 KB: a text part and, for every other message, a binary attachment.
std::string MakeMessage(int i, std::mt19937& random) {
  std::string text;
  for (int line = 0; line < 40; ++line) text += "Line " + std::to_string(line) + " of a message body of some length.\r\n";
  std::string m = "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) +
                  "@example.org>\r\nTo: alice@example.org\r\nSubject: Message " + std::to_string(i) +
                  "\r\nMime-Version: 1.0\r\n";
  if (i % 2) {
    std::string bytes(6000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    m += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + text +
         "--b\r\nContent-Type: application/octet-stream; name=\"file" + std::to_string(i) +
         ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Text(bytes) + "--b--\r\n";
  } else {
    m += "Content-Type: text/plain\r\n\r\n";
    while (m.size() < 10000) m += text;
  }
  return m;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One mail check of the program into a fresh data directory; the number of
// summaries stored.
size_t FetchWithProgram(const std::string& dir, int port) {
  mkdir(dir.c_str(), 0700);
  DataDir() = dir;
  TempDir() = dir;
  SetSettingsPath();
  EnsureSystemMailbox(dir, Text(kTextIn), kEntrySystem);
  mkdir((dir + "attach").c_str(), 0755);
  SetSettingText(kSettingPopAccount, ("alice@127.0.0.1:" + std::to_string(port)).c_str());
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);  // the mail stays for the other client and the next round
  SetSettingNumber(kSettingAutoReceive, 1);
  SetSettingText(kSettingAutoReceiveDirectory, (dir + "attach/").c_str());
  SetSettingNumber(kSwitchAlert, 0);  // no alert
  PopPassword() = "secret";
  CheckMail();
  Toc* in = SystemMailbox(kMailboxIn);
  size_t stored = in ? in->summaries.size() : 0;
  DestroyAllTocs();
  return stored;
}

// One run of mpop fetching everything into a fresh mbox; its exit status.
int FetchWithMpop(const std::string& dir, int port, std::string& output) {
  std::string config = dir + "mpoprc";
  std::ofstream(config) << "account default\nhost 127.0.0.1\nport " << port
                        << "\nauth user\nuser alice\npassword secret\ntls off\nkeep on\nonly_new off\n"
                           "delivery mbox " << dir << "mpop.mbox\nuidls_file " << dir << "uidls\n";
  chmod(config.c_str(), 0600);
  return RunProgram({"mpop", "-q", "-C", config}, &output);
}

// Writes to `path` over and over, forcing each 64 MB to the disk, until
// stopped; the process group to stop.
pid_t StartDiskWriter(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execlp("sh", "sh", "-c",
           "while :; do dd if=/dev/zero of=\"$1\" bs=1M count=64 conv=fdatasync status=none; done", "sh",
           path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void StopDiskWriter(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 5000, rounds = 5;
  bool busyDisk = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--busy-disk") == 0) busyDisk = true;
    else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, atoi(argv[++i]));
    else count = atoi(argv[i]);
  }
  if (!DovecotServer::Available() || access("/usr/bin/mpop", X_OK) != 0) {
    fprintf(stderr, "needs root, dovecot and mpop\n");
    return 2;
  }
  std::mt19937 random(1);
  std::vector<std::string> messages;
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    messages.push_back(MakeMessage(i, random));
    bytes += messages.back().size();
  }
  DovecotServer server;
  if (!server.Start(messages)) return 1;
  char pattern[] = "/tmp/vantor-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string base = std::string(pattern) + "/";

  printf("messages %d, %.1f MB, %d rounds, program and mpop alternately%s\n", count, bytes / 1e6, rounds,
         busyDisk ? ", beside a background writer (dd in a loop) on the same disk" : "");
  printf("note: mpop fsyncs every message: on a disk that others write to, its figure grows with their\n"
         "      writes, so the disk must be quiet (or use --busy-disk to measure both beside a writer)\n");
  pid_t writer = busyDisk ? StartDiskWriter(base + "ballast") : -1;
  std::vector<double> ours, theirs;
  bool good = true;
  for (int round = 0; round < rounds; ++round) {
    std::string dir = base + "round" + std::to_string(round) + "/";
    mkdir(dir.c_str(), 0700);
    auto start = std::chrono::steady_clock::now();
    size_t stored = FetchWithProgram(dir + "program/", server.port());
    ours.push_back(Seconds(start));
    std::string output;
    mkdir((dir + "mpop").c_str(), 0700);  // mpop writes its mbox and ids there
    start = std::chrono::steady_clock::now();
    int status = FetchWithMpop(dir + "mpop/", server.port(), output);
    theirs.push_back(Seconds(start));
    printf("round %d: program %.2f s (%zu summaries), mpop %.2f s (exit %d)%s%s\n", round + 1, ours.back(), stored,
           theirs.back(), status, output.empty() ? "" : "\n", output.c_str());
    good = good && stored == messages.size() && status == 0;
    RunProgram({"rm", "-rf", dir});
  }
  StopDiskWriter(writer);
  double program = Median(ours), mpop = Median(theirs);
  printf("median: program %.2f s (%.1f MB/s), mpop %.2f s (%.1f MB/s); mpop / program %.2fx\n", program,
         bytes / 1e6 / program, mpop, bytes / 1e6 / mpop, mpop / program);
  RunProgram({"rm", "-rf", base});
  return good ? 0 : 1;
}
