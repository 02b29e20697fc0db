/*
 * Plays the server's side of a line-based protocol on a loopback port, so that tests can script a
 * conversation and read afterwards what the client sent. A ScriptServer listens before its
 * constructor returns and then serves its connections one after another on a thread, handing each
 * to the conversation function as a Peer. The Peer keeps received bytes in one buffer and notes
 * the lines it reads; Run collects these when the conversation ends. Asking for the lines joins
 * the thread, so the client has to be finished by then.
 */
#include "tests/net/script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// A socket may take only part of the bytes, so the rest is sent in further rounds. MSG_NOSIGNAL
// turns a client that has gone into a false result instead of a SIGPIPE that would end the test
// program.
bool Peer::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// If "STAT\r\nQUIT\r\n" arrives in one piece, the first call returns "STAT" and leaves "QUIT\r\n"
// in pending_ for the next. An unfinished line at the end of the connection is not reported.
bool Peer::ReadLine(std::string& line) {
  for (;;) {
    size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      line = pending_.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending_.erase(0, lf + 1);
      lines.push_back(line);
      return true;
    }
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
  }
}

bool Peer::ReadBytes(size_t size, std::string& bytes) {
  // Bytes already read beyond the last line count first, so this can follow ReadLine without
  // losing data.
  while (pending_.size() < size) {
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
  }
  bytes = pending_.substr(0, size);
  pending_.erase(0, size);
  return true;
}

bool Peer::ReadData(std::string& data) {
  data.clear();
  std::string line;
  while (ReadLine(line)) {
    lines.pop_back();  // the data is returned whole, not as command lines
    if (line == ".") return true;
    // Undoes the sender's dot-stuffing: "..x" becomes ".x", while a lone "." has already ended the
    // data above.
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    data += line + "\r\n";
  }
  return false;
}

void Peer::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

ScriptServer::ScriptServer(std::function<void(Peer&, int)> conversation, int connections, bool ipv6)
    : conversation_(std::move(conversation)) {
  if (ipv6) {
    listenFd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    listen(listenFd_, 8);
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    // Binding to port 0 let the system choose; getsockname above fetched the number it picked.
    port_ = ntohs(address.sin6_port);
  } else {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    listen(listenFd_, 8);
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  thread_ = std::thread([this, connections] { Run(connections); });
}

ScriptServer::ScriptServer(std::function<void(Peer&, int)> conversation, const std::string& ipv4, int port,
                           int connections)
    : conversation_(std::move(conversation)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool loopback = inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) == 1 &&
                  (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  // On failure port_ is not set and no thread starts; the destructor still closes the socket.
  if (!loopback || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 8) != 0)
    return;
  port_ = port;
  thread_ = std::thread([this, connections] { Run(connections); });
}

std::string SpareLoopbackAddress() {
  unsigned pid = static_cast<unsigned>(getpid());
  return "127." + std::to_string(1 + pid / 62500 % 254) + "." + std::to_string(pid / 250 % 250) + "." +
         std::to_string(2 + pid % 250);
}

void ScriptServer::Run(int connections) {
  for (int i = 0; i < connections; ++i) {
    // Give up when no client comes, so a failing test cannot hang.
    pollfd entry{listenFd_, POLLIN, 0};
    if (poll(&entry, 1, 20000) <= 0) break;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    // A client that falls silent makes recv fail after 20 seconds, which ends the conversation's
    // reads.
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Peer peer(fd);
    conversation_(peer, i);
    peer.Close();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(peer.lines);
  }
}

ScriptServer::~ScriptServer() {
  // Joined before the socket is closed, because the thread may still be polling it.
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
}

std::vector<std::vector<std::string>> ScriptServer::PerConnection() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> ScriptServer::Lines() {
  std::vector<std::string> all;
  for (auto& connection : PerConnection()) all.insert(all.end(), connection.begin(), connection.end());
  return all;
}

// The socket is bound but does not listen, and is closed again, so a connection to the returned
// port finds no server from here.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}
