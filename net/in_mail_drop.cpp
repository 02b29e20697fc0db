#include "net/in_mail_drop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/text_format.h"
#include "codec/message_decoder.h"
#include "net/date_line.h"
#include "net/mailbox_message.h"
#include "net/pop_mail_drop.h"
#include "resources/string_ids.h"
#include "store/message_parser.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

constexpr int kMailboxBufferSize = 64 * 1024;

std::function<void(Toc*)> showNewMailHandler;

// The decoders, and the summary made from the header lines on their way to
// them.
class DecoderWriter : public MessageTextWriter {
 public:
  DecoderWriter(File* file, int32_t start, int32_t size, bool noDecode, const Toc* toc,
                const std::string& separatorLine, const PendingFiles& pending, AttachmentPlace& place)
      : decoder_(file, start, size, noDecode), summary_(toc && toc->kind == kMailboxOut, separatorLine) {
    decoder_.SetAttachmentPlace(&place);
    // Files of earlier messages not yet named hold their names.
    decoder_.SetReservedNames([&pending](const std::string& path) {
      return std::any_of(pending.begin(), pending.end(), [&path](const auto& file) { return file->path() == path; });
    });
  }
  int FeedLine(const char* line, size_t length) override {
    if (!summary_.HeaderEnded() && atLineStart_) summary_.Feed(line, length);
    atLineStart_ = length > 0 && line[length - 1] == '\n';
    int r = decoder_.FeedLine(line, length);
    if (r == kFeedHeaderEnded) {
      // The stored header is the text fed up to here. Where the decoder ends
      // it before the store would, the store reads on into the body, which
      // the decoder may have rewritten.
      headerSeen_ = summary_.HeaderEnded();
      return 2;
    }
    return r < 0 ? -1 : 1;
  }
  int Finish() override { return decoder_.Finish(); }
  std::string From() const override { return decoder_.Descriptor().from; }
  std::string Subject() const override { return decoder_.Descriptor().subject; }
  std::string Status() const override { return decoder_.Descriptor().status; }
  std::string WholeFrom() const override { return decoder_.Descriptor().wholeFrom; }
  std::string WholeSubject() const override { return decoder_.Descriptor().wholeSubject; }
  int32_t BodyOffset() const override { return decoder_.Descriptor().bodyOffset; }
  int32_t ConversionErrors() const override { return decoder_.ConversionErrors(); }
  bool AttachmentSaved() const override { return decoder_.AttachmentSaved() != 0; }
  FlowedForm StoredFlowedForm() const override { return decoder_.StoredFlowedForm(); }
  void Discard() override { decoder_.Discard(); }
  int CommitFiles() override { return decoder_.CommitAttachments(); }
  std::vector<std::unique_ptr<AttachmentFile>> TakeFiles() override { return decoder_.TakeAttachments(); }

  // True when the header lines seen give the summary the store would read
  // from the file: the stored header is theirs, and no line of the stored
  // body can pass as a separator (the mailbox output marks every line that
  // could with a ">", received or decoded).
  bool SummaryFromHeader() const { return headerSeen_; }
  const HeaderSummary& HeaderFields() const { return summary_; }

 private:
  MessageDecoder decoder_;
  HeaderSummary summary_;
  bool atLineStart_ = true;
  bool headerSeen_ = false;
};

class MailboxDrop : public ServerMailDrop {
 public:
  // The In mailbox when `name` is empty.
  MailboxDrop(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}
  ~MailboxDrop() override { Close(false); }

  void SetServerUid(uint32_t uid) override { serverUid_ = uid; }

  int Open() override {
    closed_ = false;
    // What a killed fetch left past the last message the TOC counts goes
    // first: this fetch brings it again whole, and must not glue onto it.
    toc_ = name_.empty() ? SystemMailboxForFetch(kMailboxIn) : MailboxForFetch(folder_, name_);
    if (!toc_) return -1;
    file_ = FileCreate(kMailboxBufferSize, true);
    if (!file_) return -1;
    if (FileOpen(file_, kReadWriteCreate, toc_->mailboxPath) < 0 || FileSeek(file_, 0, SEEK_END) < 0) {
      AlertFileErrors(file_, FileAlertContext::kMailCheck);
      FileDestroy(file_);
      file_ = nullptr;
      return -1;
    }
    return 1;
  }

  std::unique_ptr<PopIncomingMessage> BeginMessage(int32_t listedSize, bool noDecode) override {
    std::string separator = MakeSeparatorLine(NowSeconds());
    auto makeWriter = [&](int32_t start) -> std::unique_ptr<MessageTextWriter> {
      return std::make_unique<DecoderWriter>(file_, start, listedSize, noDecode, toc_, separator, pendingFiles_,
                                            attachmentPlace_);
    };
    auto message = MailboxMessage::Begin(file_, separator, listedSize, makeWriter,
                                         [this](const StoredParts& parts, MessageTextWriter& writer) {
                                           return AddSummaries(parts, static_cast<DecoderWriter&>(writer));
                                         },
                                         &pendingFiles_);
    if (message && !name_.empty()) {
      message->NeverSplit();
      message->SetPartWarning(kTextImapRestOnServer);
    }
    return message;
  }

