// Fetching 5,000 messages (about 50 MB, with attachments) from a local
// Dovecot: the program's mail check, then mpop fetching the same set from
// the same server, timed side by side.
//
// Usage: net_pop_bench [message count]   (needs root, dovecot and mpop)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/files.h"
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

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? atoi(argv[1]) : 5000;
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
  std::string dir = std::string(mkdtemp(pattern)) + "/";
  DataDir() = dir;
  TempDir() = dir;
  SetSettingsPath();
  EnsureSystemMailbox(dir, Text(kTextIn), kEntrySystem);
  mkdir((dir + "attach").c_str(), 0755);
  SetSettingText(kSettingPopAccount, ("alice@127.0.0.1:" + std::to_string(server.port())).c_str());
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);  // leave the mail on the server for the second client
  SetSettingNumber(kSettingAutoReceive, 1);
  SetSettingText(kSettingAutoReceiveDirectory, (dir + "attach/").c_str());
  SetSettingNumber(kSwitchAlert, 0);  // no alert
  PopPassword() = "secret";

  auto start = std::chrono::steady_clock::now();
  CheckMail();
  double ours = Seconds(start);
  Toc* in = SystemMailbox(kMailboxIn);
  size_t stored = in ? in->summaries.size() : 0;

  std::string config = dir + "mpoprc";
  std::ofstream(config) << "account default\nhost 127.0.0.1\nport " << server.port()
                        << "\nauth user\nuser alice\npassword secret\ntls off\nkeep on\nonly_new off\n"
                           "delivery mbox " << dir << "mpop.mbox\nuidls_file " << dir << "uidls\n";
  chmod(config.c_str(), 0600);
  start = std::chrono::steady_clock::now();
  std::string output;
  int status = RunProgram({"mpop", "-q", "-C", config}, &output);
  double mpop = Seconds(start);

  printf("messages %d, %.1f MB\n", count, bytes / 1e6);
  printf("program: %.2f s (%zu summaries, %.1f MB/s)\n", ours, stored, bytes / 1e6 / ours);
  printf("mpop:    %.2f s (exit %d, %.1f MB/s)%s%s\n", mpop, status, bytes / 1e6 / mpop, output.empty() ? "" : "\n",
         output.c_str());
  DestroyAllTocs();
  RunProgram({"rm", "-rf", dir});
  return 0;
}
