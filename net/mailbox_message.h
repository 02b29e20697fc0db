#pragma once
// How a fetched message lies in the In mailbox file, whatever writes its
// text: its separator line first, a ">" before any line that would pass as a
// separator, the warning after a message fetched only in part, a message
// longer than the SplitLimit setting split into parts that each repeat the
// header (by default nothing is split), and
// nothing left behind by a message that is not kept. The mail drops use it
// with the writer of their choice (the decoders; a plain copy in tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/attachment_file.h"
#include "mailtext/flowed_form.h"
#include "net/pop_mail_drop.h"

struct File;

// Writes a message's text into the mailbox file after its separator line.
class MessageTextWriter {
 public:
  virtual ~MessageTextWriter() = default;
  // A line (or a piece of one) as it is to be stored. 1 taken, 2 the line
  // ended the header, -1 failed.
  virtual int FeedLine(const char* line, size_t length) = 0;
  // The text ended: 1 stored, -1 failed. The file is left at the end of the text.
  virtual int Finish() = 0;
  virtual std::string From() const = 0;     // at most 31 characters
  virtual std::string Subject() const = 0;
  virtual std::string Status() const = 0;   // empty when the header had none
  virtual std::string WholeFrom() const { return From(); }     // uncut, as received
  virtual std::string WholeSubject() const { return Subject(); }
  virtual int32_t BodyOffset() const = 0;   // where the header ended in the file
  virtual int32_t ConversionErrors() const = 0;
  virtual bool AttachmentSaved() const = 0;
  // After Finish: whether the stored body is flowed text as a whole
  // (its part headers, which said so, may be gone).
  virtual FlowedForm StoredFlowedForm() const { return {}; }
  // The message is not kept: removes the files the writer made for it
  // (attachments). Writers that make none have nothing to do.
  virtual void Discard() {}
  // The message is kept and on the disk: the files the writer made for it
  // take their names. 1, or -1.
  virtual int CommitFiles() { return 1; }
  // The message is kept: hands over the files the writer made for it, for
  // the caller to name once the message is on the disk.
  virtual std::vector<std::unique_ptr<AttachmentFile>> TakeFiles() { return {}; }
};

// Attachment files of kept messages waiting for their messages to reach the
// disk (a mail drop names them all after its next sync).
using PendingFiles = std::vector<std::unique_ptr<AttachmentFile>>;

// Where the messages made of one fetched message lie.
struct StoredParts {
  int32_t start = 0;             // the first part's separator line
  std::vector<int32_t> lengths;  // of each part, one after the other from `start`
  // False when the header was too long to repeat: each part then repeats
  // its first 4 KB only, and the rest of it begins the first part's body.
  bool wholeHeaderRepeated = true;
  bool attachment = false;       // an attachment file was saved
  FlowedForm flowed;             // the body is flowed text (never for a message fetched in part)
};

class MailboxMessage : public PopIncomingMessage {
 public:
  // The writer for the message whose separator line begins at `start`.
  using WriterFactory = std::function<std::unique_ptr<MessageTextWriter>(int32_t start)>;
  // Adds the summaries of the parts: the number of messages found, or -1.
  using Indexer = std::function<int(const StoredParts& parts, MessageTextWriter& writer)>;

  // Writes `separatorLine` and CR LF at the end of `file` and makes the
  // writer. Null (with nothing left in the file) when either fails.
  // With `pending`, Keep hands the attachment files over to it instead of
  // forcing the message to the disk and naming them itself.
  static std::unique_ptr<MailboxMessage> Begin(File* file, const std::string& separatorLine, int32_t listedSize,
                                               const WriterFactory& makeWriter, Indexer index,
                                               PendingFiles* pending = nullptr);
  ~MailboxMessage() override;

  int FeedLine(const char* line, size_t length) override;
  int Finish() override;
  int Complete() override;
  void MarkWhole() override { listedSize_ = 0; }
  // Whatever the SplitLimit setting says, the message stays one: a mirrored
  // mailbox holds one message per server message.
  void NeverSplit() { neverSplit_ = true; }
  // The string-table text put after a message fetched in part (by default
  // the one that tells how to have POP fetch the whole).
  void SetPartWarning(int text) { partWarning_ = text; }
  int Keep() override;
  std::string From() const override { return writer_->From(); }
  std::string Subject() const override { return writer_->Subject(); }
  std::string Status() const override { return writer_->Status(); }
  std::string WholeFrom() const override { return writer_->WholeFrom(); }
  std::string WholeSubject() const override { return writer_->WholeSubject(); }
  int32_t ConversionErrors() const override { return writer_->ConversionErrors(); }

 private:
  MailboxMessage(File* file, int32_t start, int32_t listedSize, Indexer index)
      : file_(file), listedSize_(listedSize), index_(std::move(index)) {
    parts_.start = start;
  }

  File* file_;
  int32_t listedSize_;
  Indexer index_;
  PendingFiles* pending_ = nullptr;
  std::unique_ptr<MessageTextWriter> writer_;
  StoredParts parts_;
  bool atLineStart_ = true;  // the next piece fed begins a line
  bool kept_ = false;
  bool neverSplit_ = false;
  int partWarning_ = 0;  // 0: the POP one
  std::string escaped_;
};

// The smallest limit a split may have: each part repeats up to 4 KB of the
// header and must still carry some of the body.
constexpr int32_t kSmallestSplitLimit = 8192;
// The size above which a fetched message is split, from the SplitLimit
// setting: 0 for never (the default; the program's text windows hold any
// size); a positive value below kSmallestSplitLimit counts as that.
int32_t SplitLimit();

// Rewrites the message at [start, end) of the mailbox file (header up to
// `bodyOffset`) as consecutive messages of at most `limit` bytes each
// (at least kSmallestSplitLimit), every one with the separator line and
// header, and leaves the file at their end. The number of messages, or -1.
// `parts` (when given) learns where they lie.
int SplitLargeMessage(File* file, int32_t start, int32_t bodyOffset, int32_t end, int32_t limit,
                      StoredParts* parts = nullptr);
