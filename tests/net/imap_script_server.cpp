/*
 * Plays the server's side of IMAP conversations, written down beforehand as scripts, against a
 * client under test. ImapScript collects steps through chained calls, and ImapScriptServer hands
 * each connection's index to Serve, which runs the script at that index. Serve records the
 * commands it reads and ends the conversation at the first step that fails, leaving a fault
 * behind. Faults and Commands give the results once the conversations are over; mutex_ guards what
 * they share with Serve.
 */
#include "tests/net/imap_script_server.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace {

constexpr size_t kShownBytes = 300;

// Makes line ends visible, so that a command with literals stays on one line of a fault. The limit
// counts bytes before escaping.
std::string Shown(const std::string &text) {
  std::string shown;
  for (char c : text.substr(0, kShownBytes)) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else
      shown += c;
  }
  if (text.size() > kShownBytes) shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

// The size of the literal a command line ends with ("{12}" or "{12+}");
// `synchronizing` false for the second. -1 when the line ends otherwise.
long long LiteralAtEnd(const std::string &line, bool &synchronizing) {
  if (line.empty() || line.back() != '}') return -1;
  size_t open = line.rfind('{');
  if (open == std::string::npos) return -1;
  // Points just past the digits: at the '}' for "{12}", and one step back, at the '+', for
  // "{12+}".
  size_t digitsEnd = line.size() - 1;
  synchronizing = line[digitsEnd - 1] != '+';
  if (!synchronizing) --digitsEnd;
  long long size = -1;
  auto [end, fault] = std::from_chars(line.data() + open + 1, line.data() + digitsEnd, size);
  // Refuses "{}", "{1x}" and sizes that overflow. "{-5}" passes as -5, which the caller's test for
  // >= 0 treats as no literal.
  if (fault != std::errc() || end != line.data() + digitsEnd || digitsEnd == open + 1) return -1;
  return size;
}

// A command without a space is returned whole, as find then gives npos.
std::string TagOf(const std::string &command) { return command.substr(0, command.find(' ')); }

bool SendLines(Peer &peer, const std::vector<std::string> &lines) {
  for (const std::string &line : lines)
    if (!peer.Send(line + "\r\n")) return false;
  return true;
}

}  // namespace

ImapScript &ImapScript::Send(std::vector<std::string> lines) {
  steps_.push_back({Step::Kind::Send, "", std::move(lines)});
  return *this;
}

// Shares the Send step with the lines above: Serve sends the text as it is and adds CR LF only to
// the answers. This allows half a line, or a literal's bytes.
ImapScript &ImapScript::SendRaw(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes), {}});
  return *this;
}

// The command is compared whole, without its last CR LF but with its literals and the line breaks
// before them.
ImapScript &ImapScript::Expect(std::string command, std::vector<std::string> answers) {
  steps_.push_back({Step::Kind::Expect, std::move(command), std::move(answers)});
  return *this;
}

ImapScript &ImapScript::ExpectStart(std::string start, std::vector<std::string> answers) {
  steps_.push_back({Step::Kind::ExpectStart, std::move(start), std::move(answers)});
  return *this;
}

ImapScript &ImapScript::Wait(int milliseconds) {
  steps_.push_back({Step::Kind::Wait, "", {}, milliseconds});
  return *this;
}

// Lines are read and dropped, and neither commands nor literals get an answer. Steps added after
// this one are not reached.
ImapScript &ImapScript::Stall() {
  steps_.push_back({Step::Kind::Stall, "", {}});
  return *this;
}

// Unlike Stall, this still records commands and answers their literals until the client closes. It
// also has to be the last step.
ImapScript &ImapScript::AwaitClose() {
  steps_.push_back({Step::Kind::AwaitClose, "", {}});
  return *this;
}

// Holds for the whole script and not for one step. An answer that does not start with "+" refuses
// the literal, and a leading "$tag" becomes the command's tag.
ImapScript &ImapScript::LiteralAnswer(std::string line) {
  literalAnswer_ = std::move(line);
  return *this;
}

ImapScriptServer::ImapScriptServer(ImapScript script) : ImapScriptServer(std::vector<ImapScript>{std::move(script)}) {}

