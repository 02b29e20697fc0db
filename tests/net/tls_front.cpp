#include "tests/net/tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

TlsFront::TlsFront(const std::string& certFile, const std::string& keyFile, int targetPort)
    : targetPort_(targetPort) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  context_ = context;
  if (!context || SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    return;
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

TlsFront::~TlsFront() {
  if (stop_[1] >= 0 && write(stop_[1], "x", 1) != 1) {
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, stop_[0], stop_[1]})
    if (fd >= 0) close(fd);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void TlsFront::Run() {
  for (;;) {
    pollfd waits[2] = {{listenFd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) return;
    if (waits[1].revents) return;
    int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Serve(client);
    close(client);
  }
}

void TlsFront::Serve(int client) {
  SSL* tls = SSL_new(static_cast<SSL_CTX*>(context_));
  int target = -1;
  if (tls && SSL_set_fd(tls, client) == 1 && SSL_accept(tls) == 1) target = ConnectLoopback(targetPort_);
  char buffer[4096];
  while (target >= 0) {
    pollfd waits[3] = {{client, POLLIN, 0}, {target, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // Bytes OpenSSL has decrypted already are not seen by poll.
    if (SSL_pending(tls) == 0 && poll(waits, 3, -1) < 0) break;
    if (waits[2].revents) break;
    if (SSL_pending(tls) > 0 || waits[0].revents) {
      int n = SSL_read(tls, buffer, sizeof buffer);
      if (n <= 0 || write(target, buffer, static_cast<size_t>(n)) != n) break;
    }
    if (waits[1].revents) {
      ssize_t n = read(target, buffer, sizeof buffer);
      if (n <= 0 || SSL_write(tls, buffer, static_cast<int>(n)) != n) break;
    }
  }
  if (tls) {
    SSL_shutdown(tls);
    SSL_free(tls);
  }
  if (target >= 0) close(target);
}
