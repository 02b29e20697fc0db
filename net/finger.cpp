/*
 * Sends one Finger request and collects the reply line by line. The query is split at its first
 * "@" into user and host, a connection is claimed and opened, and the reply goes into the caller's
 * LookupText until reading stops. Once the connection is open, each way out closes it first.
 */
#include "net/finger.h"

#include "app/settings.h"
#include "net/connection.h"
#include "resources/string_ids.h"

namespace {

constexpr int kFingerPort = 79;
constexpr int kLineMax = 512;
// Seconds the close may wait for what is still unsent.
constexpr int kLingerSeconds = 10;

}  // namespace

int FingerLookup(const std::string& serverField, const std::string& query, LookupText& answer) {
  answer.Reset();
  if (NetworkInUse()) return -1;
  size_t at = query.find('@');
  std::string user = at == std::string::npos ? query : query.substr(0, at);
  std::string host = at == std::string::npos ? serverField : query.substr(at + 1);

  ConnectionClaim connection;
  if (!connection.Acquire()) return -1;
  int result = connection->Open(host.c_str(), LoadText(kTextFingerService), kFingerPort, true);
  if (result < 0) return result;
  connection->SetLinger(kLingerSeconds);
  std::string request = user + "\r\n";
  result = connection->WriteNow(request.c_str(), static_cast<int>(request.size()));
  if (result < 0) {
    connection->Close();
    return result;
  }
  // The answer ends where the server closes the connection.
  char line[kLineMax + 2];
  int n;
  while ((n = connection->ReadLine(line, kLineMax, true)) > 0) {
    if (!answer.Append(line, static_cast<size_t>(n))) {
      connection->Close();
      answer.Release();
      return -1;
    }
  }
  connection->Close();
  // The server's close is the normal end and counts as success; otherwise the last read's result,
  // zero or negative, is passed on.
  return connection->Ended() == kNetPeerClosed ? 1 : n;
}
