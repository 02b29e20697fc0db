#pragma once
// A server on the loopback interface for protocol tests: it accepts one
// connection at a time and runs the test's conversation on its own thread, so
// the client under test runs on the test's thread as it does in the program.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The server's end of one connection.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  // Sends the bytes as they are. False when the client has gone.
  bool Send(const std::string& bytes);
  // The next line without its CR LF (or bare LF); false at the end of the
  // stream. Every line read is recorded for the test.
  bool ReadLine(std::string& line);
  // The next `size` bytes as they come, such as a literal that follows a
  // line (not recorded in `lines`). False when the stream ended first.
  bool ReadBytes(size_t size, std::string& bytes);
  // Everything up to the closing "." line of a DATA section, dot-stuffing
  // undone, lines joined with CR LF. False when the stream ended first.
  bool ReadData(std::string& data);
  void Close();
  int fd() const { return fd_; }

  std::vector<std::string> lines;  // what the client sent, line by line

 private:
  int fd_;
  std::string pending_;
};

class ScriptServer {
 public:
  // Listens on 127.0.0.1 (or ::1) on a free port and serves `connections`
  // connections one after the other with `conversation`.
  explicit ScriptServer(std::function<void(Peer&, int index)> conversation, int connections = 1,
                        bool ipv6 = false);
  // Listens on the loopback address `ipv4` (127.x.y.z) at `port`, such as a
  // service's own port; port() is 0 when that cannot be had.
  ScriptServer(std::function<void(Peer&, int index)> conversation, const std::string& ipv4, int port,
               int connections = 1);
  ~ScriptServer();  // waits for the conversations to end
  int port() const { return port_; }
  // Waits for the conversations; afterwards every line the clients sent.
  std::vector<std::string> Lines();
  // The lines of each connection in turn.
  std::vector<std::vector<std::string>> PerConnection();

 private:
  void Run(int connections);
  std::function<void(Peer&, int)> conversation_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> lines_;
};

// A free TCP port on 127.0.0.1 at the time of the call.
int FreeLoopbackPort();

// A loopback address other than 127.0.0.1 that no other process running
// tests at the same time is likely to pick (it follows the process id), for
// a server on a fixed port.
std::string SpareLoopbackAddress();
