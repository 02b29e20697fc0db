/*
 * Keeps a running offset beside the file, advanced by writes and lowered by cuts, and lets the
 * first failure stop all later ones.
 */
#include "codec/mailbox_output.h"

#include <unistd.h>

#include <cstring>

#include "app/files.h"

MailboxOutput::MailboxOutput(File* file) : file_(file) {
  // A null file counts as a failed seek: the output starts failed, with Position() at 0.
  long position = file ? FileSeek(file, 0, SEEK_CUR) : -1;
  if (position < 0) failed_ = true;
  else position_ = static_cast<int32_t>(position);
}

int MailboxOutput::Write(const char* bytes, size_t n) {
  if (failed_) return -1;
  if (n == 0) return 1;
  if (FileWrite(file_, bytes, static_cast<long>(n)) < 0) {
    failed_ = true;
    return -1;
  }
  position_ += static_cast<int32_t>(n);
  return 1;
}

int MailboxOutput::Write(const char* text) { return Write(text, strlen(text)); }

int MailboxOutput::CutBack(int32_t offset) {
  if (failed_) return -1;
  // Nothing to drop, so the listener is not called: at position 100, CutBack(100) just returns 1.
  if (offset >= position_) return 1;
  // Cutting (not just seeking) keeps the file consistent, and works for a
  // file opened for appending.
  if (FileTruncate(file_, offset) < 0 || FileSeek(file_, offset, SEEK_SET) < 0) {
    failed_ = true;
    return -1;
  }
  // Set before the listener runs, so that Position() already gives the new end there.
  position_ = offset;
  if (cutBackListener_) cutBackListener_(offset);
  return 1;
}
