// What a mailbox costs in memory in the real program: `vantor` started under
// xvfb-run on a data directory whose In mailbox holds MESSAGES generated
// messages (its TOC built), its In window re-opened at start, against the
// same with an empty In mailbox. Once the program is idle (its resident size
// unchanged for two seconds) VmRSS is read from /proc; the difference over
// the messages is what one summary costs, the window's share included.
// The two run alternately, three times each, medians reported.
//   window_memory_bench [MESSAGES [DIRECTORY [keep]]]   (default 100000, /tmp/vantor-memory-bench;
//   with "keep" the two data directories, "empty" and "full", stay there)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/files.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "bench/bench_mailbox.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"

namespace {

using Clock = std::chrono::steady_clock;

// A data directory whose In mailbox holds `messages` messages, its TOC
// built, and whose settings re-open the In window at start.
bool MakeDataDirectory(const std::string& dir, int messages) {
  if (std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()) != 0) return false;
  DataDir() = TempDir() = dir;
  SetSettingsPath();
  for (int id : {kTextIn, kTextOut, kTextTrashName}) EnsureSystemMailbox(dir, Text(id), kEntrySystem);
  Toc* in = SystemMailbox(kMailboxIn);
  if (!in) return false;
  std::string mailbox = in->mailboxPath, toc = in->tocPath, name = in->name;
  DestroyAllTocs();
  if (GenerateMailbox(mailbox, messages) < 0) return false;
  unlink(toc.c_str());
  in = SystemMailbox(kMailboxIn);  // builds the TOC
  bool built = in && in->summaries.size() == static_cast<size_t>(messages);
  DestroyAllTocs();
  OpenWindowRecord record;
  record.kind = 1;
  record.hasMailbox = true;
  record.mailbox = name;
  return built && WriteOpenWindowRecords({record});
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The process below `parent` (at any depth) running `program`, or 0.
pid_t FindDescendant(pid_t parent, const std::string& program) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child;
  while (children >> child) {
    char exe[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n > 0 && std::string(exe, static_cast<size_t>(n)) == program) return child;
    if (pid_t found = FindDescendant(child, program)) return found;
  }
  return 0;
}

// Starts the program on `dir` under xvfb-run and returns its resident size
// in KB once idle, or -1.
long IdleResidentKb(const std::string& program, const std::string& dir) {
  pid_t runner = fork();
  if (runner == 0) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", program.c_str(), dir.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (runner < 0) return -1;
  pid_t pid = 0;
  auto start = Clock::now();
  while (!pid && Clock::now() - start < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pid = FindDescendant(runner, program);
  }
  long resident = -1, last = -1;
  auto steadySince = Clock::now();
  while (pid && Clock::now() - start < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long now = ResidentKb(pid);
    if (now < 0) break;
    if (now != last) {
      last = now;
      steadySince = Clock::now();
    } else if (Clock::now() - steadySince >= std::chrono::seconds(2)) {
      resident = now;
      break;
    }
  }
  if (pid) kill(pid, SIGKILL);
  int status = 0;
  waitpid(runner, &status, 0);
  return resident;
}

double MedianOf(std::vector<long> values) {
  std::vector<double> d(values.begin(), values.end());
  return Median(d);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string root = argc > 2 ? argv[2] : "/tmp/vantor-memory-bench";
  if (root.back() != '/') root += '/';
  const std::string program = VANTOR_PROGRAM;  // the build's own, named by the build
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no program at %s\n", program.c_str());
    return 1;
  }
  std::string empty = root + "empty/", full = root + "full/";
  if (!MakeDataDirectory(empty, 0) || !MakeDataDirectory(full, messages)) {
    std::fprintf(stderr, "could not make the data directories under %s\n", root.c_str());
    return 1;
  }
  constexpr int kRounds = 3;
  std::vector<long> emptyKb, fullKb;
  for (int round = 0; round < kRounds; ++round) {
    emptyKb.push_back(IdleResidentKb(program, empty));
    fullKb.push_back(IdleResidentKb(program, full));
    if (emptyKb.back() < 0 || fullKb.back() < 0) {
      std::fprintf(stderr, "the program did not come to rest\n");
      return 1;
    }
  }
  for (int round = 0; round < kRounds; ++round)
    std::printf("round %d: %ld KB empty, %ld KB full\n", round + 1, emptyKb[static_cast<size_t>(round)],
                fullKb[static_cast<size_t>(round)]);
  double emptyMedian = MedianOf(emptyKb), fullMedian = MedianOf(fullKb);
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("vantor resident with the In window open and idle: %.1f MB with an empty In mailbox, %.1f MB with "
              "%d messages; %.0f bytes per summary, the window's share included (medians of %d, alternating; "
              "load %.2f)\n",
              emptyMedian / 1024, fullMedian / 1024, messages, (fullMedian - emptyMedian) * 1024 / messages, kRounds,
              load[0]);
  if (!(argc > 3 && std::string(argv[3]) == "keep")) std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}
