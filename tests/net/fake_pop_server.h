#pragma once
// A POP3 server with a mailbox of messages, speaking over a ScriptServer.
// It answers USER, PASS, STAT, LIST (of one message or all), UIDL, RETR, TOP,
// DELE, LAST and QUIT and records what it was sent; a test may change any
// reply.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/net/script_server.h"

struct FakePop {
  std::vector<std::string> messages;  // each with CR LF line ends
  std::string password = "secret";
  std::string greeting = "+OK ready\r\n";
  int last = -1;                      // -1: LAST is not offered
  std::vector<std::string> uids;      // the UIDL listing, by message; empty: UIDL is not offered
  std::set<int> deleted;              // deleted at QUIT
  // The size LIST reports; -1 means the true one.
  std::vector<long> listedSizes;
  // Before the normal answer: return true when the reply was sent here.
  std::function<bool(Peer&, const std::string& line)> intercept;

  // The conversation for one connection.
  void Serve(Peer& peer);
  static std::string Stuffed(const std::string& message);
  // The size LIST gives message `number`.
  long ListedSize(int number) const;
};

// A message of `bodyLines` lines after a header with the given subject and
// an optional "Status:" line.
std::string MakeMessage(const std::string& subject, int bodyLines = 3, const std::string& status = "");

// The ids in the id file of the POP account set now, one per line after the
// header; "-" when there is no file.
std::string StoredPopUids();
