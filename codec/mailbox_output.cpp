#include "codec/mailbox_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/files.h"
#include "mailtext/separator_line.h"

namespace {

constexpr size_t kWordLength = kSeparatorStartLength;
constexpr size_t kExamined = kSeparatorExaminedLength;

}  // namespace

MailboxOutput::MailboxOutput(File* file) : file_(file) {
  long position = file ? FileSeek(file, 0, SEEK_CUR) : -1;
  if (position < 0) failed_ = true;
  else position_ = lineStart_ = static_cast<int32_t>(position);
}

bool MailboxOutput::HeadMayBeSeparator() const {
  size_t n = std::min(head_.size(), kWordLength);
  return memcmp(head_.data(), kSeparatorStart, n) == 0 && head_.size() < static_cast<size_t>(kExamined);
}

int MailboxOutput::WriteThrough(const char* bytes, size_t n) {
  if (n == 0) return 1;
  if (FileWrite(file_, bytes, static_cast<long>(n)) < 0) {
    failed_ = true;
    return -1;
  }
  position_ += static_cast<int32_t>(n);
  return 1;
}

bool MailboxOutput::DropBuffered(int32_t offset) {
  if (file_->count <= 0) return false;
  off_t bufferStart = lseek(file_->handle, 0, SEEK_CUR);
  struct stat info;
  if (bufferStart < 0 || bufferStart + file_->count != position_ || offset < bufferStart ||
      fstat(file_->handle, &info) != 0 || info.st_size != bufferStart)
    return false;
  file_->count = static_cast<int>(offset - bufferStart);
  return true;
}

int MailboxOutput::Truncate(int32_t offset) {
  // The decoder cuts back a header line or a part's header in most
  // messages, while those bytes are still in the write buffer at the end of
  // the file: dropping them there spares a write and a truncation of the
  // file for each.
  if (DropBuffered(offset)) {
    position_ = offset;
    return 1;
  }
  // Cutting (not just seeking) keeps the file consistent, and works for a
  // file opened for appending.
  if (FileTruncate(file_, offset) < 0 || FileSeek(file_, offset, SEEK_SET) < 0) {
    failed_ = true;
    return -1;
  }
  position_ = offset;
  return 1;
}

int MailboxOutput::Settle(size_t alreadyWritten) {
  undecided_ = false;
  if (!IsSeparatorLine(head_.data(), static_cast<int>(head_.size()))) return 1;
  // A line that came in pieces has its first ones in the file already.
  if (alreadyWritten > 0 && Truncate(lineStart_) < 0) return -1;
  head_.insert(0, ">");
  return WriteThrough(head_.data(), alreadyWritten + 1);
}

void MailboxOutput::NoteHead(const char* bytes, size_t n) {
  size_t i = 0;
  // Most lines are told apart by their first byte: nothing more is kept of them.
  for (; head_.size() < kWordLength && i < n; ++i) {
    head_ += bytes[i];
    if (bytes[i] != kSeparatorStart[head_.size() - 1]) {
      undecided_ = false;
      return;
    }
  }
  if (head_.size() < kExamined) head_.append(bytes + i, std::min(n - i, kExamined - head_.size()));
}

int MailboxOutput::WritePiece(const char* bytes, size_t n, bool endsLine) {
  if (undecided_) {
    size_t written = static_cast<size_t>(position_ - lineStart_);
    NoteHead(bytes, n);
    if (undecided_ && (endsLine || head_.size() >= kExamined) && Settle(written) < 0) return -1;
  }
  if (WriteThrough(bytes, n) < 0) return -1;
  if (endsLine) {
    lineStart_ = position_;
    head_.clear();
    undecided_ = true;
  }
  return 1;
}

int MailboxOutput::Write(const char* bytes, size_t n) {
  if (failed_) return -1;
  while (n > 0) {
    const char* feed = static_cast<const char*>(memchr(bytes, '\n', n));
    size_t piece = feed ? static_cast<size_t>(feed - bytes) + 1 : n;
    if (WritePiece(bytes, piece, feed != nullptr) < 0) return -1;
    bytes += piece;
    n -= piece;
  }
  return 1;
}

int MailboxOutput::WriteLine(const char* bytes, size_t n) {
  if (failed_) return -1;
  return n == 0 ? 1 : WritePiece(bytes, n, true);
}

int MailboxOutput::Write(const char* text) { return Write(text, strlen(text)); }

int MailboxOutput::EndLine() {
  if (failed_) return -1;
  return AtLineStart() ? 1 : Write("\r\n", 2);
}

int MailboxOutput::CutBack(int32_t offset) {
  if (failed_) return -1;
  if (offset >= position_) return 1;
  if (Truncate(offset) < 0) return -1;
  if (offset > lineStart_) {
    // Within the current line: what is left of it is judged again.
    head_.resize(std::min(head_.size(), static_cast<size_t>(offset - lineStart_)));
    undecided_ = HeadMayBeSeparator();
  } else {
    lineStart_ = offset;
    head_.clear();
    undecided_ = true;
  }
  if (cutBackListener_) cutBackListener_(offset);
  return 1;
}
