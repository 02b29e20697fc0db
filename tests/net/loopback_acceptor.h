#pragma once
// The listening half of the tests' relays: a listener on 127.0.0.1 on a free
// port whose thread hands each connection, one after the other, to the
// relay's serve function until the acceptor is destroyed.
#include <functional>
#include <string>
#include <thread>

class LoopbackAcceptor {
 public:
  // `serve` gets the accepted socket (closed after it returns) and a
  // descriptor that becomes readable when the acceptor is being destroyed,
  // for serve to poll beside its sockets.
  explicit LoopbackAcceptor(std::function<void(int client, int stopFd)> serve);
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;
  // 0 when the listener could not be set up.
  int port() const { return port_; }

 private:
  void Run();
  std::function<void(int, int)> serve_;
  int listenFd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

// A TCP connection to `ipv4`:`port`; -1 when it could not be made.
int ConnectTo(const std::string& ipv4, int port);
