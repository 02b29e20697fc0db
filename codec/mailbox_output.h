#pragma once
// The In mailbox as the decoders write it: appends at a position they keep
// track of, and cuts back to an earlier offset to drop text already written.
#include <cstddef>
#include <cstdint>
#include <functional>

struct File;

class MailboxOutput {
 public:
  // Starts at the file's current position.
  explicit MailboxOutput(File* file);
  // 1, or -1 when the write failed (then every later write fails too).
  int Write(const char* bytes, size_t n);
  int Write(const char* text);
  // Drops everything from `offset` on; later writes continue there. 1 or -1.
  int CutBack(int32_t offset);
  // Told of every cut back, after it was made, so that what was noted about
  // the text beyond it can go.
  void SetCutBackListener(std::function<void(int32_t offset)> listener) { cutBackListener_ = std::move(listener); }
  int32_t Position() const { return position_; }
  bool failed() const { return failed_; }
  File* file() const { return file_; }

 private:
  File* file_;
  int32_t position_ = 0;
  bool failed_ = false;
  std::function<void(int32_t)> cutBackListener_;
};
