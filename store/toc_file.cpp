#include "store/toc_file.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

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

// The message's UID on the server of an IMAP account, after the flowed
// form: a mark, then 4 bytes. Zeros (every record written before, and any
// message no server holds) read as no UID.
constexpr int kServerUidMarkAt = kFlowedFormAt + 1;
constexpr char kServerUidMark[3] = {'U', 'I', 'D'};
constexpr int kServerUidAt = kServerUidMarkAt + 3;
static_assert(kServerUidAt + 4 <= kSummaryRecordSize);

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
// ends it too; a line feed cannot be in it (false). At most size - 1 bytes.
bool GetText(const char* in, int size, std::string_view& out) {
  size_t n = strnlen(in, static_cast<size_t>(size));
  if (memchr(in, '\n', n)) return false;
  const char* cr = static_cast<const char*>(memchr(in, '\r', n));
  if (cr) n = static_cast<size_t>(cr - in);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  out = std::string_view(in, n);
  return true;
}

// GetText into a fixed field of `size` bytes, NUL-padded.
bool GetText(const char* in, int size, char* out) {
  std::string_view text;
  if (!GetText(in, size, text)) return false;
  memcpy(out, text.data(), text.size());
  memset(out + text.size(), 0, static_cast<size_t>(size) - text.size());
  return true;
}

// A record's text field read as GetText reads it, for the 100,000 records of
// a large mailbox: one bit mask over the whole field, 16 bytes at a time,
// instead of three scans. A text ends at the first byte below 14 when that
// is its NUL; one with a control byte before its NUL goes the long way.
// `slashes` gets the slashes of the text (bit i: byte i), `blanks` its blanks.
template <int kSize>
bool GetRecordText(const char* in, std::string_view& out, uint64_t* slashes = nullptr, uint64_t* blanks = nullptr) {
  static_assert(kSize % 16 == 0 && kSize <= 64);
#if defined(__SSE2__)
  uint64_t low = 0, slash = 0, blank = 0;
  for (int at = 0; at < kSize; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    auto bits = [at](__m128i equal) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(equal))) << at;
    };
    low |= bits(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8('\r')), bytes));
    if (slashes) slash |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
    if (blanks) blank |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
  }
  size_t n = low ? static_cast<size_t>(__builtin_ctzll(low)) : kSize;
  if (n < kSize && in[n] != '\0') {
    if (!GetText(in, kSize, out)) return false;
    n = out.size();
  }
  if (n > kSize - 1) n = kSize - 1;
  out = std::string_view(in, n);
  uint64_t before = (uint64_t{1} << n) - 1;
  if (slashes) *slashes = slash & before;
  if (blanks) *blanks = blank & before;
  return true;
#else
  if (!GetText(in, kSize, out)) return false;
  if (slashes) *slashes = memchr(out.data(), '/', out.size()) ? 1 : 0;
  if (blanks) *blanks = 0;
  return true;
#endif
}

// Whether WidenDateTextYear can change a date text: only a short year
// leaves a part after a slash at most two bytes long, up to a blank or the
// end; texts this program writes have none. A mask without bit positions
// (no SSE2) says only whether there is a slash.
bool MayWidenYear(uint64_t slashes, uint64_t blanks, size_t length) {
#if defined(__SSE2__)
  for (; slashes; slashes &= slashes - 1) {
    auto at = static_cast<size_t>(__builtin_ctzll(slashes));
    uint64_t after = blanks >> at >> 1;
    size_t tail = after ? static_cast<size_t>(__builtin_ctzll(after)) : length - at - 1;
    if (tail <= 2) return true;
  }
  return false;
#else
  (void)blanks;
  (void)length;
  return slashes != 0;
#endif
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
  PutText(out + 18, summary.DateText(), kDateTextSize);
  PutText(out + 50, summary.Sender(), kSenderSize);
  PutText(out + 114, summary.Subject(), kSubjectSize);
  Put16(out + 178, summary.windowLeft);
  Put16(out + 180, summary.windowTop);
  Put16(out + 182, summary.windowRight);
  Put16(out + 184, summary.windowBottom);
  if (summary.flowedText.flowed) {
    memcpy(out + kFlowedMarkAt, kFlowedMark, sizeof kFlowedMark);
    out[kFlowedFormAt] = summary.flowedText.deleteSpace ? kFlowedDeleteSpace : kFlowed;
  }
  if (summary.serverUid != 0) {
    memcpy(out + kServerUidMarkAt, kServerUidMark, sizeof kServerUidMark);
    Put32(out + kServerUidAt, static_cast<int32_t>(summary.serverUid));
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
  summary.serverUid = memcmp(in + kServerUidMarkAt, kServerUidMark, sizeof kServerUidMark) == 0
                          ? static_cast<uint32_t>(Get32(in + kServerUidAt))
                          : 0;
  std::string_view dateText, sender, subject;
  uint64_t slashes = 0, blanks = 0;
  if (!(GetRecordText<kDateTextSize>(in + 18, dateText, &slashes, &blanks) &&
        GetRecordText<kSenderSize>(in + 50, sender) && GetRecordText<kSubjectSize>(in + 114, subject)))
    return false;
  // Tables written when years had two digits show them written out.
  char widened[kDateTextSize];
  if (MayWidenYear(slashes, blanks, dateText.size())) {
    memcpy(widened, dateText.data(), dateText.size());
    memset(widened + dateText.size(), 0, sizeof widened - dateText.size());
    WidenDateTextYear(widened, kDateTextSize);
    dateText = std::string_view(widened, strnlen(widened, sizeof widened - 1));
  }
  summary.AssignTexts(dateText, sender, subject);
  return true;
}
