#pragma once
// The In mailbox as the decoders write it: appends at a position they keep
// track of, and cuts back to an earlier offset to drop text already written.
//
// Every line that reaches the mailbox through it, whole or in pieces, is
// looked at as the readers of the mailbox will see it: one that would pass
// as a separator line gets a ">" before it, so that nothing a sender writes
// (a line decoded from base64 or quoted-printable, text converted from
// HTML, an enclosed header) can split the mailbox. A line that already
// carries its ">" is left alone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct File;

class MailboxOutput {
 public:
  // Starts at the file's current position, which begins a line.
  explicit MailboxOutput(File* file);
  // 1, or -1 when the write failed (then every later write fails too). The
  // bytes may end anywhere in a line; a line feed ends a line.
  int Write(const char* bytes, size_t n);
  int Write(const char* text);
  // Write for `n` bytes that end in a line feed and hold no other.
  int WriteLine(const char* bytes, size_t n);
  // Ends the line written last with CR LF unless it has ended. 1 or -1.
  int EndLine();
  bool AtLineStart() const { return position_ == lineStart_; }
  // Drops everything from `offset` on; later writes continue there. The
  // offset is one where a line began, or one within the line written last.
  // 1 or -1.
  int CutBack(int32_t offset);
  // Told of every cut back, after it was made, so that what was noted about
  // the text beyond it can go.
  void SetCutBackListener(std::function<void(int32_t offset)> listener) { cutBackListener_ = std::move(listener); }
  // Where the next byte goes. The ">" put before a line that would pass as
  // a separator moves the rest of that line by one byte: offsets are to be
  // kept at line starts, or once the line has ended.
  int32_t Position() const { return position_; }
  bool failed() const { return failed_; }
  File* file() const { return file_; }

 private:
  int WriteThrough(const char* bytes, size_t n);
  // Writes bytes of the current line, the last of them when `endsLine`.
  int WritePiece(const char* bytes, size_t n, bool endsLine);
  int Truncate(int32_t offset);
  // Cuts the file back to `offset` within its write buffer when the bytes
  // past it have not been written yet and the buffer ends the file; false
  // (nothing changed) otherwise.
  bool DropBuffered(int32_t offset);
  // The current line is known from its first bytes: puts the ">" before it
  // when it would pass as a separator.
  int Settle(size_t alreadyWritten);
  bool HeadMayBeSeparator() const;
  // Keeps what is needed of the next bytes of the current line.
  void NoteHead(const char* bytes, size_t n);

  File* file_;
  int32_t position_ = 0;
  bool failed_ = false;
  std::function<void(int32_t)> cutBackListener_;
  // The current line: where it begins, and its first bytes (all of those a
  // reader examines while it may still be a separator, at least the
  // separator's first word otherwise).
  int32_t lineStart_ = 0;
  std::string head_;
  bool undecided_ = true;
};
