#pragma once
// A small IMAP server on 127.0.0.1 that keeps folders of messages in memory
// and answers what a client asks as a real one would (not a fixed script),
// for tests of how the program as a whole keeps an account in step: which
// commands the mirror sends does not matter to it, what it holds does.
// IDLE is real: mail delivered during it is announced with EXISTS.
//
// It greets with PREAUTH (no password crosses) and offers IDLE, UIDPLUS and
// SPECIAL-USE; INBOX and "Sent" (\Sent) exist from the start.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "net/imap_account.h"
#include "net/imap_folders.h"
#include "tests/net/script_server.h"

class ImapFakeServer {
 public:
  struct Message {
    uint32_t uid = 0;
    std::string flags;  // "\\Seen" ...
    std::string text;   // CR LF lines
  };
  struct Options {
    bool idle = true;
    bool gmail = false;  // X-GM-EXT-1
    int connections = 1;  // served one after the other
    int port = 0;         // 0: any free one
  };
  ImapFakeServer() : ImapFakeServer(Options{}) {}
  explicit ImapFakeServer(Options options);
  ~ImapFakeServer();
  int port() const { return server_->port(); }
  // An account "Work" of me@example.org on the server at `port`, in clear
  // (the greeting's PREAUTH sends no password), not stored yet.
  static ImapAccount AccountOn(int port);

  // Puts a message into `folder`; a client in IDLE on it hears of it.
  void Deliver(const std::string& folder, const std::string& text);
  // Ends the current conversation with a BYE at the next chance (in IDLE at once).
  void SayBye();
  std::vector<Message> Messages(const std::string& folder);
  // How many connections came, how many IDLE commands.
  int Connections() const { return connections_; }
  int Idles() const { return idles_; }
  // Waits up to `ms` for the client to be in IDLE (true when it is).
  bool WaitForIdle(int ms);
  // Every command line the clients sent, without their tags.
  std::vector<std::string> Commands();

 private:
  void Converse(Peer& peer);
  std::string Handle(Peer& peer, const std::string& tag, const std::string& verb, std::string rest);
  std::string Fetch(const std::string& tag, const std::string& rest);
  bool Idle(Peer& peer, const std::string& tag);
  void Close();

  Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Message>> folders_;
  std::map<std::string, uint32_t> uidNext_;
  std::string selected_;
  size_t announced_ = 0;  // the EXISTS count the client knows of the selected folder
  bool bye_ = false;
  bool idling_ = false;
  std::atomic<int> connections_{0};
  std::atomic<int> idles_{0};
  std::vector<std::string> commands_;
  std::unique_ptr<ScriptServer> server_;
};

// The account's mirrored Inbox, nullopt before its first folder list.
std::optional<MirroredMailbox> MirroredInbox(const ImapAccount& account);
