#include "net/tls_connection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "app/alerts.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/certificate_check.h"
#include "net/net_errors.h"
#include "net/net_wait.h"
#include "net/server_security.h"
#include "resources/string_ids.h"

namespace {

// The reason OpenSSL gave for the last failure, for the alert.
std::string OpenSslReason() {
  unsigned long code = ERR_peek_last_error();
  std::string reason = code ? ERR_reason_error_string(code) ? ERR_reason_error_string(code) : "" : "";
  ERR_clear_error();
  return reason.empty() ? Text(kTextTlsPeerClosed) : reason;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// What an SSL call's failure asks for: the poll events to wait for, or 0
// when it is a failure.
short WantedEvents(SSL* ssl, int result) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ: return POLLIN;
    case SSL_ERROR_WANT_WRITE: return POLLOUT;
    default: return 0;
  }
}

}  // namespace

TlsConnection::~TlsConnection() { FreeTls(); }

void TlsConnection::FreeTls() {
  if (ssl_) SSL_free(ssl_);
  if (context_) SSL_CTX_free(context_);
  ssl_ = nullptr;
  context_ = nullptr;
}

int TlsConnection::Open(const char* host, const char* service, int defaultPort, bool quiet) {
  FreeTls();
  return TcpConnection::Open(host, service, defaultPort, quiet);
}

int TlsConnection::Close() {
  // No close_notify: the protocols end with their own QUIT, and waiting on
  // a server that has gone would only add a delay.
  FreeTls();
  return TcpConnection::Close();
}

int TlsConnection::Fail(int result) {
  FreeTls();
  TcpConnection::Close();
  ended_ = result == kNetCancelled ? kNetCancelled : -1;
  return ended_;
}

int TlsConnection::StartTls() {
  if (ssl_) return 1;
  if (Socket() < 0) return Fail(-1);
  // Whatever came in clear after the server's go-ahead is no answer of the
  // secured server (RFC 3207, 4.): it is dropped, never read as one.
  ResetBuffer();
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  auto failed = [&](const std::string& reason) {
    AlertOK(FormatText(kTextTlsHandshakeFailed, peerHost_.c_str(), reason.c_str()));
    if (ssl) SSL_free(ssl);
    if (context) SSL_CTX_free(context);
    return Fail(-1);
  };
  if (!context) return failed(OpenSslReason());
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // The protocols end with their own QUIT; a server that closes without
  // close_notify has not cut anything short.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_default_verify_paths(context);
  // Verified in AcceptCertificate, after the handshake and before any data,
  // so that a failure can name the problem and offer the fingerprint.
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  ssl = SSL_new(context);
  if (!ssl) return failed(OpenSslReason());
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  bool literal = IsAddressLiteral(peerHost_);
  int named = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, peerHost_.c_str())
                      : X509_VERIFY_PARAM_set1_host(param, peerHost_.c_str(), 0);
  if (named != 1 || (!literal && SSL_set_tlsext_host_name(ssl, peerHost_.c_str()) != 1) ||
      SSL_set_fd(ssl, Socket()) != 1)
    return failed(OpenSslReason());
  int shaken = Handshake(ssl);
  if (shaken < 0) {
    SSL_free(ssl);
    SSL_CTX_free(context);
    return Fail(shaken);
  }
  ssl_ = ssl;
  context_ = context;
  if (AcceptCertificate(ssl) < 0) return Fail(-1);
  LogWrite(kLogLogin, FormatString("TLS %s %s\r\n", SSL_get_version(ssl), SSL_get_cipher_name(ssl)).c_str());
  return 1;
}

int TlsConnection::Handshake(SSL* ssl) {
  NetDeadline deadline = NetTimerStart();
  for (;;) {
    ERR_clear_error();
    int result = SSL_connect(ssl);
    if (result == 1) return 1;
    short events = WantedEvents(ssl, result);
    if (events == 0) {
      AlertOK(FormatText(kTextTlsHandshakeFailed, peerHost_.c_str(), OpenSslReason().c_str()));
      return -1;
    }
    int wait = NetWaitFd(Socket(), events, deadline);
    if (wait != kWaitReady)
      return ReportNetError(FormatText(kTextTlsHandshakeFailed, peerHost_.c_str(), ""),
                            WaitError(wait, kWsaTimedOut));
  }
}

