// Fetching from a local Dovecot: the program's mail check and mpop fetching
// the same set from the same server, alternately for several rounds, each
// as a process of its own started the same way; prints every round and one
// table of medians.
//
// Rows: "mail", 5,000 messages (about 200 MB: a text part of about 10 KB
// and, for every other message, a 48 KB binary attachment in base64);
// "html", 2,000 messages, half of them HTML only and half
// multipart/alternative (plain text and HTML), beside "plain", the same
// messages as plain text only. Each row runs on the disk as it is, and again
// with both clients under eatmydata (fsync and fdatasync made no-ops), so
// that what the disk's waits cost and what the CPU costs are told apart.
// Every row also gives the fsync and fdatasync calls of each client, counted
// with strace in a run of their own (strace slows a process; the timed runs
// go without it).
//
// mpop forces every message to the disk (an fsync each), the program forces
// its messages in groups: on a disk that others write to, mpop's figure
// grows with their writes, so the disk must be quiet, or use --busy-disk to
// measure both beside a background writer (dd in a loop to a file on the
// disk the mail goes to).
//
// Usage: net_pop_bench [--busy-disk] [--rounds N] [--only mail|html]
//                      [--wrap "COMMAND ..."] [message count]
//        (needs root, dovecot, mpop, eatmydata and strace; --wrap puts a
//        command such as "perf record -g --" before each fetch of the program)
//        net_pop_bench --fetch-into DIRECTORY PORT: one mail check of the
//        program into a fresh data directory (what each timed run starts)
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/files.h"
#include "app/settings.h"
#include "bench/bench_mailbox.h"
#include "net/password.h"
#include "net/pop.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/net/real_servers.h"

namespace {

// The paragraphs of message `i` of the HTML set: about 3 KB of text.
std::vector<std::string> Paragraphs(int i) {
  static const char* const kWords[] = {"meeting", "schedule", "report", "quarter", "budget", "review",
                                       "draft",   "project",  "status", "update",  "client", "invoice"};
  std::vector<std::string> paragraphs;
  for (int p = 0; p < 6; ++p) {
    std::string text = "Paragraph " + std::to_string(p + 1) + " of message " + std::to_string(i) + ":";
    for (int w = 0; w < 70; ++w) text += std::string(" ") + kWords[(i * 7 + p * 5 + w * 3) % 12];
    paragraphs.push_back(text + ".");
  }
  return paragraphs;
}

// A newsletter-like page of about 4.5 KB: styles, a table, links, emphasis.
std::string HtmlPage(int i) {
  std::vector<std::string> paragraphs = Paragraphs(i);
  std::string html =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Message " + std::to_string(i) +
      "</title>\r\n<style>body{font-family:sans-serif} td{padding:4px} .note{color:#666}</style></head>\r\n"
      "<body>\r\n<table width=\"100%\"><tr><td><h1>News " + std::to_string(i) + "</h1></td></tr>\r\n";
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    html += "<tr><td><p class=\"note\">" + paragraphs[p].substr(0, 40) + " <b>" + paragraphs[p].substr(40, 60) +
            "</b>" + paragraphs[p].substr(100) + " <a href=\"https://example.org/item/" + std::to_string(p) +
            "\">more</a></p></td></tr>\r\n";
  }
  return html + "</table>\r\n<p>&copy; Example &amp; Co &mdash; <i>unsubscribe</i></p>\r\n</body></html>\r\n";
}

std::string PlainText(int i) {
  std::string text;
  for (const std::string& paragraph : Paragraphs(i)) {
    // Lines of at most 76 characters, as a mailer would wrap them.
    size_t start = 0;
    while (start < paragraph.size()) {
      size_t end = start + 76 >= paragraph.size() ? paragraph.size() : paragraph.rfind(' ', start + 76);
      text += paragraph.substr(start, end - start) + "\r\n";
      start = end + 1;
    }
    text += "\r\n";
  }
  return text;
}

std::string HeaderOf(int i) {
  return "From: Newsletter " + std::to_string(i) + " <news" + std::to_string(i) +
         "@example.org>\r\nTo: alice@example.org\r\nSubject: News " + std::to_string(i) + "\r\nMime-Version: 1.0\r\n";
}

// Even messages are HTML only, odd ones multipart/alternative.
std::string MakeHtmlMessage(int i) {
  if (i % 2 == 0) return HeaderOf(i) + "Content-Type: text/html; charset=utf-8\r\n\r\n" + HtmlPage(i);
  return HeaderOf(i) + "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" + PlainText(i) +
         "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + HtmlPage(i) + "--alt--\r\n";
}

