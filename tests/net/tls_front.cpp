#include "tests/net/tls_front.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

namespace {

std::shared_ptr<void> ServerContext(const std::string& certFile, const std::string& keyFile) {
  std::shared_ptr<void> context(SSL_CTX_new(TLS_server_method()),
                                [](void* owned) { SSL_CTX_free(static_cast<SSL_CTX*>(owned)); });
  SSL_CTX* ssl = static_cast<SSL_CTX*>(context.get());
  if (ssl && SSL_CTX_use_certificate_chain_file(ssl, certFile.c_str()) == 1 &&
      SSL_CTX_use_PrivateKey_file(ssl, keyFile.c_str(), SSL_FILETYPE_PEM) == 1)
    return context;
  return nullptr;
}

}  // namespace

TlsFront::TlsFront(const std::string& certFile, const std::string& keyFile, int targetPort)
    : targetPort_(targetPort),
      context_(ServerContext(certFile, keyFile)),
      acceptor_([this](int client, int stopFd) { Serve(client, stopFd); }) {}

void TlsFront::Serve(int client, int stopFd) {
  if (!context_) return;
  SSL* tls = SSL_new(static_cast<SSL_CTX*>(context_.get()));
  int target = -1;
  if (tls && SSL_set_fd(tls, client) == 1 && SSL_accept(tls) == 1) target = ConnectTo("127.0.0.1", targetPort_);
  char buffer[4096];
  while (target >= 0) {
    pollfd waits[3] = {{client, POLLIN, 0}, {target, POLLIN, 0}, {stopFd, POLLIN, 0}};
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
