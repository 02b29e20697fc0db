#pragma once
// A Connection over a TCP socket (IPv4 or IPv6), non-blocking underneath:
// every wait goes through net_wait, so the program stays alive meanwhile.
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

  int Socket() const { return socket_; }

 protected:
  // The stream underneath: a TLS connection would override these two and
  // add its handshake after the TCP connect in Open.
  // Bytes sent, or the error result (reported with `message`).
  virtual int SendSome(const char* bytes, int n, int message);
  // Bytes received (0 when the peer closed), or the error result.
  virtual int ReceiveSome(char* bytes, int n);

 private:
  int SendAll(const char* bytes, int n);
  int socket_ = -1;
};
