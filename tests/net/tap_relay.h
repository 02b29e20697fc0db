#pragma once
// A relay on 127.0.0.1 between the client under test and a real server that
// keeps every byte crossing in either direction, so that a test can show
// what went over the wire in clear (or that nothing did).
#include <mutex>
#include <string>

#include "tests/net/loopback_acceptor.h"

class TapRelay {
 public:
  // Relays connections, one after the other, to `address`:`port`. With
  // `withheldKeyword` (plain-text SMTP only) the server's lines are passed
  // on whole, and an EHLO continuation line that announces that keyword
  // ("250-8BITMIME") is left out: the client meets a server without it.
  TapRelay(const std::string& address, int port, const std::string& withheldKeyword = "");
  TapRelay(const TapRelay&) = delete;
  TapRelay& operator=(const TapRelay&) = delete;
  int port() const { return acceptor_.port(); }
  // All bytes so far from the client, and from the server.
  std::string FromClient();
  std::string FromServer();

 private:
  void Pump(int client, int stopFd);
  // Server bytes to pass on: whole lines, less the withheld one.
  std::string PassedOn(std::string& pending, const char* data, size_t n) const;
  std::string address_;
  std::string withheld_;
  int targetPort_;
  std::mutex mutex_;
  std::string fromClient_, fromServer_;
  // Last: its thread ends before the members it uses go.
  LoopbackAcceptor acceptor_;
};
