#pragma once
// TLS in front of a scripted server: a listener on 127.0.0.1 that takes the
// client's TLS connection (with a certificate of TestCertificates) and
// passes the plain bytes on to a server on another loopback port, so that a
// ScriptServer conversation sees, line by line, what the client sent over
// TLS. Connections are served one after the other until it is destroyed.
#include <memory>
#include <string>

#include "tests/net/loopback_acceptor.h"

class TlsFront {
 public:
  TlsFront(const std::string& certFile, const std::string& keyFile, int targetPort);
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;
  // The port clients connect to with TLS from the first byte; 0 when the
  // listener or the certificate could not be set up.
  int port() const { return context_ ? acceptor_.port() : 0; }

 private:
  void Serve(int client, int stopFd);
  int targetPort_;
  std::shared_ptr<void> context_;  // the SSL_CTX; null when the certificate or key was not taken
  // Last: its thread ends before the members it uses go.
  LoopbackAcceptor acceptor_;
};
