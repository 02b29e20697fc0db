#pragma once
// A Connection over a TCP socket (IPv4 or IPv6), non-blocking underneath:
// every wait goes through net_wait, so the program stays alive meanwhile.
#include <new>

#include "net/connection.h"

class TcpConnection : public Connection {
 public:
  TcpConnection(char* buffer, int size, bool ownsBuffer) : Connection(buffer, size, ownsBuffer) {}
  ~TcpConnection() override;

  int Open(const char* host, const char* service, int defaultPort, bool quiet) override;
  int Close() override;
  int WriteNow(const char* text, int length, const char* logText = nullptr) override;
  void SetLinger(int seconds) override;
  int Fill() override;
  int SendBuffer() override;
  bool InputWaiting() override;

  int Socket() const { return socket_; }
  // A wait's end (net_wait) turned into the socket error it stands for.
  static int WaitError(int wait, int timeoutCode);

 protected:
  // The stream underneath: a TLS connection overrides these two and adds
  // its handshake on the connected socket.
  // Bytes sent, or the error result (reported with `message`).
  virtual int SendSome(const char* bytes, int n, int message);
  // Bytes received (0 when the peer closed), or the error result.
  virtual int ReceiveSome(char* bytes, int n);

 private:
  int SendAll(const char* bytes, int n);
  int socket_ = -1;
};

// The buffer a connection made for a session gets: a fetch reads megabytes
// through it, and each fill is a receive (and often a wait) of its own.
constexpr int kConnectionBufferSize = 64 * 1024;

// A new connection of type `T` with a buffer of its own; null when it
// cannot be made.
template <class T>
std::unique_ptr<Connection> MakeConnectionWithBuffer() {
  char* buffer = new (std::nothrow) char[kConnectionBufferSize];
  if (!buffer) return nullptr;
  std::unique_ptr<Connection> connection(new (std::nothrow) T(buffer, kConnectionBufferSize, true));
  if (!connection) delete[] buffer;
  return connection;
}
