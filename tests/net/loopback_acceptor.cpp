/*
 * Accepts loopback connections on a thread of its own and serves them one at a time. The
 * destructor wakes that thread through a pipe, which Run and the serve function both poll.
 */
#include "tests/net/loopback_acceptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackAcceptor::LoopbackAcceptor(std::function<void(int, int)> serve) : serve_(std::move(serve)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  // No port was set before bind, so the system picks one and getsockname reads it back. Any
  // failure leaves port_ at 0 and no thread started.
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(listenFd_, 4) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      pipe(stop_) != 0)
    return;
  port_ = ntohs(local.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  if (stop_[1] >= 0 && write(stop_[1], "x", 1) != 1) {
  }
  // Joining comes before closing, since the thread still uses these descriptors.
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, stop_[0], stop_[1]})
    if (fd >= 0) close(fd);
}

void LoopbackAcceptor::Run() {
  for (;;) {
    pollfd waits[2] = {{listenFd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) return;
    // The stop byte is left unread, so it still shows here after serve_ has seen it.
    if (waits[1].revents) return;
    int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    serve_(client, stop_[0]);
    close(client);
  }
}

int ConnectTo(const std::string& ipv4, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && inet_pton(AF_INET, ipv4.c_str(), &target.sin_addr) == 1 &&
      connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
    return fd;
  if (fd >= 0) close(fd);
  return -1;
}