int TlsConnection::AcceptCertificate(SSL* ssl) {
  std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(ssl), X509_free);
  long verified = SSL_get_verify_result(ssl);
  if (certificate && verified == X509_V_OK) return 1;
  std::string problem = certificate ? CertificateProblem(verified) : Text(kTextCertificateMissing);
  std::string fingerprint = CertificateFingerprint(certificate.get());
  if (fingerprint.empty()) {
    AlertOK(FormatText(kTextTlsHandshakeFailed, peerHost_.c_str(), problem.c_str()));
    return -1;
  }
  std::string trusted = TrustedFingerprint(peerHost_, peerPort_);
  if (!trusted.empty() && trusted == fingerprint) return 1;
  std::string server = peerHost_ + ":" + std::to_string(peerPort_);
  // Cancel is the first button and the default: Return, a box closed any
  // other way, or dismissed by itself, trusts nothing.
  int choice = AlertSafeDefault(FormatText(kTextCertificateUntrusted, server.c_str(), problem.c_str(), fingerprint.c_str(),
                                server.c_str()),
                     LoadText(kTextCancel), LoadText(kTextTrust));
  if (choice != 2) return -1;
  if (!TrustFingerprint(peerHost_, peerPort_, fingerprint)) {
    AlertOK(FormatText(kTextCertificateNotTrusted, server.c_str(), problem.c_str(), fingerprint.c_str()));
    return -1;
  }
  return 1;
}

int TlsConnection::Transfer(const std::function<int()>& call, int message) {
  NetDeadline deadline = NetTransferLimit();
  for (;;) {
    ERR_clear_error();
    int done = call();
    if (done > 0) return done;
    if (SSL_get_error(ssl_, done) == SSL_ERROR_ZERO_RETURN) return 0;
    short events = WantedEvents(ssl_, done);
    if (events == 0) {
      AlertOK(FormatText(kTextErrorWithCause, Text(message).c_str(),
                         FormatText(kTextTlsFailed, OpenSslReason().c_str()).c_str(), kWsaReset));
      return -1;
    }
    int wait = NetWaitFd(Socket(), events, deadline);
    if (wait != kWaitReady) return ReportNetError(Text(message), WaitError(wait, kWsaTimedOut));
  }
}

int TlsConnection::SendSome(const char* bytes, int n, int message) {
  if (!ssl_) return TcpConnection::SendSome(bytes, n, message);
  int sent = Transfer([&] { return SSL_write(ssl_, bytes, n); }, message);
  // A server that closed its side mid-write is a write that failed.
  return sent == 0 ? ReportNetError(Text(message), kWsaReset) : sent;
}

int TlsConnection::ReceiveSome(char* bytes, int n) {
  if (!ssl_) return TcpConnection::ReceiveSome(bytes, n);
  return Transfer([&] { return SSL_read(ssl_, bytes, n); }, kTextNetReadError);
}

bool TlsConnection::InputWaiting() {
  if (!ssl_) return TcpConnection::InputWaiting();
  // Decrypted bytes OpenSSL holds never show on the socket.
  if (Connection::InputWaiting() || SSL_pending(ssl_) > 0) return true;
  if (!TcpConnection::InputWaiting()) return false;
  // What the socket holds may be records without data (a TLS 1.3 session
  // ticket): a read would then wait for data that is not coming. A peek on
  // the non-blocking socket takes such records and tells, without waiting.
  char byte;
  ERR_clear_error();
  int peeked = SSL_peek(ssl_, &byte, 1);
  if (peeked > 0) return true;
  int error = SSL_get_error(ssl_, peeked);
  ERR_clear_error();
  // Anything else (the peer closed, a failure) is news the next read tells.
  return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
}

std::unique_ptr<Connection> MakeSecurableConnection() { return MakeConnectionWithBuffer<TlsConnection>(); }
