#include "tests/net/tap_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

TapRelay::TapRelay(const std::string& address, int port, const std::string& withheldKeyword)
    : address_(address),
      withheld_(withheldKeyword),
      targetPort_(port),
      acceptor_([this](int client, int stopFd) { Pump(client, stopFd); }) {}

std::string TapRelay::FromClient() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fromClient_;
}

std::string TapRelay::FromServer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fromServer_;
}

std::string TapRelay::PassedOn(std::string& pending, const char* data, size_t n) const {
  if (withheld_.empty()) return std::string(data, n);
  pending.append(data, n);
  std::string out;
  size_t start = 0;
  for (size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = pending.substr(start, lf + 1 - start);
    std::string word = line.size() > 4 ? line.substr(4, line.find_first_of(" \r\n", 4) - 4) : "";
    bool withheld = line.size() > 4 && line[3] == '-' && strcasecmp(word.c_str(), withheld_.c_str()) == 0;
    if (!withheld) out += line;
  }
  pending.erase(0, start);
  return out;
}

void TapRelay::Pump(int client, int stopFd) {
  int server = ConnectTo(address_, targetPort_);
  if (server < 0) return;
  char chunk[16384];
  std::string pending;
  for (bool open = true; open;) {
    pollfd waits[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(waits, 3, -1) < 0 || waits[2].revents) break;
    for (int side = 0; side < 2 && open; ++side) {
      if (!waits[side].revents) continue;
      int from = side == 0 ? client : server, to = side == 0 ? server : client;
      ssize_t n = read(from, chunk, sizeof chunk);
      if (n <= 0) {
        open = false;
        break;
      }
      std::string bytes = side == 0 ? std::string(chunk, static_cast<size_t>(n))
                                    : PassedOn(pending, chunk, static_cast<size_t>(n));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        (side == 0 ? fromClient_ : fromServer_) += bytes;
      }
      if (write(to, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) open = false;
    }
  }
  close(server);
}
