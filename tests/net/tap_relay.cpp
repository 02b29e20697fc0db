#include "tests/net/tap_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

TapRelay::TapRelay(const std::string& address, int port, const std::string& withheldKeyword)
    : address_(address), withheld_(withheldKeyword), targetPort_(port) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(listenFd_, 4) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      pipe(stop_) != 0)
    return;
  port_ = ntohs(local.sin_port);
  thread_ = std::thread([this] { Run(); });
}

TapRelay::~TapRelay() {
  if (stop_[1] >= 0 && write(stop_[1], "x", 1) != 1) {
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, stop_[0], stop_[1]})
    if (fd >= 0) close(fd);
}

std::string TapRelay::FromClient() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fromClient_;
}

std::string TapRelay::FromServer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fromServer_;
}

void TapRelay::Run() {
  for (;;) {
    pollfd waits[2] = {{listenFd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) return;
    if (waits[1].revents) return;
    int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Pump(client);
    close(client);
  }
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

void TapRelay::Pump(int client) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(targetPort_));
  inet_pton(AF_INET, address_.c_str(), &target.sin_addr);
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    if (server >= 0) close(server);
    return;
  }
  char chunk[16384];
  std::string pending;
  for (bool open = true; open;) {
    pollfd waits[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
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
