#include "net/ph.h"

#include <climits>
#include <string_view>

#include "app/alerts.h"
#include "app/settings.h"
#include "net/connection.h"
#include "resources/string_ids.h"

namespace {

constexpr int kPhPort = 105;
constexpr int kLineMax = 512;
// The server's answer to a line it does not take for a command.
constexpr int kUnknownCommand = 598;

// The number a text begins with, read as atoi reads it (0 when none).
int LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value < INT_MAX / 10) value = value * 10 + (text[i] - '0');
  return static_cast<int>(negative ? -value : value);
}

// Reply codes of 200 and above end an answer; continuation lines ("-")
// and the counts and notes below 200 come before its end.
bool BeginsAtOrAbove2(std::string_view line) {
  return !line.empty() && static_cast<unsigned char>(line[0]) >= '2';
}

bool EndsAnswer(std::string_view line) {
  return BeginsAtOrAbove2(line) && line.find(':') != std::string_view::npos;
}

}  // namespace

int PhAnswer::AddLine(const char* line, int length) {
  std::string_view whole(line, static_cast<size_t>(length));
  if (whole == "\r\n") return 1;
  bool continuation = !whole.empty() && whole[0] == '-';
  std::string_view rest = continuation ? whole.substr(1) : whole;
  size_t firstColon = rest.find(':');
  bool hasColon = firstColon != std::string_view::npos;
  if (hasColon) entry_ = LeadingNumber(rest.substr(firstColon + 1));
  // A new entry (the final "200:" line counts as entry 0) is set off by the separator.
  if ((continuation || (!whole.empty() && whole[0] == '2')) && entry_ != lastEntry_) {
    lastEntry_ = entry_;
    if (!text_.Append(Text(kTextPhSeparator))) return -1;
  }
  // Code and entry number are left out: a field line shows from its field
  // name on, any other line from its message on.
  std::string_view shown = whole;
  if (continuation && hasColon) {
    size_t secondColon = rest.find(':', firstColon + 1);
    shown = secondColon == std::string_view::npos ? std::string_view() : rest.substr(secondColon + 1);
  } else if (hasColon) {
    shown = rest.substr(firstColon + 1);
  }
  if (!shown.empty() && !text_.Append(shown.data(), shown.size())) return -1;
  return EndsAnswer(whole) ? 0 : 1;
}

int PhLookup(const std::string& server, const std::string& command, const std::string& returnFields,
             LookupText& answer) {
  answer.Reset();
  if (NetworkInUse()) return -1;
  ConnectionClaim connection;
  if (!connection.Acquire()) return -1;
  int result = connection->Open(server.c_str(), LoadText(kTextPhService), kPhPort, true);
  if (result < 0) return result;

  char line[kLineMax + 2];
  // The command text goes first as a command of its own ("status",
  // "fields", a whole "query ..." line); only a server that does not know
  // it gets it as a query for the return fields.
  std::string request = command + "\r\n";
  result = connection->WriteNow(request.c_str(), static_cast<int>(request.size()));
  if (result < 0) {
    connection->Close();
    return result;
  }
  int n = connection->ReadLine(line, kLineMax, true);
  if (n < 0) return connection->ReportEnd();
  if (LeadingNumber(std::string_view(line, static_cast<size_t>(n))) == kUnknownCommand) {
    request = Text(kTextPhQuery) + command + " " + returnFields + "\r\n";
    result = connection->WriteNow(request.c_str(), static_cast<int>(request.size()));
    if (result < 0) {
      connection->Close();
      return result;
    }
    n = connection->ReadLine(line, kLineMax, true);
    if (n < 0) return connection->ReportEnd();
  }

  PhAnswer reader(answer);
  result = 1;
  for (;;) {
    int more = reader.AddLine(line, n);
    if (more < 0) {
      // Too long: the rest is read and dropped so that the server hears
      // "quit" at the point where it waits for a command.
      bool ended = EndsAnswer(std::string_view(line, static_cast<size_t>(n)));
      while (!ended && (n = connection->ReadLine(line, kLineMax, true)) > 0)
        ended = EndsAnswer(std::string_view(line, static_cast<size_t>(n)));
      if (!connection->Ended()) connection->WriteNow(LoadText(kTextPhQuit), -1);
      connection->Close();
      answer.Release();
      if (n == kNetCancelled) return n;
      AlertOK(Text(kTextResponseTooLong));
      return -1;
    }
    if (more == 0) break;
    n = connection->ReadLine(line, kLineMax, true);
    if (n < 0) {
      result = n;
      break;
    }
  }
  // Nobody is there to hear "quit" once the conversation has ended.
  if (!connection->Ended()) connection->WriteNow(LoadText(kTextPhQuit), -1);
  connection->Close();
  return result;
}
