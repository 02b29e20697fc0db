#pragma once
// Where the outgoing MIME writer puts its text: the SMTP client's side of the
// DATA transfer.
#include <cstddef>

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Sends `n` bytes. The writer hands over whole lines ending in CR LF, one
  // line per call, with one exception: the last line of an attached text file
  // that has no line end of its own, which is followed by a call beginning
  // with CR LF. So a call begins at the start of a line exactly when the
  // previous call ended with a line feed (or it is the first call); the sink
  // doubles a "." that begins a line there (dot-stuffing) and buffers onto
  // the connection. Returns 1, or -1 when the write failed (the sending of
  // the message then stops with -1).
  virtual int Write(const char* data, size_t n) = 0;
};
