/*
 * Plays a small IMAP server from memory, so that a test decides what the folders hold and when a
 * connection ends. ScriptServer runs Converse for a connection; it splits each line into tag, verb
 * and arguments and has Handle, Fetch or Idle answer. Meanwhile the test delivers mail, says
 * goodbye or reads the command log through the public methods. The folders, UID counters and flags
 * that both sides use are guarded by mutex_. Mail and log outlive a connection, while the selected
 * folder and bye_ are reset when the next one begins.
 */
#include "tests/net/imap_fake_server.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>

#include "net/imap_words.h"

namespace {

// The same for each folder and never changed, so UIDs a client remembers stay valid when it
// connects again.
constexpr uint32_t kUidValidity = 7;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The first argument of `rest` (quoted or atom) and what follows it.
std::string TakeArgument(std::string& rest) {
  // For `"Sent" {5}` the quotes are at 0 and 5, the space at 6, and `{5}` from 7 on is left in
  // `rest`.
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return "";
  }
  std::string argument;
  size_t end;
  if (rest[start] == '"') {
    end = start + 1;
    while (end < rest.size() && rest[end] != '"') {
      // A backslash makes the next character literal, so an escaped quote does not end the
      // argument.
      if (rest[end] == '\\' && end + 1 < rest.size()) ++end;
      argument += rest[end++];
    }
    // Steps over the closing quote. If there was none, `end` passes the size, which the comparison
    // below turns into an empty rest.
    ++end;
  } else {
    end = rest.find(' ', start);
    if (end == std::string::npos) end = rest.size();
    argument = rest.substr(start, end - start);
  }
  rest = end < rest.size() ? rest.substr(end + 1) : "";
  return argument;
}

}  // namespace

ImapFakeServer::ImapFakeServer(Options options) : options_(options) {
  // Naming a key creates the empty folder. Folders and counters are filled before the server is
  // made, since a client may connect as soon as it runs.
  folders_["INBOX"];
  folders_["Sent"];
  uidNext_["INBOX"] = 1;
  uidNext_["Sent"] = 1;
  auto converse = [this](Peer& peer, int) { Converse(peer); };
  server_ = options.port ? std::make_unique<ScriptServer>(converse, "127.0.0.1", options.port, options.connections)
                         : std::make_unique<ScriptServer>(converse, options.connections);
}

// Raising bye_ lets an idling conversation end at its next round. The server is then destroyed
// explicitly, without the lock, while the mutex and folders that Converse uses still exist.
ImapFakeServer::~ImapFakeServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bye_ = true;
  }
  changed_.notify_all();
  server_.reset();
}

// No password is set, because the greeting already counts the client as signed in. TLS is not
// required, as the server offers none.
ImapAccount ImapFakeServer::AccountOn(int port) {
  ImapAccount account;
  account.name = "Work";
  account.address = "me@example.org";
  account.host = "127.0.0.1:" + std::to_string(port);
  account.tlsMode = TlsMode::Negotiated;
  account.requireTls = false;
  account.savePassword = false;
  return account;
}

// Gives the message the folder's next UID. An idling conversation notices it by comparing message
// counts on its next round, about 20 ms later at most.
void ImapFakeServer::Deliver(const std::string& folder, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_[folder].push_back({uidNext_[folder]++, "", text});
  }
  changed_.notify_all();
}

// An idling conversation says goodbye on its next round. One that waits for a command does so only
// when the next line arrives, in place of an answer.
void ImapFakeServer::SayBye() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bye_ = true;
  }
  changed_.notify_all();
}

std::vector<ImapFakeServer::Message> ImapFakeServer::Messages(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  return folders_[folder];
}

// Returns at once if a client is already idling, and false if none is when the time runs out.
bool ImapFakeServer::WaitForIdle(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return idling_; });
}

