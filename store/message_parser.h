#pragma once
// Walks a mailbox file message by message and fills a summary from each
// message's separator line and header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/summary.h"

struct File;

// A header value that may go on in folded lines (a sender's name or a
// subject): what its lines said so far.
struct FoldedField {
  enum Kind { kNone, kSender, kSubject } kind = kNone;
  std::string raw;
};

// A summary's three texts while its header is read, each as its setter
// would keep it (KeptText): the summary gets them together at the
// message's end, not rejoined at every field that changes one of them.
struct HeaderTexts {
  std::string dateText, sender, subject;
  void From(const Summary& summary);
  void To(Summary& summary) const { summary.AssignTexts(dateText, sender, subject); }
};

// The state of one walk over one mailbox file. Lines are read with pread at
// explicit positions through the File's handle, so the File's own buffer and
// position are left alone.
struct ParseState {
  int64_t lineStart = 0;      // file position of the next line to read
  bool pendingSeparator = false;  // the previous parse stopped on a separator line
  int32_t pendingDate = 0;    // that separator's date
  int64_t separatorStart = 0;
  // Read-ahead window over the file.
  // Taken without being cleared: a small file touches only what it fills.
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    char* data() const { return bytes.get(); }
    size_t size() const { return capacity; }
    void resize(size_t n) {
      bytes.reset(new char[n]);
      capacity = n;
    }
  } buffer;
  int64_t bufferPosition = 0;  // file position of buffer[0]
  size_t bufferLength = 0;
  int bufferSize = 1 << 18;
  std::string longLine;  // the beginning of a line longer than the window
  FoldedField folded;    // the message's folded value, its room kept from one message to the next
  HeaderTexts texts;     // the message's texts, their room kept likewise
};

// Starts a walk at `position` (0 for a whole file).
void ResetParseState(ParseState& state, int64_t position = 0);

// Fills `summary` from the message that starts at the state's position. The
// summary's toc must be set (it decides whether the mailbox is Out).
// Returns 1 when a message was read, 0 at the end of the file, -1 on a read
// error (reported). A message ends at the next separator line or the file's
// end, wherever that falls, so no later message is lost: a separator before
// the header's blank line, long lines, NUL bytes, bare LF line ends and a last
// line without a line end are all taken as they come.
// The sender and subject are taken as they are to be shown: a value folded
// over several lines joined, and its encoded words (RFC 2047) decoded into
// UTF-8; the mailbox file keeps the header as it came.
int ParseNextMessage(Summary* summary, File* file, ParseState& state);

// Starts a walk at the first message that begins at or after `position`
// (> 0): the first separator line whose line starts there or later, as a
// walk from the file's start would find it. The next ParseNextMessage reads
// that message. 1 found, 0 when none begins before the end, -1 on a read
// error (reported when the File reports).
int SeekToMessageAt(File* file, ParseState& state, int64_t position);

// The summary of a message whose lines a writer has at hand as it stores
// them, made the way ParseNextMessage makes it from the file, without reading
// the stored header back.
class HeaderSummary {
 public:
  // `separatorLine`: the message's separator line (without its line end).
  HeaderSummary(bool outgoing, const std::string& separatorLine);
  // The next line of the message as stored: its first bytes, up to its line
  // feed or at least 511 of them. Lines after the header's end are ignored.
  void Feed(const char* text, size_t length);
  // True once the empty line that ends the header has come.
  bool HeaderEnded() const { return ended_; }
  // A new summary (the caller's) for a message at [offset, offset + length)
  // with this header; null for length 0.
  Summary* NewSummary(int32_t offset, int32_t length) const;

 private:
  Summary fields_;
  HeaderTexts texts_;
  FoldedField folded_;
  bool outgoing_ = false;
  bool ended_ = false;
};
