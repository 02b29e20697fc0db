#pragma once
// A TCP connection that a session can turn into a TLS one (OpenSSL): STLS
// and STARTTLS after the server offered them, or implicit TLS right after
// the connect. Before StartTls it is a plain TcpConnection.
//
// The server's certificate is checked against the system's CA store as
// OpenSSL finds it (so SSL_CERT_FILE and SSL_CERT_DIR count) and against
// the host the connection was opened to: a name against its DNS names, an
// address against its IP addresses. TLS 1.2 is the floor. A certificate
// that does not verify is refused unless the user trusts it, by its SHA-256
// fingerprint, for that host and port; a different certificate later asks
// again. A failed handshake ends the conversation: nothing ever falls back
// to plain text on that connection.
#include <openssl/ssl.h>

#include <functional>

#include "net/tcp_connection.h"

class TlsConnection : public TcpConnection {
 public:
  TlsConnection(char* buffer, int size, bool ownsBuffer) : TcpConnection(buffer, size, ownsBuffer) {}
  ~TlsConnection() override;

  int Open(const char* host, const char* service, int defaultPort, bool quiet) override;
  int Close() override;
  int StartTls() override;
  bool Secured() const override { return ssl_ != nullptr; }
  bool InputWaiting() override;

 protected:
  int SendSome(const char* bytes, int n, int message) override;
  int ReceiveSome(char* bytes, int n) override;

 private:
  // The handshake on the connected socket: 1, or the failure told (-1) or
  // kNetCancelled; the TLS state is freed on failure.
  int Handshake(SSL* ssl);
  // The certificate check after the handshake: 1 when the certificate
  // verified or the user trusts it, -1 after telling the user.
  int AcceptCertificate(SSL* ssl);
  // Runs an SSL read or write (`call`) until it moves bytes, waiting as it
  // asks: the bytes moved, 0 when the server closed the stream, or the
  // failure told with `message`.
  int Transfer(const std::function<int()>& call, int message);
  // Ends the conversation after a failure: the socket closed, nothing more sent.
  int Fail(int result);
  void FreeTls();
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};
