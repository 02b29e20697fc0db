#pragma once
// Ph (the CCSO name server protocol): one query per connection, its answer
// turned into readable text. Each entry of the answer is set off by a line
// of dashes; the reply codes and field numbers are left out.
//
// Results: 1 when the answer came whole; -1 after a failure told to the
// user (or a server that closed the connection early); -2 when the user
// cancelled a wait. The answer holds whatever text came before a failure,
// and is left empty when it grew too long ("Response too long." is told).
#include <string>

#include "net/lookup_text.h"

// What the lines of one answer add to the text, line by line.
class PhAnswer {
 public:
  explicit PhAnswer(LookupText& text) : text_(text) {}
  // Takes one line as read (with its CR LF): 1 when more lines belong to
  // the answer, 0 when this line ended it, -1 when the text cannot take
  // what the line adds.
  int AddLine(const char* line, int length);

 private:
  LookupText& text_;
  int entry_ = 0;      // of the last line that had a colon
  int lastEntry_ = 0;  // of the last separator
};

// Asks the Ph server `server` (a host text, with ":port" when needed)
// `command`: first as a command of its own, and when the server does not
// know it (598) as "query <command> <returnFields>".
int PhLookup(const std::string& server, const std::string& command, const std::string& returnFields,
             LookupText& answer);
