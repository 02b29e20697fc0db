#include "net/in_mail_drop.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/text_format.h"
#include "codec/message_decoder.h"
#include "net/pop_mail_drop.h"
#include "resources/string_ids.h"
#include "store/message_parser.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

constexpr int kMailboxBufferSize = 64 * 1024;

std::function<void(Toc*)> showNewMailHandler;

class DecoderWriter : public PopMessageWriter {
 public:
  DecoderWriter(File* file, int32_t start, int32_t size, bool noDecode) : decoder_(file, start, size, noDecode) {}
  int FeedLine(const char* line, size_t length) override {
    int r = decoder_.FeedLine(line, length);
    if (r == kFeedHeaderEnded) return 2;
    return r < 0 ? -1 : 1;
  }
  int Finish() override { return decoder_.Finish(); }
  bool HeaderEnded() const override { return decoder_.HeaderEnded(); }
  std::string From() const override { return decoder_.Descriptor().from; }
  std::string Subject() const override { return decoder_.Descriptor().subject; }
  std::string Status() const override { return decoder_.Descriptor().status; }
  int32_t BodyOffset() const override { return decoder_.Descriptor().bodyOffset; }
  int32_t ConversionErrors() const override { return decoder_.ConversionErrors(); }
  bool AttachmentSaved() const override { return decoder_.AttachmentSaved() != 0; }

 private:
  MessageDecoder decoder_;
};

class InMailDrop : public PopMailDrop {
 public:
  ~InMailDrop() override { Close(); }

  int Open() override {
    toc_ = SystemMailbox(kMailboxIn);
    if (!toc_) return -1;
    file_ = FileCreate(kMailboxBufferSize, true);
    if (!file_) return -1;
    if (FileOpen(file_, kReadWriteCreate, toc_->mailboxPath) < 0 || FileSeek(file_, 0, SEEK_END) < 0) {
      AlertFileErrors(file_);
      FileDestroy(file_);
      file_ = nullptr;
      return -1;
    }
    return 1;
  }
  File* Mailbox() override { return file_; }
  std::unique_ptr<PopMessageWriter> NewWriter(int32_t start, int32_t size, bool noDecode) override {
    return std::make_unique<DecoderWriter>(file_, start, size, noDecode);
  }
  std::string SeparatorLine(time_t when) override { return MakeSeparatorLine(static_cast<int32_t>(when)); }
  bool IsSeparatorLine(const char* line, int length) override { return ::IsSeparatorLine(line, length); }

  int AddSummaries(int32_t start, int parts, bool attachment) override {
    ParseState state;
    int found = 0;
    for (int i = 1;; ++i) {
      Summary* summary = ReadNextSummary(toc_, i == 1, start, file_, state);
      if (!summary) break;
      ++found;
      if (parts > 1) SetSubject(summary, NumberedSubject(summary->subject, i, parts, kSubjectSize).c_str());
      if (attachment) summary->options |= kOptionHasAttachments;
      if (!WriteSummaryRecord(toc_, summary)) return -1;
    }
    AlertFileErrors(file_);
    return found;
  }

  int Sync() override {
    if (FileSync(file_) < 0) {
      AlertFileErrors(file_);
      AlertOK(FormatText(kTextWriteFailed, toc_->mailboxPath.c_str()));
      return -1;
    }
    // The records were written in place through the TOC file; force them too.
    int fd = open(toc_->tocPath.c_str(), O_RDONLY | O_CLOEXEC);
    int synced = fd < 0 ? -1 : fsync(fd);
    if (fd >= 0) close(fd);
    if (synced != 0) {
      AlertOK(FormatText(kTextWriteFailed, toc_->tocPath.c_str()));
      return -1;
    }
    return 1;
  }

  void Close() override {
    if (file_) {
      FileClose(file_);
      AlertFileErrors(file_);
      FileDestroy(file_);
      file_ = nullptr;
    }
    if (toc_ && toc_->dirty) WriteToc(toc_, false);
  }

  void ShowNewMail() override {
    if (showNewMailHandler && toc_) showNewMailHandler(toc_);
  }

 private:
  Toc* toc_ = nullptr;
  File* file_ = nullptr;
};

}  // namespace

std::unique_ptr<PopMailDrop> CreateInMailDrop() { return std::make_unique<InMailDrop>(); }

void SetShowNewMailHandler(std::function<void(Toc*)> handler) { showNewMailHandler = std::move(handler); }
