#include "ui/find_scan.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mailtext/byte_search.h"
#include "store/summary.h"
#include "store/toc_data.h"

namespace {

// Large enough that the reads cost nothing beside the comparison, small
// enough to stay in the cache while it is folded and searched.
constexpr size_t kBlockSize = 1 << 20;

struct MessageSpan {
  int64_t begin;
  int64_t end;
};

// The summaries in file order: a TOC sorted by subject or date lists its
// messages in another order than the file holds them.
std::vector<MessageSpan> SpansInFileOrder(const Toc& toc) {
  std::vector<MessageSpan> spans;
  spans.reserve(toc.summaries.size());
  for (const Summary* summary : toc.summaries)
    if (summary->length > 0 && summary->offset >= 0)
      spans.push_back({summary->offset, static_cast<int64_t>(summary->offset) + summary->length});
  std::sort(spans.begin(), spans.end(), [](const MessageSpan& a, const MessageSpan& b) { return a.begin < b.begin; });
  return spans;
}

// The span holding `position`, or null (bytes between messages).
const MessageSpan* SpanAt(const std::vector<MessageSpan>& spans, int64_t position) {
  // This finds the first span beginning after the position, so the one before it is the candidate.
  // With spans 0-100 and 120-200, position 110 picks the first, whose end rules it out.
  auto after = std::upper_bound(spans.begin(), spans.end(), position,
                                [](int64_t value, const MessageSpan& span) { return value < span.begin; });
  if (after == spans.begin()) return nullptr;
  const MessageSpan& span = *(after - 1);
  return position < span.end ? &span : nullptr;
}

// What marks a message that may read otherwise on screen than its bytes do:
// a byte above ASCII, ESC (ISO-2022 text), an encoded word ("=?"), or a
// flowed form ("format=flowed": an "=" before "flowed").
constexpr char kEscape = 0x1B, kEquals = '=';
constexpr std::string_view kFlowed = "flowed";

// "=" followed by "?", or by "flowed" in any letter case (quotes and
// blanks between allowed).
bool MarksAfterEquals(const char* at, const char* last) {
  const char* next = at + 1;
  if (next < last && *next == '?') return true;
  while (next < last && (*next == '"' || *next == ' ' || *next == '\t')) ++next;
  if (last - next < static_cast<ptrdiff_t>(kFlowed.size())) return false;
  return strncasecmp(next, kFlowed.data(), kFlowed.size()) == 0;
}

bool IsNotPlainAt(const char* at, const char* last) {
  auto byte = static_cast<unsigned char>(*at);
  if (byte >= 0x80 || byte == kEscape) return true;
  return byte == kEquals && MarksAfterEquals(at, last);
}

// The first byte in [from, last) where a message stops being plain ASCII
// mail, or `last`. 16 bytes at a time where the processor allows: most text
// has none, and an "=" alone is passed after a look at what follows.
const char* NextNotPlain(const char* from, const char* last) {
  const char* at = from;
#if defined(__SSE2__)
  const __m128i escape = _mm_set1_epi8(kEscape), equals = _mm_set1_epi8(kEquals);
  for (; last - at >= 16; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // The high bit of a byte above ASCII, or of a compare that held.
    __m128i marks = _mm_or_si128(bytes, _mm_or_si128(_mm_cmpeq_epi8(bytes, escape), _mm_cmpeq_epi8(bytes, equals)));
    for (auto seen = static_cast<uint32_t>(_mm_movemask_epi8(marks)); seen != 0; seen &= seen - 1)
      if (IsNotPlainAt(at + __builtin_ctz(seen), last)) return at + __builtin_ctz(seen);
  }
#endif
  for (; at < last; ++at)
    if (IsNotPlainAt(at, last)) return at;
  return last;
}

// pread may deliver less than asked, hence the loop. A count below `length` means the file ended;
// an error gives -1 even after some bytes arrived.
ssize_t ReadFully(int handle, char* buffer, size_t length, int64_t position) {
  size_t done = 0;
  while (done < length) {
    ssize_t got = pread(handle, buffer + done, length - done, static_cast<off_t>(position + done));
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool IsPlainAsciiMail(std::string_view text) {
  return NextNotPlain(text.data(), text.data() + text.size()) == text.data() + text.size();
}

std::vector<int32_t> MessagesContaining(const Toc& toc, std::string_view pattern, bool matchCase, bool* ok) {
  return MessagesToSearch(toc, pattern, matchCase, false, ok);
}

std::vector<int32_t> MessagesToSearch(const Toc& toc, std::string_view pattern, bool matchCase, bool alsoNotPlain,
                                      bool* ok) {
  if (ok) *ok = true;
  std::vector<int32_t> found;
  std::vector<MessageSpan> spans = SpansInFileOrder(toc);
  if (spans.empty() || (pattern.empty() && !alsoNotPlain)) return found;
  int handle = open(toc.mailboxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    if (ok) *ok = false;
    return found;
  }
  posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  const ByteSearcher searcher(pattern, matchCase);
  // The overlap lets a pattern or a mark that straddles two blocks be seen.
  const size_t overlap = std::max(pattern.size(), kFlowed.size() + 3) - 1;
  std::vector<char> marked(spans.size(), 0);
  std::unique_ptr<char[]> block(new char[kBlockSize + overlap]);
  int64_t position = spans.front().begin;
  const int64_t end = std::max_element(spans.begin(), spans.end(), [](const MessageSpan& a, const MessageSpan& b) {
                        return a.end < b.end;
                      })->end;
  while (position < end) {
    size_t wanted = static_cast<size_t>(std::min<int64_t>(kBlockSize + overlap, end - position));
    ssize_t got = ReadFully(handle, block.get(), wanted, position);
    if (got < 0) {
      if (ok) *ok = false;
      break;
    }
    const char* const first = block.get();
    const char* const last = first + got;
    // Marks every message from the first place `next` finds in it; one
    // place is all a message needs, so the search goes on after it.
    auto markAll = [&](auto next) {
      for (const char* from = first;;) {
        const char* hit = next(from, last);
        if (hit == last) break;
        const MessageSpan* span = SpanAt(spans, position + (hit - first));
        if (!span) {
          from = hit + 1;
          continue;
        }
        marked[static_cast<size_t>(span - spans.data())] = 1;
        if (span->end >= position + got) break;
        from = first + (span->end - position);
      }
    };
    if (alsoNotPlain) markAll(NextNotPlain);
    if (!pattern.empty() && static_cast<size_t>(got) >= pattern.size())
      markAll([&](const char* from, const char* to) { return searcher.Find(from, to); });
    if (static_cast<size_t>(got) < wanted) break;
    position = std::max(position + got - static_cast<int64_t>(overlap), position + 1);
  }
  close(handle);
  for (size_t i = 0; i < spans.size(); ++i)
    if (marked[i]) found.push_back(static_cast<int32_t>(spans[i].begin));
  return found;
}