ImapScriptServer::ImapScriptServer(std::vector<ImapScript> scripts) : scripts_(std::move(scripts)) {
  // Sized before the server is created, because Serve indexes it by connection and does not grow
  // it.
  commands_.resize(scripts_.size());
  server_ = std::make_unique<ScriptServer>([this](Peer &peer, int index) { Serve(peer, index); },
                                           static_cast<int>(scripts_.size()));
}

// Serve reaches the other members through the captured this, so the server is destroyed while they
// still exist.
ImapScriptServer::~ImapScriptServer() { server_.reset(); }

int ImapScriptServer::port() const { return server_->port(); }

// Joins a command that is spread over literals. "A3 APPEND Sent {5}" is answered, then "hello" and
// the rest of the line are read, giving "A3 APPEND Sent {5}\r\nhello". The rest may end in another
// literal, so the loop looks at it again. False means that a read or a send failed.
bool ImapScriptServer::ReadCommand(Peer &peer, const ImapScript &script, std::string &command) {
  std::string line;
  if (!peer.ReadLine(line)) return false;
  command = line;
  bool synchronizing = true;
  for (long long size; (size = LiteralAtEnd(line, synchronizing)) >= 0;) {
    // After "{5+}" the client sends the bytes without waiting, so an answer here would be one it
    // does not expect.
    if (synchronizing) {
      std::string answer = script.literalAnswer_;
      bool refused = !answer.starts_with("+");
      if (answer.starts_with("$tag")) answer = TagOf(command) + answer.substr(4);
      if (!peer.Send(answer + "\r\n")) return false;
      // A refused literal is not sent: the command ends here.
      if (refused) return true;
    }
    std::string literal;
    if (!peer.ReadBytes(static_cast<size_t>(size), literal) || !peer.ReadLine(line)) return false;
    command += "\r\n" + literal + line;
  }
  return true;
}

void ImapScriptServer::Serve(Peer &peer, int index) {
  const ImapScript &script = scripts_[static_cast<size_t>(index)];
  auto fault = [&](size_t step, const std::string &what) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back("connection " + std::to_string(index + 1) + ", step " + std::to_string(step + 1) + ": " + what);
  };
  auto record = [&](const std::string &command) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_[static_cast<size_t>(index)].push_back(command);
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++served_;
  }
  for (size_t i = 0; i < script.steps_.size(); ++i) {
    const ImapScript::Step &step = script.steps_[i];
    switch (step.kind) {
      case ImapScript::Step::Kind::Send:
        if (!peer.Send(step.text) || !SendLines(peer, step.answers))
          return fault(i, "the client closed the connection before the server's lines");
        break;
      case ImapScript::Step::Kind::Expect:
      case ImapScript::Step::Kind::ExpectStart: {
        std::string command;
        if (!ReadCommand(peer, script, command))
          return fault(i, "expected \"" + Shown(step.text) + "\", the client closed the connection");
        // Recorded before it is compared, so Commands also shows the command that did not match.
        record(command);
        bool matches =
            step.kind == ImapScript::Step::Kind::Expect ? command == step.text : command.starts_with(step.text);
        if (!matches) return fault(i, "expected \"" + Shown(step.text) + "\", got \"" + Shown(command) + "\"");
        if (!SendLines(peer, step.answers))
          return fault(i, "the client closed the connection before the answer to \"" + Shown(command) + "\"");
        break;
      }
      case ImapScript::Step::Kind::Wait:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
        break;
      case ImapScript::Step::Kind::Stall: {
        std::string line;
        while (peer.ReadLine(line)) {
        }
        return;
      }
      case ImapScript::Step::Kind::AwaitClose: {
        std::string command;
        while (ReadCommand(peer, script, command)) record(command);
        return;
      }
    }
  }
}

std::vector<std::string> ImapScriptServer::Faults() {
  // Has to come before the lock: a conversation still running needs the mutex to record its
  // commands, and waiting with it held could block both sides.
  server_->PerConnection();  // waits for the conversations
  std::lock_guard<std::mutex> lock(mutex_);
  // Works on a copy, so calling this twice does not list the missing connections twice.
  std::vector<std::string> faults = faults_;
  for (int i = served_; i < static_cast<int>(scripts_.size()); ++i)
    faults.push_back("connection " + std::to_string(i + 1) + ": the client never connected");
  return faults;
}

std::vector<std::vector<std::string>> ImapScriptServer::Commands() {
  server_->PerConnection();
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}
