/*
 * Finds the messages that hold a text by searching the mailbox file block by block and mapping
 * each hit's file position back to the message around it. The spans are sorted first, because
 * SpanAt looks them up by binary search. Text and blocks go through the same folding when case is
 * ignored, so both sides compare alike. Neighbouring blocks overlap by one byte less than the
 * text, so a match across their border is still seen whole.
 */
#include "ui/find_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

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

void FoldLetters(char* bytes, size_t length) {
  // Written without a branch so that the compiler makes it a vector loop.
  for (size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    // The unsigned subtraction wraps for bytes below 'a', so one comparison tests both ends of the
    // range: 'c' gives 2 and becomes 'C', '[' gives 250 and stays.
    bytes[i] = static_cast<char>(byte - (static_cast<unsigned char>(byte - 'a') < 26u ? 32 : 0));
  }
}

std::string FoldedLetters(std::string_view text) {
  std::string folded(text);
  FoldLetters(folded.data(), folded.size());
  return folded;
}

std::vector<int32_t> MessagesContaining(const Toc& toc, std::string_view pattern, bool matchCase, bool* ok) {
  if (ok) *ok = true;
  std::vector<int32_t> found;
  std::vector<MessageSpan> spans = SpansInFileOrder(toc);
  // An empty pattern must leave here, since needle.size() - 1 below would wrap around.
  if (spans.empty() || pattern.empty()) return found;
  int handle = open(toc.mailboxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    if (ok) *ok = false;
    return found;
  }
  posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::string needle = matchCase ? std::string(pattern) : FoldedLetters(pattern);
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  const size_t overlap = needle.size() - 1;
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
    if (static_cast<size_t>(got) < needle.size()) break;
    if (!matchCase) FoldLetters(block.get(), static_cast<size_t>(got));
    char* const first = block.get();
    char* const last = first + got;
    // For a 5-byte text the overlap is 4: a full block has 1048580 bytes and the next starts
    // 1048576 further on.
    int64_t next = position + got - static_cast<int64_t>(overlap);
    for (char* from = first;;) {
      char* hit = std::search(from, last, searcher);
      if (hit == last) break;
      int64_t at = position + (hit - first);
      const MessageSpan* span = SpanAt(spans, at);
      if (!span) {
        // Only one byte is passed, because a match overlapping this one may begin inside a
        // message.
        from = hit + 1;
        continue;
      }
      // One hit is all a message needs: go on after it.
      found.push_back(static_cast<int32_t>(span->begin));
      if (span->end >= position + got) {
        next = span->end;
        break;
      }
      from = first + (span->end - position);
    }
    if (static_cast<size_t>(got) < wanted) break;
    position = std::max(next, position + 1);
  }
  close(handle);
  std::sort(found.begin(), found.end());
  // A message ending inside the overlap can be hit in both blocks.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}
