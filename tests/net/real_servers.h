#pragma once
// Real mail servers for integration tests, started on a free loopback port
// with a configuration written into a temporary directory, and stopped again.
#include <sys/types.h>

#include <string>
#include <vector>

// Dovecot serving POP3 for the user "alice" (password "secret").
class DovecotServer {
 public:
  static bool Available();
  // Starts with the messages (raw bytes) in alice's Maildir. False on failure.
  bool Start(const std::vector<std::string>& messages);
  void Stop();
  ~DovecotServer() { Stop(); }
  int port() const { return port_; }
  // Messages still in the Maildir.
  int MessagesLeft() const;
  std::string dir;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  std::string config_;
};

// OpenSMTPD accepting mail for anyone into one Maildir, with a control
// socket and spool of its own (under `dir`), so that it runs beside any
// other OpenSMTPD on the machine.
class SmtpdServer {
 public:
  static bool Available();
  bool Start();
  void Stop();
  ~SmtpdServer() { Stop(); }
  int port() const { return port_; }
  // The delivered messages, oldest first, as stored.
  std::vector<std::string> Delivered() const;
  std::string maildir;
  std::string dir;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

// Runs a program and waits; its exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::string& input = "");
// True once something accepts connections on 127.0.0.1:port (within ~15 s).
bool WaitForPort(int port);
