/*
 * Plays the server's side of a POP3 conversation over a Peer, and builds and reads the data its
 * tests compare. Serve takes one line at a time, offers it to the test's intercept and otherwise
 * answers from `messages`, whose numbers start at 1. Deletions stay with the connection until QUIT
 * adds them to `deleted`; `messages` itself does not change, so a later connection is offered the
 * same mail.
 */
#include "tests/net/fake_pop_server.h"

#include <cstdio>
#include <sstream>

#include "app/settings.h"
#include "net/uid_file.h"
#include "resources/string_ids.h"

// A line that begins with a dot gets a second one, so that it can't be taken for the end mark:
// "Hi\r\n.x" becomes "Hi\r\n..x\r\n.\r\n". A missing last line end is added, as the mark must
// stand on its own line.
std::string FakePop::Stuffed(const std::string& message) {
  std::string out;
  size_t position = 0;
  while (position < message.size()) {
    size_t lf = message.find('\n', position);
    size_t end = lf == std::string::npos ? message.size() : lf + 1;
    if (message[position] == '.') out += '.';
    out.append(message, position, end - position);
    position = end;
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out + ".\r\n";
}

long FakePop::ListedSize(int number) const {
  // listedSizes may be shorter than `messages`; the numbers beyond it get their true size.
  if (number <= static_cast<int>(listedSizes.size()) && listedSizes[number - 1] >= 0) return listedSizes[number - 1];
  return static_cast<long>(messages[number - 1].size());
}

void FakePop::Serve(Peer& peer) {
  // Local to the connection: one that ends without QUIT deletes nothing.
  std::set<int> marked;
  if (!peer.Send(greeting)) return;
  std::string line;
  while (peer.ReadLine(line)) {
    if (intercept && intercept(peer, line)) continue;
    std::istringstream words(line);
    std::string verb;
    int number = 0, lines = 0;
    // A number that is absent or unreadable becomes 0, which valid() rejects, so such a command
    // falls through to -ERR.
    words >> verb >> number >> lines;
    auto valid = [&] { return number >= 1 && number <= static_cast<int>(messages.size()); };
    if (verb == "USER") {
      peer.Send("+OK\r\n");
    } else if (verb == "PASS") {
      // Taken from the raw line after "PASS ", so a password with blanks is compared whole.
      peer.Send(line.substr(5) == password ? "+OK logged in\r\n" : "-ERR [AUTH] Authentication failed.\r\n");
    } else if (verb == "STAT") {
      size_t total = 0;
      for (auto& m : messages) total += m.size();
      peer.Send("+OK " + std::to_string(messages.size()) + " " + std::to_string(total) + "\r\n");
    } else if (line == "LIST") {
      std::string listing = "+OK\r\n";
      for (int n = 1; n <= static_cast<int>(messages.size()); ++n)
        listing += std::to_string(n) + " " + std::to_string(ListedSize(n)) + "\r\n";
      peer.Send(listing + ".\r\n");
    } else if (verb == "LIST" && valid()) {
      peer.Send("+OK " + std::to_string(number) + " " + std::to_string(ListedSize(number)) + "\r\n");
    } else if (verb == "UIDL" && !uids.empty()) {
      std::string listing = "+OK\r\n";
      for (size_t i = 0; i < uids.size(); ++i) listing += std::to_string(i + 1) + " " + uids[i] + "\r\n";
      peer.Send(listing + ".\r\n");
    } else if (verb == "RETR" && valid()) {
      peer.Send("+OK\r\n" + Stuffed(messages[number - 1]));
    } else if (verb == "TOP" && valid()) {
      const std::string& m = messages[number - 1];
      size_t headerEnd = m.find("\r\n\r\n");
      // The blank line after the header belongs to it, so "TOP 1 0" sends the header and that
      // line, and body lines are counted from there.
      size_t end = headerEnd == std::string::npos ? m.size() : headerEnd + 4;
      for (int i = 0; i < lines && end < m.size(); ++i) {
        size_t lf = m.find('\n', end);
        end = lf == std::string::npos ? m.size() : lf + 1;
      }
      peer.Send("+OK\r\n" + Stuffed(m.substr(0, end)));
    } else if (verb == "DELE" && valid()) {
      marked.insert(number);
      peer.Send("+OK\r\n");
    } else if (verb == "LAST" && last >= 0) {
      peer.Send("+OK " + std::to_string(last) + "\r\n");
    } else if (verb == "QUIT") {
      deleted.insert(marked.begin(), marked.end());
      peer.Send("+OK bye\r\n");
      return;
    } else {
      peer.Send("-ERR unknown command\r\n");
    }
  }
}

std::string MakeMessage(const std::string& subject, int bodyLines, const std::string& status) {
  std::string m = "From: Sender <sender@example.org>\r\nTo: jo@mailhost\r\nSubject: " + subject + "\r\n";
  if (!status.empty()) m += "Status: " + status + "\r\n";
  m += "\r\n";
  for (int i = 0; i < bodyLines; ++i) m += "Body line " + std::to_string(i + 1) + "\r\n";
  return m;
}

std::string StoredPopUids() {
  FILE* file = fopen(UidFile::PathFor(Text(kSettingPopAccount)).c_str(), "rb");
  if (!file) return "-";
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  size_t headerEnd = text.find('\n');
  if (headerEnd == std::string::npos) return "";
  // The ids only: the marks of checks in progress are lines that begin "# ".
  std::string ids;
  for (size_t start = headerEnd + 1; start < text.size();) {
    // The last line may lack its line end; it is then taken up to the end of the text.
    size_t end = text.find('\n', start);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, 2, "# ") != 0) ids += text.substr(start, next - start);
    start = next;
  }
  return ids;
}
