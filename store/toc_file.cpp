#include "store/toc_file.h"

#include <cstring>

#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/dates.h"
#include "store/summary.h"
#include "store/toc_data.h"

namespace {

void Put16(char* out, int value) {
  auto v = static_cast<uint16_t>(value);
  out[0] = static_cast<char>(v & 0xFF);
  out[1] = static_cast<char>(v >> 8);
}

void Put32(char* out, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

int16_t Get16(const char* in) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(in[0]) |
                                                    (static_cast<unsigned char>(in[1]) << 8)));
}

// The recorded mailbox size: 8 bytes at 70, then a mark at 78. Older TOCs
// have zeros there, which must read as "not recorded" rather than as an
// empty mailbox.
constexpr int kMailboxSizeAt = 70;
constexpr int kMailboxSizeMarkAt = 78;
constexpr char kMailboxSizeMark[4] = {'S', 'I', 'Z', '1'};

// The record's reserved bytes, after the window rectangle, to its end.
constexpr int kReservedAt = 186;

// The flowed form of a message's text, in the reserved bytes: a mark at
// their start, then 1 (flowed) or 2 (flowed, delsp=yes). Records written
// before have zeros there and read as not flowed; readers that know
// nothing of it ignore those bytes.
constexpr int kFlowedMarkAt = kReservedAt;
constexpr char kFlowedMark[3] = {'F', 'L', 'W'};
constexpr int kFlowedFormAt = kReservedAt + 3;
constexpr char kFlowed = 1;
constexpr char kFlowedDeleteSpace = 2;

int32_t Get32(const char* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return static_cast<int32_t>(v);
}

void PutText(char* out, const char* text, int size) {
  memset(out, 0, static_cast<size_t>(size));
  size_t n = strnlen(text, static_cast<size_t>(size - 1));
  memcpy(out, text, n);
}

// A string field as the line reader takes it: up to a NUL; a carriage return
// ends it too; a line feed cannot be in it.
bool GetText(const char* in, int size, char* out) {
  size_t n = strnlen(in, static_cast<size_t>(size));
  if (memchr(in, '\n', n)) return false;
  const char* cr = static_cast<const char*>(memchr(in, '\r', n));
  if (cr) n = static_cast<size_t>(cr - in);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(out, in, n);
  memset(out + n, 0, static_cast<size_t>(size) - n);
  return true;
}

}  // namespace

std::string TocPathOf(const std::string& mailboxPath) {
  size_t slash = mailboxPath.rfind('/');
  size_t dot = mailboxPath.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return mailboxPath + "." + LoadText(kTextTocExtension);
  return mailboxPath.substr(0, dot + 1) + LoadText(kTextTocExtension);
}

void EncodeTocHeader(const Toc& toc, int count, char* out) {
  memset(out, 0, kTocHeaderSize);
  PutText(out, toc.version, 8);
  PutText(out + 8, toc.name, kTocNameSize);
  Put16(out + 40, toc.kind);
  Put16(out + 42, toc.sortOrder);
  Put16(out + 44, toc.needsCompaction);
  Put16(out + 46, toc.windowLeft);
  Put16(out + 48, toc.windowTop);
  Put16(out + 50, toc.windowRight);
  Put16(out + 52, toc.windowBottom);
  for (int i = 0; i < kColumnCount; ++i) Put16(out + 54 + 2 * i, toc.columnWidths[i]);
  if (toc.recordedMailboxSize >= 0) {
    auto size = static_cast<uint64_t>(toc.recordedMailboxSize);
    for (int i = 0; i < 8; ++i) out[kMailboxSizeAt + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    memcpy(out + kMailboxSizeMarkAt, kMailboxSizeMark, sizeof kMailboxSizeMark);
  }
  Put16(out + 102, count);
}

void EncodeSummaryRecord(const Summary& summary, char* out) {
  // Every byte before the reserved ones is written below; only those are
  // cleared (clearing the whole record first cost more than the rest).
  memset(out + kReservedAt, 0, kSummaryRecordSize - kReservedAt);
  Put32(out, summary.offset);
  Put32(out + 4, summary.length);
  Put32(out + 8, summary.date);
  Put16(out + 12, summary.status);
  Put16(out + 14, summary.options & kStoredOptionsMask);
  Put16(out + 16, summary.priority);
  PutText(out + 18, summary.dateText, kDateTextSize);
  PutText(out + 50, summary.sender, kSenderSize);
  PutText(out + 114, summary.subject, kSubjectSize);
  Put16(out + 178, summary.windowLeft);
  Put16(out + 180, summary.windowTop);
  Put16(out + 182, summary.windowRight);
  Put16(out + 184, summary.windowBottom);
  if (summary.flowedText.flowed) {
    memcpy(out + kFlowedMarkAt, kFlowedMark, sizeof kFlowedMark);
    out[kFlowedFormAt] = summary.flowedText.deleteSpace ? kFlowedDeleteSpace : kFlowed;
  }
}

bool DecodeTocHeader(const char* in, Toc& toc, int& count) {
  char version[8];
  if (!GetText(in, 8, version) || !GetText(in + 8, kTocNameSize, toc.name)) return false;
  memcpy(toc.version, version, sizeof version);
  toc.kind = Get16(in + 40);
  toc.sortOrder = Get16(in + 42);
  toc.needsCompaction = Get16(in + 44);
  toc.windowLeft = Get16(in + 46);
  toc.windowTop = Get16(in + 48);
  toc.windowRight = Get16(in + 50);
  toc.windowBottom = Get16(in + 52);
  for (int i = 0; i < kColumnCount; ++i) toc.columnWidths[i] = Get16(in + 54 + 2 * i);
  count = static_cast<uint16_t>(Get16(in + 102));
  toc.recordedMailboxSize = -1;
  if (memcmp(in + kMailboxSizeMarkAt, kMailboxSizeMark, sizeof kMailboxSizeMark) == 0) {
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= static_cast<uint64_t>(static_cast<unsigned char>(in[kMailboxSizeAt + i])) << (8 * i);
    if (size <= static_cast<uint64_t>(INT64_MAX)) toc.recordedMailboxSize = static_cast<int64_t>(size);
  }
  return true;
}

bool DecodeSummaryRecord(const char* in, Summary& summary) {
  summary.offset = Get32(in);
  summary.length = Get32(in + 4);
  summary.date = Get32(in + 8);
  summary.status = Get16(in + 12);
  summary.options = static_cast<unsigned short>(Get16(in + 14)) & kStoredOptionsMask;
  summary.priority = Get16(in + 16);
  summary.windowLeft = Get16(in + 178);
  summary.windowTop = Get16(in + 180);
  summary.windowRight = Get16(in + 182);
  summary.windowBottom = Get16(in + 184);
  summary.flowedText = FlowedForm{};
  if (memcmp(in + kFlowedMarkAt, kFlowedMark, sizeof kFlowedMark) == 0) {
    summary.flowedText.flowed = in[kFlowedFormAt] == kFlowed || in[kFlowedFormAt] == kFlowedDeleteSpace;
    summary.flowedText.deleteSpace = in[kFlowedFormAt] == kFlowedDeleteSpace;
  }
  if (!(GetText(in + 18, kDateTextSize, summary.dateText) && GetText(in + 50, kSenderSize, summary.sender) &&
        GetText(in + 114, kSubjectSize, summary.subject)))
    return false;
  // Tables written when years had two digits show them written out.
  WidenDateTextYear(summary.dateText, kDateTextSize);
  return true;
}