std::string MakePlainMessage(int i) {
  return HeaderOf(i) + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + PlainText(i);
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

// mpop's configuration for fetching everything into an mbox in `dir`.
std::string WriteMpopConfig(const std::string& dir, int port) {
  std::string config = dir + "mpoprc";
  std::ofstream(config) << "account default\nhost 127.0.0.1\nport " << port
                        << "\nauth user\nuser alice\npassword secret\ntls off\nkeep on\nonly_new off\n"
                           "delivery mbox " << dir << "mpop.mbox\nuidls_file " << dir << "uidls\n";
  chmod(config.c_str(), 0600);
  return config;
}

std::string SelfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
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

// What --fetch-into prints before the number of summaries stored.
constexpr char kStoredPrefix[] = "summaries stored: ";

// One client on one set of messages: the command that fetches it all into a
// fresh directory, and what it gave.
struct Client {
  std::string row;   // "mail", "html", "plain"
  std::string name;  // "program", "mpop"
  bool eatMyData = false;
  int port = 0;
  size_t expected = 0;  // summaries (the program) or messages
  std::vector<double> seconds{};
  std::vector<double> loads{};  // the load average before each timed run
  long fsyncs = -1, fdatasyncs = -1;
  bool good = true;

  std::string Label() const { return row + (eatMyData ? ", eatmydata" : "") + ": " + name; }
  // The command for a fetch into `dir` (made fresh, empty).
  std::vector<std::string> Command(const std::string& dir, const std::vector<std::string>& wrap) const {
    std::vector<std::string> argv;
    if (eatMyData) argv.push_back("eatmydata");
    if (name == "mpop") {
      for (const std::string& word : {std::string("mpop"), std::string("-q"), std::string("-C"),
                                      WriteMpopConfig(dir, port)})
        argv.push_back(word);
    } else {
      argv.insert(argv.end(), wrap.begin(), wrap.end());
      for (const std::string& word : {SelfPath(), std::string("--fetch-into"), dir, std::to_string(port)})
        argv.push_back(word);
    }
    return argv;
  }
  // What the fetch left says it fetched everything.
  bool Complete(int status, const std::string& output) const {
    if (status != 0) return false;
    if (name == "mpop") return true;
    // The child's own line, whatever the toolkit said on the same output before it.
    size_t at = output.rfind(kStoredPrefix);
    return at != std::string::npos && strtoul(output.c_str() + at + strlen(kStoredPrefix), nullptr, 10) == expected;
  }
};

// One timed fetch; false when the client did not fetch everything.
bool TimeOnce(Client& client, const std::string& dir, const std::vector<std::string>& wrap, std::string& shown) {
  RunProgram({"rm", "-rf", dir});
  mkdir(dir.c_str(), 0700);
  std::string output;
  client.loads.push_back(LoadAverage());
  auto start = std::chrono::steady_clock::now();
  int status = RunProgram(client.Command(dir, wrap), &output);
  client.seconds.push_back(Seconds(start));
  bool complete = client.Complete(status, output);
  char text[160];
  snprintf(text, sizeof text, "%s %.2f s%s", client.Label().c_str(), client.seconds.back(),
           complete ? "" : " (INCOMPLETE)");
  shown = text;
  if (!complete)
    fprintf(stderr, "%s: exit %d: %s\n", client.Label().c_str(), status,
            output.substr(output.size() > 2000 ? output.size() - 2000 : 0).c_str());
  RunProgram({"rm", "-rf", dir});
  return complete;
}

// The fsync and fdatasync calls of one fetch, counted by strace in a run of
// its own.
void CountSyncs(Client& client, const std::string& dir) {
  RunProgram({"rm", "-rf", dir});
  mkdir(dir.c_str(), 0700);
  std::string counts = dir + "../strace-counts";
  std::vector<std::string> argv = {"strace", "-f", "-c", "-e", "trace=fsync,fdatasync", "-o", counts};
  std::vector<std::string> command = client.Command(dir, {});
  argv.insert(argv.end(), command.begin(), command.end());
  std::string output;
  int status = RunProgram(argv, &output);
  std::tie(client.fsyncs, client.fdatasyncs) = StraceSyncCounts(counts);
  if (status != 0) client.fsyncs = client.fdatasyncs = -1;
  RunProgram({"rm", "-rf", dir, counts});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--fetch-into") == 0) {
    size_t stored = FetchWithProgram(argv[2], atoi(argv[3]));
    printf("%s%zu\n", kStoredPrefix, stored);
    return 0;
  }
  int count = 5000, htmlCount = 2000, rounds = 5;
  bool busyDisk = false;
  std::string only;
  std::vector<std::string> wrap;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--busy-disk") == 0) busyDisk = true;
    else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, atoi(argv[++i]));
    else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    else if (strcmp(argv[i], "--wrap") == 0 && i + 1 < argc) wrap = Words(argv[++i]);
    else if (isdigit(static_cast<unsigned char>(argv[i][0]))) count = atoi(argv[i]);
    else {
      fprintf(stderr, "usage: net_pop_bench [--busy-disk] [--rounds N] [--only mail|html] [--wrap \"COMMAND ...\"] "
                      "[message count]\n");
      return 2;
    }
  }
  if (!DovecotServer::Available() || !HaveProgram("mpop") || !HaveProgram("eatmydata") || !HaveProgram("strace")) {
    fprintf(stderr, "needs root, dovecot, mpop, eatmydata and strace\n");
    return 2;
  }
  struct Set {
    std::string row;
    std::vector<std::string> messages{};
    std::unique_ptr<DovecotServer> server{};
    size_t bytes = 0;
  };
  std::vector<Set> sets;
  if (only.empty() || only == "mail") {
    Set mail{"mail"};
    std::mt19937 random(1);
    for (int i = 0; i < count; ++i) mail.messages.push_back(MakeFetchedMessage(i, random));
    sets.push_back(std::move(mail));
  }
  if (only.empty() || only == "html") {
    Set html{"html"}, plain{"plain"};
    for (int i = 0; i < htmlCount; ++i) {
      html.messages.push_back(MakeHtmlMessage(i));
      plain.messages.push_back(MakePlainMessage(i));
    }
    sets.push_back(std::move(html));
    sets.push_back(std::move(plain));
  }
  std::vector<Client> clients;
  for (Set& set : sets) {
    for (const std::string& message : set.messages) set.bytes += message.size();
    set.server = std::make_unique<DovecotServer>();
    if (!set.server->Start(set.messages)) return 1;
    for (bool eat : {false, true})
      for (const char* name : {"program", "mpop"})
        clients.push_back(Client{set.row, name, eat, set.server->port(), set.messages.size()});
    printf("%s: %zu messages, %.1f MB\n", set.row.c_str(), set.messages.size(), set.bytes / 1e6);
  }
  char pattern[] = "/tmp/vantor-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string base = std::string(pattern) + "/";
  std::string dir = base + "fetch/";

  cpu_set_t cores;
  std::string coreList;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0)
    for (int core = 0; core < CPU_SETSIZE; ++core)
      if (CPU_ISSET(core, &cores)) coreList += (coreList.empty() ? "" : ",") + std::to_string(core);
  printf("%d rounds, each client after the other in every round%s; on cores %s\n", rounds,
         busyDisk ? ", beside a background writer (dd in a loop) on the same disk" : "", coreList.c_str());
  printf("note: mpop fsyncs every message: on a disk that others write to, its figure grows with their\n"
         "      writes, so the disk must be quiet (or use --busy-disk to measure both beside a writer)\n");
  pid_t writer = busyDisk ? StartDiskWriter(base + "ballast") : -1;
  bool good = true;
  double startLoad = LoadAverage();
  for (int round = 0; round < rounds; ++round) {
    std::string line = "round " + std::to_string(round + 1) + ":";
    for (Client& client : clients) {
      std::string shown;
      client.good = TimeOnce(client, dir, wrap, shown) && client.good;
      line += "\n  " + shown;
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
  }
  for (Client& client : clients) CountSyncs(client, dir);
  StopDiskWriter(writer);

  std::map<std::string, double> medians;
  for (const Client& client : clients) medians[client.Label()] = Median(client.seconds);
  printf("\n%-24s %9s %9s %13s %15s %7s\n", "row: client", "median s", "vs mpop", "vs plain", "fsync/fdatasync",
         "load");
  for (const Client& client : clients) {
    good = good && client.good;
    double mine = medians[client.Label()];
    std::string mpop = client.row + (client.eatMyData ? ", eatmydata" : "") + ": mpop";
    std::string plain = std::string("plain") + (client.eatMyData ? ", eatmydata" : "") + ": " + client.name;
    char versusPlain[32] = "";
    if (client.row == "html" && medians.count(plain)) snprintf(versusPlain, sizeof versusPlain, "%.2fx", mine / medians[plain]);
    char syncs[32];
    snprintf(syncs, sizeof syncs, "%ld/%ld", client.fsyncs, client.fdatasyncs);
    printf("%-24s %9.2f %8.2fx %13s %15s %7.2f%s\n", client.Label().c_str(), mine, mine / medians[mpop], versusPlain,
           syncs, Median(client.loads), client.good ? "" : "  INCOMPLETE");
  }
  printf("load: %.2f at the start, %.2f at the end (1-minute average, whole machine)\n", startLoad,
         LoadAverage());
  RunProgram({"rm", "-rf", base});
  return good ? 0 : 1;
}