  int Sync() override {
    if (FileSync(file_) < 0) {
      AlertFileErrors(file_, FileAlertContext::kMailCheck);
      return -1;
    }
    // The records were written in place through the TOC file; force them too.
    int fd = open(toc_->tocPath.c_str(), O_RDONLY | O_CLOEXEC);
    int synced = fd < 0 ? -1 : fsync(fd);
    int cause = errno;
    if (fd >= 0) close(fd);
    if (synced != 0) {
      AlertWriteFailed(toc_->tocPath, cause, FileAlertContext::kMailCheck);
      return -1;
    }
    // The messages naming them are on the disk: the attachment files take
    // their names (a crash before leaves temporary files, which the next
    // fetch clears away, and never a named file no message names).
    PendingFiles files;
    files.swap(pendingFiles_);
    for (auto& attachment : files) {
      if (attachment->Commit() < 0) {
        AlertOK(FormatText(kTextWriteFailed, attachment->path().c_str()));
        return -1;
      }
    }
    return 1;
  }

  int64_t Size() override {
    struct stat info;
    if (FileFlush(file_) < 0) {
      AlertFileErrors(file_, FileAlertContext::kMailCheck);
      return -1;
    }
    if (fstat(file_->handle, &info) != 0) {
      AlertWriteFailed(toc_->mailboxPath, errno, FileAlertContext::kMailCheck);
      return -1;
    }
    return static_cast<int64_t>(info.st_size);
  }

  int CutBackTo(int64_t size) override {
    if (FileFlush(file_) < 0) {
      AlertFileErrors(file_, FileAlertContext::kMailCheck);
      return -1;
    }
    if (::CutBackTo(toc_, size) < 0) return -1;
    return FileSeek(file_, 0, SEEK_END) < 0 ? -1 : 1;
  }

  void Close(bool afterToldFailure) override {
    // Closed once: the destructor after an explicit Close must not save (and
    // fail to save) the table of contents a second time.
    if (closed_) return;
    closed_ = true;
    if (file_) {
      FileClose(file_);
      if (afterToldFailure) file_->errors.clear();
      AlertFileErrors(file_, FileAlertContext::kMailCheck);
      FileDestroy(file_);
      file_ = nullptr;
    }
    // A record that could not be written was told; the TOC stays dirty and is
    // written when the mailbox is next saved, rather than failing twice now.
    if (toc_ && toc_->dirty && !recordWriteFailed_ && !afterToldFailure) WriteToc(toc_, false);
  }

  void ShowNewMail() override {
    if (showNewMailHandler && toc_) showNewMailHandler(toc_);
  }

 private:
  // The summaries of the parts, numbered when there are several, written at
  // once. The number of messages found, or -1.
  int AddSummaries(const StoredParts& parts, const DecoderWriter& writer) {
    int count = static_cast<int>(parts.lengths.size());
    bool fromHeader = writer.SummaryFromHeader() && parts.wholeHeaderRepeated;
    ParseState state;
    int found = 0;
    int first = static_cast<int>(toc_->summaries.size());
    bool dirtyBefore = toc_->dirty;
    int32_t offset = parts.start;
    for (int i = 1;; ++i) {
      Summary* summary;
      if (fromHeader) {
        if (i > count) break;
        summary = writer.HeaderFields().NewSummary(offset, parts.lengths[i - 1]);
        if (summary) AddNewSummary(toc_, summary);
        offset += parts.lengths[i - 1];
      } else {
        // The stored text says what the header lines could not.
        summary = ReadNextSummary(toc_, i == 1, parts.start, file_, state);
      }
      if (!summary) break;
      ++found;
      if (count > 1) SetSubject(summary, NumberedSubject(summary->Subject(), i, count, kSubjectSize).c_str());
      if (parts.attachment) summary->options |= kOptionHasAttachments;
      summary->flowedText = parts.flowed;
      summary->serverUid = serverUid_;
    }
    // The parts of a split message count together or not at all.
    if (found > 0 && !WriteSummaryRecords(toc_, first)) {
      recordWriteFailed_ = true;
      return -1;
    }
    // Records written in place leave the TOC file up to date: saving it whole
    // at the end would only cost room (and, on a full disk, a second alert).
    if (found > 0) toc_->dirty = toc_->dirty && dirtyBefore;
    AlertFileErrors(file_, FileAlertContext::kMailCheck);
    return found;
  }

  std::string folder_, name_;
  uint32_t serverUid_ = 0;
  Toc* toc_ = nullptr;
  File* file_ = nullptr;
  // Attachment files of kept messages, named at the next Sync; those never
  // named take their temporary files with them.
  PendingFiles pendingFiles_;
  // One drop serves one check: the place of its attachments is asked for
  // at most once.
  AttachmentPlace attachmentPlace_;
  bool recordWriteFailed_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<PopMailDrop> CreateInMailDrop() { return std::make_unique<MailboxDrop>(std::string(), std::string()); }

std::unique_ptr<ServerMailDrop> CreateMailboxDrop(const std::string& folder, const std::string& name) {
  return std::make_unique<MailboxDrop>(folder, name);
}

void SetShowNewMailHandler(std::function<void(Toc*)> handler) { showNewMailHandler = std::move(handler); }