std::vector<std::string> ImapFakeServer::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void ImapFakeServer::Converse(Peer& peer) {
  ++connections_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    selected_.clear();
    // SayBye ends one conversation; without this reset a client that reconnects would be turned
    // away at its first command.
    bye_ = false;
  }
  std::string capabilities = "IMAP4rev1 UIDPLUS SPECIAL-USE";
  if (options_.idle) capabilities += " IDLE";
  if (options_.gmail) capabilities += " X-GM-EXT-1";
  // PREAUTH starts the client in the signed-in state, so no LOGIN is needed.
  peer.Send("* PREAUTH [CAPABILITY " + capabilities + "] ready\r\n");
  std::string line;
  while (peer.ReadLine(line)) {
    std::string rest = line;
    std::string tag = TakeArgument(rest);
    std::string verb = Upper(TakeArgument(rest));
    // UID is only a prefix: `a3 uid fetch 1:* (FLAGS)` becomes tag `a3`, verb `UID FETCH` and rest
    // `1:* (FLAGS)`.
    if (verb == "UID") verb += " " + Upper(TakeArgument(rest));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Logged before it is answered, so a test that has seen the answer finds the command in
      // Commands().
      commands_.push_back(verb + (rest.empty() ? "" : " " + rest));
      if (bye_) {
        peer.Send("* BYE going away\r\n");
        return;
      }
    }
    if (verb == "CAPABILITY") {
      peer.Send("* CAPABILITY " + capabilities + "\r\n" + tag + " OK done\r\n");
    } else if (verb == "LOGOUT") {
      peer.Send("* BYE bye\r\n" + tag + " OK done\r\n");
      return;
    } else if (verb == "IDLE") {
      if (!Idle(peer, tag)) return;
    } else {
      std::string answer = Handle(peer, tag, verb, rest);
      // An empty answer means the client went away in the middle of an APPEND.
      if (answer.empty() || !peer.Send(answer)) return;
    }
  }
}

// Holds the lock for the whole command except while APPEND reads its text, and returns the
// complete answer with its tagged line.
std::string ImapFakeServer::Handle(Peer& peer, const std::string& tag, const std::string& verb, std::string rest) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::string ok = tag + " OK done\r\n";
  if (verb == "LIST") {
    std::string answer;
    for (auto& [name, messages] : folders_)
      answer += "* LIST (\\HasNoChildren" + std::string(name == "Sent" ? " \\Sent" : "") + ") \"/\" " +
                (name == "INBOX" ? name : "\"" + name + "\"") + "\r\n";
    return answer + ok;
  }
  if (verb == "SELECT" || verb == "EXAMINE") {
    std::string name = TakeArgument(rest);
    if (Upper(name) == "INBOX") name = "INBOX";
    auto folder = folders_.find(name);
    if (folder == folders_.end()) return tag + " NO no such folder\r\n";
    selected_ = name;
    // The count Idle compares with: only a change after this point is announced.
    announced_ = folder->second.size();
    return "* FLAGS (\\Seen \\Answered \\Flagged \\Deleted \\Draft)\r\n* " + std::to_string(announced_) +
           " EXISTS\r\n* OK [UIDVALIDITY " + std::to_string(kUidValidity) + "] uids\r\n* OK [UIDNEXT " +
           std::to_string(uidNext_[name]) + "] next\r\n" + tag + " OK [" +
           (verb == "SELECT" ? "READ-WRITE" : "READ-ONLY") + "] selected\r\n";
  }
  if (verb == "STATUS") {
    std::string name = TakeArgument(rest);
    if (Upper(name) == "INBOX") name = "INBOX";
    return "* STATUS " + name + " (MESSAGES " + std::to_string(folders_[name].size()) + " UIDNEXT " +
           std::to_string(uidNext_[name]) + " UIDVALIDITY " + std::to_string(kUidValidity) + ")\r\n" + ok;
  }
  if (verb == "UID FETCH") return Fetch(tag, rest);
  if (verb == "UID SEARCH" || verb == "SEARCH") return "* SEARCH\r\n" + ok;
  if (verb == "APPEND") {
    std::string name = TakeArgument(rest);
    size_t open = rest.rfind('{');
    if (open == std::string::npos) return tag + " BAD no literal\r\n";
    // `{310+}` means the client sends the text unasked; after `{310}` it waits for the "+" line.
    bool plus = rest.find('+', open) != std::string::npos;
    size_t size = std::stoul(rest.substr(open + 1));
    std::string flags;
    if (size_t paren = rest.find('('); paren != std::string::npos && paren < open)
      flags = rest.substr(paren + 1, rest.find(')', paren) - paren - 1);
    // The client may take its time over the text, and a test's calls must not be blocked
    // meanwhile.
    lock.unlock();
    if (!plus) peer.Send("+ go on\r\n");
    // Lines are rejoined with CRLF until the size is reached. A text without a final line end
    // overshoots: "Hello" with size 5 becomes 7 bytes and is cut back, and the command's own line
    // end has then been read already. Otherwise that line is still to be read.
    std::string text, line;
    while (text.size() < size && peer.ReadLine(line)) {
      peer.lines.pop_back();
      text += line + "\r\n";
    }
    // The rest of the command line after the literal (empty).
    if (text.size() > size) text.resize(size);
    else if (!peer.ReadLine(line)) return "";
    lock.lock();
    uint32_t uid = uidNext_[name]++;
    folders_[name].push_back({uid, flags, text});
    changed_.notify_all();
    return tag + " OK [APPENDUID " + std::to_string(kUidValidity) + " " + std::to_string(uid) + "] appended\r\n";
  }
  // Verbs not handled above, such as UID STORE, are answered OK but change nothing in the folders.
  return ok;
}

