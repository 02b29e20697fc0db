// Sending 1,000 queued messages to a local OpenSMTPD: the program's SMTP
// client (one connection, renewed when the server's limit of 100 messages is
// reached), Python's smtplib (Debian's python3, one connection per 100
// messages, its start-up included), msmtp (one process per message, as it is
// used) and a minimal client that writes each message whole over one
// connection per 100 messages, timed side by side: in every round each runs
// once, in turn, and the medians are reported.
//
// Its OpenSMTPD has a control socket and spool of its own (SmtpdServer), so
// another OpenSMTPD running on the machine does not disturb it.
//
// Usage: net_smtp_bench [message count [rounds]]   (needs root, smtpd, msmtp and python3)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "app/files.h"
#include "bench/bench_mailbox.h"
#include "app/settings.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "tests/net/real_servers.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Body(int i) {
  std::string body;
  for (int line = 0; line < 60; ++line)
    body += "Message " + std::to_string(i) + ", line " + std::to_string(line) + " of some ordinary text.\r\n";
  return body;
}

// Reads one whole reply (the last line has a blank after its code).
bool Reply(int fd, std::string& pending) {
  for (;;) {
    size_t lf;
    while ((lf = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, lf);
      pending.erase(0, lf + 1);
      if (line.size() >= 4 && line[3] == ' ') return line[0] == '2' || line[0] == '3';
    }
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending.append(chunk, static_cast<size_t>(n));
  }
}

bool Say(int fd, const std::string& text, std::string& pending) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()) && Reply(fd, pending);
}

// The same messages through Python's smtplib; the number it sent.
int PythonClient(int port, int count) {
  static const char kScript[] = R"(
import smtplib, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
sent = 0
for first in range(0, count, 100):
    with smtplib.SMTP("127.0.0.1", port) as client:
        for i in range(first, min(first + 100, count)):
            body = "".join("Message %d, line %d of some ordinary text.\r\n" % (i, line) for line in range(60))
            data = "From: jo@mailhost\r\nTo: ann@example.org\r\nSubject: %d\r\n\r\n%s" % (i, body)
            if not client.sendmail("jo@mailhost", ["ann@example.org"], data.encode()):
                sent += 1
print(sent)
)";
  std::string output;
  if (RunProgram({"/usr/bin/python3", "-c", kScript, std::to_string(port), std::to_string(count)}, &output) != 0)
    return 0;
  return atoi(output.c_str());
}

int MinimalClient(int port, int count) {
  int sent = 0;
  for (int first = 0; first < count; first += 100) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return sent;
    std::string pending;
    Reply(fd, pending);
    Say(fd, "HELO bench\r\n", pending);
    for (int i = first; i < first + 100 && i < count; ++i) {
      std::string data = "From: jo@mailhost\r\nTo: ann@example.org\r\nSubject: " + std::to_string(i) + "\r\n\r\n" +
                         Body(i) + ".\r\n";
      if (Say(fd, "MAIL FROM:<jo@mailhost>\r\n", pending) && Say(fd, "RCPT TO:<ann@example.org>\r\n", pending) &&
          Say(fd, "DATA\r\n", pending) && Say(fd, data, pending))
        ++sent;
    }
    Say(fd, "QUIT\r\n", pending);
    close(fd);
  }
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? atoi(argv[1]) : 1000;
  int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  if (!SmtpdServer::Available() || access("/usr/bin/msmtp", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0) {
    fprintf(stderr, "needs root, smtpd, msmtp and python3\n");
    return 2;
  }
  char pattern[] = "/tmp/vantor-bench-XXXXXX";
  std::string dir = std::string(mkdtemp(pattern)) + "/";
  DataDir() = dir;
  TempDir() = dir;
  SetSettingsPath();
  SetSettingText(kSettingPopAccount, "jo@mailhost");

  SmtpdServer server;
  if (!server.Start()) return 1;
  std::string config = dir + "msmtprc";
  std::ofstream(config) << "account default\nhost 127.0.0.1\nport " << server.port()
                        << "\nfrom jo@mailhost\nauth off\ntls off\n";
  chmod(config.c_str(), 0600);

  struct Sender {
    const char* name;
    std::function<int()> send;  // the number sent
    std::vector<double> seconds;
    int sent = 0;
  };
  std::vector<Sender> senders;
  senders.push_back({"program", [&] {
                       int ours = 0;
                       SmtpSession session;
                       if (session.Open("127.0.0.1:" + std::to_string(server.port())) == 1 && session.Hello() >= 0) {
                         for (int i = 0; i < count; ++i) {
                           SmtpMessage m;
                           m.to = "ann@example.org";
                           m.from = "Jo <jo@mailhost>";
                           m.subject = "Message " + std::to_string(i);
                           m.body = Body(i);
                           if (session.SendMessage(m) == 1) ++ours;
                         }
                       }
                       session.Close();
                       return ours;
                     }, {}, 0});
  senders.push_back({"python smtplib", [&] { return PythonClient(server.port(), count); }, {}, 0});
  senders.push_back({"msmtp", [&] {
                       int sent = 0;
                       for (int i = 0; i < count; ++i) {
                         std::string message = "From: jo@mailhost\r\nTo: ann@example.org\r\nSubject: " +
                                               std::to_string(i) + "\r\n\r\n" + Body(i);
                         if (RunProgram({"msmtp", "-C", config, "ann@example.org"}, nullptr, message) == 0) ++sent;
                       }
                       return sent;
                     }, {}, 0});
  senders.push_back({"minimal client", [&] { return MinimalClient(server.port(), count); }, {}, 0});

  for (int round = 0; round < rounds; ++round) {
    for (Sender& sender : senders) {
      auto start = std::chrono::steady_clock::now();
      int sent = sender.send();
      sender.seconds.push_back(Seconds(start));
      sender.sent = round == 0 ? sent : std::min(sender.sent, sent);
    }
  }

  printf("messages %d, medians of %d rounds, senders in turn\n", count, rounds);
  for (const Sender& sender : senders) {
    double seconds = Median(sender.seconds);
    printf("%-15s %.2f s (%d sent in the worst round, %.0f messages/s)\n", sender.name, seconds, sender.sent,
           count / seconds);
  }
  double program = Median(senders[0].seconds);
  for (size_t i = 1; i < senders.size(); ++i)
    printf("%s / program: %.2fx\n", senders[i].name, Median(senders[i].seconds) / program);
  RunProgram({"rm", "-rf", dir});
  return 0;
}
