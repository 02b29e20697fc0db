#pragma once
// The text of one text part on its way into the mailbox, as the decoder
// stores it: line by line, each line converted to UTF-8 from the charset
// the part names, and ended with CR LF whatever ended it (CR LF, a bare LF
// or a bare CR), the last line too, so that what follows the part begins a
// line of its own.
//
// A line that cannot be converted cleanly (an unknown charset, an invalid
// or cut sequence) is stored as its bytes are: nothing is lost, and no
// replacement character is stored. A text in UTF-16 or UTF-32 is converted
// whole when it ends, or stored as its bytes are when it does not convert. A part without a charset, or in UTF-8,
// keeps its bytes. The mailbox output puts the ">" before a line that would
// pass as a separator.
#include <cstddef>
#include <string>
#include <string_view>

#include "mailtext/charsets.h"

class MailboxOutput;

class TextPartOutput {
 public:
  // `charset`: the part's charset parameter, empty when it names none.
  TextPartOutput(MailboxOutput& out, std::string_view charset);
  // The next bytes of the text, in pieces that may end anywhere (inside a
  // line, between a CR and its LF, inside a multibyte sequence). Complete
  // lines go into the mailbox at once. 1, or -1 when a write failed.
  int Write(const char* bytes, size_t n);
  // The text ended: stores the line still held, ending it. 1 or -1.
  int Finish();
  // True when no bytes are held back: the next byte begins a line and
  // everything before it is in the mailbox.
  bool AtLineStart() const { return held_.empty() && whole_.empty(); }
  // Forgets the bytes held back (the caller cut the text they belong to).
  void DropHeld() {
    held_.clear();
    whole_.clear();
    longLine_ = false;
  }

 private:
  // Stores one line (without its line end, the rest of a long line) and CR
  // LF. `crlfFollows`: the line's CR LF follows its bytes.
  int StoreLine(const char* line, size_t n, bool crlfFollows = false);

  MailboxOutput& out_;
  Utf8LineConverter converter_;
  // The start of a line whose end has not come yet, a CR at its end waiting
  // to learn whether an LF follows it.
  std::string held_;
  // The line held grew too long: its pieces are stored as their bytes are,
  // up to its end.
  bool longLine_ = false;
  // A text in a wide charset (UTF-16) is held whole until it ends; when it
  // is too long to hold or does not convert, it goes as its bytes are.
  enum class Wide { kNo, kHolding, kAsItIs };
  Wide wide_;
  std::string whole_;
  std::string utf8_;
};
