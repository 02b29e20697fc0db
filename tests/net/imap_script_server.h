#pragma once
// A scripted IMAP server on 127.0.0.1 for protocol tests: each connection
// follows a script of the exact commands the client must send (tag
// included) and the lines the server answers with. The literals of a
// command are read as IMAP has them: after "{n}" the server sends a
// continuation and takes n bytes, after "{n+}" (LITERAL+) it takes them at
// once; the command a step expects is the whole text with its literals, as
// "a3 APPEND Sent {5}\r\nhello". What the client did other than scripted is
// a fault the test can check; on the first one the server hangs up, so the
// client under test sees it too.
//
//   ImapScriptServer server(ImapScript()
//       .Send({"* OK [CAPABILITY IMAP4rev1 IDLE] ready"})
//       .Expect("a1 LOGIN jo secret", {"a1 OK done"})
//       .Expect("a2 IDLE", {"+ idling"})
//       .Wait(100).Send({"* 3 EXISTS"})
//       .Expect("DONE", {"a2 OK IDLE done"}));
//   ... connect to server.port() ...
//   EXPECT_EQ(server.Faults(), std::vector<std::string>{});
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/net/script_server.h"

class ImapScript {
 public:
  // Sends the lines, each followed by CR LF. A line may hold a literal:
  // "* 1 FETCH (BODY[] {5}\r\nhello)".
  ImapScript &Send(std::vector<std::string> lines);
  // Sends the bytes as they are (no line end added): a response cut short.
  ImapScript &SendRaw(std::string bytes);
  // Reads the client's next command, which must be `command` exactly, then
  // sends `answers` as Send does.
  ImapScript &Expect(std::string command, std::vector<std::string> answers = {});
  // The same for a command that begins with `start` (a date or a generated
  // name in it the test cannot know).
  ImapScript &ExpectStart(std::string start, std::vector<std::string> answers = {});
  // Waits before the next step.
  ImapScript &Wait(int milliseconds);
  // Answers nothing more and keeps the connection open until the client
  // closes it (or 20 seconds pass): a server that stalls.
  ImapScript &Stall();
  // Reads what the client still sends until it closes the connection; those
  // commands are recorded, not faults. Without it the server hangs up at the
  // end of its script.
  ImapScript &AwaitClose();
  // The continuation sent for a synchronizing literal ("+ OK" unless set);
  // a tagged line here ("$tag NO [TOOBIG] too big") refuses the literal, and
  // "$tag" stands for the command's tag.
  ImapScript &LiteralAnswer(std::string line);

 private:
  friend class ImapScriptServer;
  struct Step {
    enum class Kind { Send, Expect, ExpectStart, Wait, Stall, AwaitClose } kind;
    std::string text;                  // Expect/ExpectStart: the command; SendRaw: the bytes
    std::vector<std::string> answers;  // the lines to send
    int milliseconds = 0;
  };
  std::vector<Step> steps_;
  std::string literalAnswer_ = "+ OK";
};

class ImapScriptServer {
 public:
  // Serves one connection with `script`.
  explicit ImapScriptServer(ImapScript script);
  // Serves one connection per script, one after the other.
  explicit ImapScriptServer(std::vector<ImapScript> scripts);
  ~ImapScriptServer();  // waits for the conversations to end
  ImapScriptServer(const ImapScriptServer &) = delete;
  ImapScriptServer &operator=(const ImapScriptServer &) = delete;

  int port() const;
  // Waits for the conversations to end; then what went other than scripted,
  // one text each ("connection 1, step 3: expected ..., got ..."); empty
  // when every connection followed its script to the end.
  std::vector<std::string> Faults();
  // Waits likewise; the commands each connection received, literals in them.
  std::vector<std::vector<std::string>> Commands();

 private:
  void Serve(Peer &peer, int index);
  // The client's next command with its literals; false when it closed first.
  bool ReadCommand(Peer &peer, const ImapScript &script, std::string &command);

  std::vector<ImapScript> scripts_;
  std::mutex mutex_;
  std::vector<std::string> faults_;
  std::vector<std::vector<std::string>> commands_;
  int served_ = 0;
  std::unique_ptr<ScriptServer> server_;  // last: its thread uses the members above
};