// Called by Handle with the lock held, so it must not take it again.
std::string ImapFakeServer::Fetch(const std::string& tag, const std::string& rest) {
  std::string spaced = rest;
  std::string set = TakeArgument(spaced);
  std::vector<Message>& messages = folders_[selected_];
  // UIDs grow as messages are added, so the last one is the largest. It stands for "*" in the set,
  // with 1 used for an empty folder.
  uint32_t largest = messages.empty() ? 0 : messages.back().uid;
  std::optional<std::vector<uint32_t>> uids = ParseUidSet(set, std::max(largest, uint32_t{1}));
  if (!uids) return tag + " BAD bad set\r\n";
  bool bodies = Upper(spaced).find("BODY") != std::string::npos;
  // BODY.PEEK[]<0.n>: the first n bytes only.
  size_t partAt = spaced.find("]<0.");
  std::optional<size_t> firstBytes;
  // Skips the four characters `]<0.`; stoul stops at the '>', so `BODY.PEEK[]<0.40>` gives 40.
  if (partAt != std::string::npos) firstBytes = std::stoul(spaced.substr(partAt + 4));
  std::string answer;
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& message = messages[i];
    if (std::find(uids->begin(), uids->end(), message.uid) == uids->end()) continue;
    // The first number is the message's place in the folder, which differs from its UID once the
    // folder's UIDs have gaps.
    answer += "* " + std::to_string(i + 1) + " FETCH (UID " + std::to_string(message.uid) + " FLAGS (" +
              message.flags + ") RFC822.SIZE " + std::to_string(message.text.size());
    if (bodies && firstBytes) {
      std::string part = message.text.substr(0, *firstBytes);
      answer += " BODY[]<0> {" + std::to_string(part.size()) + "}\r\n" + part;
    } else if (bodies) {
      answer += " BODY[] {" + std::to_string(message.text.size()) + "}\r\n" + message.text;
    }
    answer += ")\r\n";
  }
  return answer + tag + " OK done\r\n";
}

// Returns false when the connection is to end, and true when the client has left IDLE and may send
// commands again.
bool ImapFakeServer::Idle(Peer& peer, const std::string& tag) {
  ++idles_;
  if (!peer.Send("+ idling\r\n")) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  idling_ = true;
  changed_.notify_all();
  for (;;) {
    if (bye_) {
      idling_ = false;
      lock.unlock();
      peer.Send("* BYE going away\r\n");
      return false;
    }
    size_t exists = folders_[selected_].size();
    if (exists != announced_) {
      announced_ = exists;
      peer.Send("* " + std::to_string(exists) + " EXISTS\r\n");
    }
    lock.unlock();
    // Waits for the client without the lock, so Deliver and SayBye can get in. The 20 ms limit
    // brings the loop back to look at what they changed.
    pollfd entry{peer.fd(), POLLIN, 0};
    int ready = poll(&entry, 1, 20);
    lock.lock();
    // Whatever line comes ends the idling and is logged as it stands. A closed connection also
    // wakes poll, and ReadLine then fails.
    if (ready > 0) {
      idling_ = false;
      lock.unlock();
      std::string line;
      if (!peer.ReadLine(line)) return false;
      {
        std::lock_guard<std::mutex> relock(mutex_);
        commands_.push_back(line);
      }
      return peer.Send(tag + " OK idle done\r\n");
    }
  }
}

// Takes the first of the account's mailboxes that IsInbox() accepts, and gives nullopt when there
// is none.
std::optional<MirroredMailbox> MirroredInbox(const ImapAccount& account) {
  for (MirroredMailbox& mailbox : MirroredMailboxes(account))
    if (mailbox.IsInbox()) return std::move(mailbox);
  return std::nullopt;
}
