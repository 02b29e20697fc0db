#pragma once
// TLS in front of a scripted server: a listener on 127.0.0.1 that takes the
// client's TLS connection (with a certificate of TestCertificates) and
// passes the plain bytes on to a server on another loopback port, so that a
// ScriptServer conversation sees, line by line, what the client sent over
// TLS. Connections are served one after the other until it is destroyed.
#include <string>
#include <thread>

class TlsFront {
 public:
  TlsFront(const std::string& certFile, const std::string& keyFile, int targetPort);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;
  // The port clients connect to with TLS from the first byte; 0 when the
  // listener or the certificate could not be set up.
  int port() const { return port_; }

 private:
  void Run();
  void Serve(int client);
  int targetPort_;
  int listenFd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  void* context_ = nullptr;  // the SSL_CTX
  std::thread thread_;
};
