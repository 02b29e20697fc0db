#include "net/mailbox_message.h"

#include <algorithm>
#include <cstdio>

#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/toc.h"

namespace {

// What each part repeats of a header too long to repeat whole.
constexpr size_t kRepeatedHeaderHead = 4096;

}  // namespace

std::unique_ptr<MailboxMessage> MailboxMessage::Begin(File* file, const std::string& separatorLine,
                                                      int32_t listedSize, const WriterFactory& makeWriter,
                                                      Indexer index, PendingFiles* pending) {
  long end = FileSeek(file, 0, SEEK_END);
  if (end < 0) {
    AlertFileErrors(file, FileAlertContext::kMailCheck);
    return nullptr;
  }
  std::unique_ptr<MailboxMessage> message(
      new MailboxMessage(file, static_cast<int32_t>(end), listedSize, std::move(index)));
  message->pending_ = pending;
  std::string line = separatorLine + "\r\n";
  if (FileWrite(file, line.data(), static_cast<long>(line.size())) < 0) return nullptr;
  message->writer_ = makeWriter(message->parts_.start);
  if (!message->writer_) return nullptr;
  return message;
}

MailboxMessage::~MailboxMessage() {
  // Nothing of a message that is not kept stays behind: the mailbox and its
  // table of contents keep agreeing.
  if (!kept_ && FileSeek(file_, parts_.start, SEEK_SET) >= 0) FileCutBack(file_, parts_.start);
  if (!kept_ && writer_) writer_->Discard();
  // What failed on the mailbox file is told before the fetch goes on.
  AlertFileErrors(file_, FileAlertContext::kMailCheck);
}

int MailboxMessage::FeedLine(const char* line, size_t length) {
  bool lineStart = atLineStart_;
  atLineStart_ = length > 0 && line[length - 1] == '\n';
  if (lineStart) {
    size_t bare = length;
    while (bare > 0 && (line[bare - 1] == '\r' || line[bare - 1] == '\n')) --bare;
    if (IsSeparatorLine(line, static_cast<int>(bare))) {
      escaped_.assign(">").append(line, length);
      return writer_->FeedLine(escaped_.data(), escaped_.size());
    }
  }
  return writer_->FeedLine(line, length);
}

int MailboxMessage::Finish() { return writer_->Finish(); }

int MailboxMessage::Complete() {
  if (listedSize_ < 0) {
    std::string warning = Text(partWarning_ != 0 ? partWarning_ : kTextNotTransferred) + "\r\n";
    if (FileWrite(file_, warning.data(), static_cast<long>(warning.size())) < 0) return -1;
  }
  long end = FileSeek(file_, 0, SEEK_CUR);
  if (end < 0) return -1;
  parts_.lengths.assign(1, static_cast<int32_t>(end) - parts_.start);
  int32_t limit = neverSplit_ ? 0 : SplitLimit();
  if (limit == 0 || end - parts_.start <= limit) return 1;
  return SplitLargeMessage(file_, parts_.start, writer_->BodyOffset(), static_cast<int32_t>(end), limit, &parts_);
}

int MailboxMessage::Keep() {
  // A failure from here on leaves the text in place, as it always has: the
  // records already written name it.
  kept_ = true;
  if (FileFlush(file_) < 0) return -1;
  parts_.attachment = writer_->AttachmentSaved();
  // The note after a message fetched in part would join its last paragraph.
  if (listedSize_ >= 0) parts_.flowed = writer_->StoredFlowedForm();
  int found = index_(parts_, *writer_);
  // Attachment files take their names only once the text naming them is on
  // the disk: a crash before leaves temporary files alone, which the next
  // fetch clears away, and never a named file that no message names.
  if (parts_.attachment && pending_) {
    for (auto& attachment : writer_->TakeFiles()) pending_->push_back(std::move(attachment));
  } else if (parts_.attachment && (FileSync(file_) < 0 || writer_->CommitFiles() < 0)) {
    return -1;
  }
  return found < static_cast<int>(parts_.lengths.size()) ? -1 : 1;
}

int32_t SplitLimit() {
  long limit = GetSettingLong(kSettingSplitLimit);
  if (limit <= 0) return 0;
  return static_cast<int32_t>(std::max<long>(limit, kSmallestSplitLimit));
}

int SplitLargeMessage(File* file, int32_t start, int32_t bodyOffset, int32_t end, int32_t limit,
                      StoredParts* parts) {
  if (end <= start || bodyOffset < start || bodyOffset > end) return -1;
  const size_t splitLimit = static_cast<size_t>(std::max(limit, kSmallestSplitLimit));
  std::string text(static_cast<size_t>(end - start), '\0');
  if (FileSeek(file, start, SEEK_SET) < 0 || FileRead(file, text.data(), end - start) != 1) return -1;
  size_t header = static_cast<size_t>(bodyOffset - start);
  bool closeHeader = false;
  if (header > splitLimit) {
    // A header too long to repeat: each part repeats its first 4 KB (to a
    // line end); the rest of it begins the first part's body.
    size_t lf = text.find('\n', kRepeatedHeaderHead);
    header = lf == std::string::npos ? text.size() : lf + 1;
    closeHeader = true;
  }
  if (parts) {
    parts->start = start;
    parts->lengths.assign(1, end - start);
    parts->wholeHeaderRepeated = !closeHeader;
  }
  size_t bodyLength = text.size() - header;
  size_t room = header < splitLimit ? splitLimit - header : 0;
  if (bodyLength == 0 || room == 0) return 1;
  size_t n = (bodyLength + room - 1) / room;
  size_t piece = bodyLength / n;
  std::vector<size_t> cuts{header};
  for (size_t k = 1; k < n; ++k) {
    size_t lf = text.find('\n', cuts.back() + piece);
    // No line end left: the remainder stays in the part before.
    if (lf == std::string::npos || lf + 1 >= text.size()) break;
    cuts.push_back(lf + 1);
  }
  cuts.push_back(text.size());
  int count = static_cast<int>(cuts.size() - 1);
  if (count == 1) {
    FileSeek(file, end, SEEK_SET);
    return 1;
  }
  std::string out;
  out.reserve(text.size() + count * (header + 2));
  if (parts) parts->lengths.clear();
  for (int k = 0; k < count; ++k) {
    size_t before = out.size();
    out.append(text, 0, header);
    if (closeHeader) out += "\r\n";
    out.append(text, cuts[k], cuts[k + 1] - cuts[k]);
    if (parts) parts->lengths.push_back(static_cast<int32_t>(out.size() - before));
  }
  if (FileSeek(file, start, SEEK_SET) < 0 || FileWrite(file, out.data(), static_cast<long>(out.size())) < 0 ||
      FileFlush(file) < 0)
    return -1;
  return count;
}

std::string NumberedSubject(const std::string& subject, int i, int n, int field) {
  std::string total = std::to_string(n);
  std::string part = std::to_string(i);
  if (part.size() < total.size()) part.insert(0, total.size() - part.size(), '0');
  std::string suffix = " " + part + "/" + total;
  size_t limit = static_cast<size_t>(field - 1);
  std::string result = subject.size() + suffix.size() > limit
                           ? subject.substr(0, limit > suffix.size() ? limit - suffix.size() : 0)
                           : subject;
  return (result + suffix).substr(0, limit);
}
