// Sending 1,000 queued messages to a local OpenSMTPD: the program's SMTP
// client (one connection, renewed when the server's limit of 100 messages is
// reached), msmtp (one process per message, as it is used) and a minimal
// client that writes each message whole over one connection per 100
// messages, timed side by side.
//
// Its OpenSMTPD has a control socket and spool of its own (SmtpdServer), so
// another OpenSMTPD running on the machine does not disturb it.
//
// Usage: net_smtp_bench [message count]   (needs root, smtpd and msmtp)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/files.h"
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
  if (!SmtpdServer::Available() || access("/usr/bin/msmtp", X_OK) != 0) {
    fprintf(stderr, "needs root, smtpd and msmtp\n");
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

  auto start = std::chrono::steady_clock::now();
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
  double oursTime = Seconds(start);

  std::string config = dir + "msmtprc";
  std::ofstream(config) << "account default\nhost 127.0.0.1\nport " << server.port()
                        << "\nfrom jo@mailhost\nauth off\ntls off\n";
  chmod(config.c_str(), 0600);
  start = std::chrono::steady_clock::now();
  int msmtp = 0;
  for (int i = 0; i < count; ++i) {
    std::string message =
        "From: jo@mailhost\r\nTo: ann@example.org\r\nSubject: " + std::to_string(i) + "\r\n\r\n" + Body(i);
    if (RunProgram({"msmtp", "-C", config, "ann@example.org"}, nullptr, message) == 0) ++msmtp;
  }
  double msmtpTime = Seconds(start);

  start = std::chrono::steady_clock::now();
  int minimal = MinimalClient(server.port(), count);
  double minimalTime = Seconds(start);

  printf("messages %d\n", count);
  printf("program:        %.2f s (%d sent, %.0f messages/s)\n", oursTime, ours, ours / oursTime);
  printf("msmtp:          %.2f s (%d sent, %.0f messages/s)\n", msmtpTime, msmtp, msmtp / msmtpTime);
  printf("minimal client: %.2f s (%d sent, %.0f messages/s)\n", minimalTime, minimal, minimal / minimalTime);
  RunProgram({"rm", "-rf", dir});
  return 0;
}
