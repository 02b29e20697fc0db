/*
 * Stores incoming messages in a real mailbox file, line by line as they come, and notes each
 * request in a DropRecord. Open comes first, since it creates the File that the other calls work
 * on; Close frees it. BeginMessage gives MailboxMessage two callbacks: one makes a RawWriter for
 * the lines, the other notes the parts stored. The record is held by reference, so it can still be
 * read when the drop is gone.
 */
#include "tests/net/fake_mail_drop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "net/mailbox_message.h"

namespace {

class RawWriter : public MessageTextWriter {
 public:
  RawWriter(File* file, int errors) : file_(file), errors_(errors) {}
  // Returns 2 once, for the blank line that ends the header, 1 for other lines and -1 when the
  // write fails.
  int FeedLine(const char* line, size_t length) override {
    if (FileWrite(file_, line, static_cast<long>(length)) < 0) return -1;
    if (headerEnded_) return 1;
    std::string text(line, length);
    if (text == "\r\n") {
      headerEnded_ = true;
      // Taken after the blank line is written, so it is the file position of the first body byte.
      bodyOffset_ = static_cast<int32_t>(FileSeek(file_, 0, SEEK_CUR));
      return 2;
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // Values are cut to 31 characters, and a repeated header replaces the earlier one.
    if (text.rfind("From: ", 0) == 0) from_ = text.substr(6, 31);
    if (text.rfind("Subject: ", 0) == 0) subject_ = text.substr(9, 31);
    if (text.rfind("Status: ", 0) == 0) status_ = text.substr(8, 31);
    return 1;
  }
  int Finish() override {
    long position = FileSeek(file_, 0, SEEK_CUR);
    // Without a blank line there is no body, so its offset is the end of the text.
    if (!headerEnded_) bodyOffset_ = static_cast<int32_t>(position);
    return FileTruncate(file_, position) == 0 ? 1 : -1;
  }
  std::string From() const override { return from_; }
  std::string Subject() const override { return subject_; }
  std::string Status() const override { return status_; }
  int32_t BodyOffset() const override { return bodyOffset_; }
  int32_t ConversionErrors() const override { return errors_; }
  bool AttachmentSaved() const override { return false; }

 private:
  File* file_;
  int errors_;
  bool headerEnded_ = false;
  int32_t bodyOffset_ = 0;
  std::string from_, subject_, status_;
};

}  // namespace

int FakeMailDrop::Open() {
  file_ = FileCreate(4096, true);
  if (FileOpen(file_, kReadWriteCreate, path_) < 0) return -1;
  return 1;
}

std::unique_ptr<PopIncomingMessage> FakeMailDrop::BeginMessage(int32_t listedSize, bool noDecode) {
  auto makeWriter = [&](int32_t) -> std::unique_ptr<MessageTextWriter> {
    r_.noDecodeFlags.push_back(noDecode);
    int errors = 0;
    if (!r_.conversionErrors.empty()) {
      // Each writer made uses up one number from the front; once the list is empty, writers report
      // 0 errors.
      errors = r_.conversionErrors.front();
      r_.conversionErrors.erase(r_.conversionErrors.begin());
    }
    return std::make_unique<RawWriter>(file_, errors);
  };
  auto index = [this](const StoredParts& parts, MessageTextWriter&) {
    int count = static_cast<int>(parts.lengths.size());
    r_.added.push_back({parts.start, count, parts.attachment});
    return count;
  };
  return MailboxMessage::Begin(file_, "From ???@??? Mon Jan 01 00:00:00 2024", listedSize, makeWriter, index);
}

int FakeMailDrop::Sync() {
  ++r_.syncs;
  if (r_.failSync) return -1;
  return FileSync(file_) == 0 ? 1 : -1;
}

int64_t FakeMailDrop::Size() {
  // fstat does not see bytes still in the buffer, so they are written out first.
  if (FileFlush(file_) < 0) return -1;
  struct stat info;
  return fstat(file_->handle, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

int FakeMailDrop::CutBackTo(int64_t size) {
  r_.cutBacks.push_back(size);
  // Flushed before the cut, or buffered bytes could be written after it. The seek then puts the
  // next message at the new end.
  if (FileFlush(file_) < 0 || ftruncate(file_->handle, size) != 0) return -1;
  return FileSeek(file_, 0, SEEK_END) < 0 ? -1 : 1;
}

void FakeMailDrop::Close(bool afterToldFailure) {
  // The destructor calls this too, so a drop closed earlier is counted once.
  if (!file_) return;
  ++r_.closes;
  if (afterToldFailure) ++r_.closesAfterToldFailure;
  FileClose(file_);
  FileDestroy(file_);
  file_ = nullptr;
}
