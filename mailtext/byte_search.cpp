#include "mailtext/byte_search.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char kCaseBit = 0x20;

bool IsAsciiLetter(unsigned char byte) { return static_cast<unsigned char>((byte | kCaseBit) - 'a') < 26u; }

// How often a byte occurs in mail text, roughly: its place in this list,
// most frequent first (letters as lower case); bytes not listed are rare.
// Only the choice of the bytes looked for first depends on it, never what
// is found.
constexpr std::string_view kByFrequency = " etaoinsrhl\r\ndcumfpgwyb.,v-k0123456789:/=x@<>\"'jqz";

int Rarity(unsigned char byte, bool matchCase) {
  const bool upper = byte >= 'A' && byte <= 'Z';
  const unsigned char looked = upper ? static_cast<unsigned char>(byte | kCaseBit) : byte;
  size_t place = kByFrequency.find(static_cast<char>(looked));
  int rarity = place == std::string_view::npos ? static_cast<int>(kByFrequency.size()) : static_cast<int>(place);
  // Capitals are rarer than small letters when the case counts.
  if (upper && matchCase) rarity += 16;
  return rarity;
}

}  // namespace

ByteSearcher::ByteSearcher(std::string_view pattern, bool matchCase) {
  targets_.resize(pattern.size());
  masks_.resize(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    auto byte = static_cast<unsigned char>(pattern[i]);
    const unsigned char mask = !matchCase && IsAsciiLetter(byte) ? kCaseBit : 0;
    masks_[i] = static_cast<char>(mask);
    targets_[i] = static_cast<char>(byte | mask);
  }
  if (pattern.empty()) return;
  auto rarity = [&](size_t i) { return Rarity(static_cast<unsigned char>(pattern[i]), matchCase); };
  for (size_t i = 1; i < pattern.size(); ++i)
    if (rarity(i) > rarity(first_)) first_ = i;
  // The second byte tells most when it differs from the first.
  second_ = first_;
  int best = -1;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (i == first_) continue;
    const int score = rarity(i) + (targets_[i] != targets_[first_] ? 1000 : 0);
    if (score > best) {
      best = score;
      second_ = i;
    }
  }
}

bool ByteSearcher::MatchesAt(const char* at) const {
  const size_t length = targets_.size();
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= length; k += 16) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
    __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks_.data() + k));
    __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(targets_.data() + k));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(text, mask), target)) != 0xFFFF) return false;
  }
#endif
  for (; k < length; ++k)
    if ((at[k] | masks_[k]) != targets_[k]) return false;
  return true;
}

const char* ByteSearcher::FindOneByOne(const char* from, const char* last) const {
  const size_t length = targets_.size();
  if (static_cast<size_t>(last - from) < length) return last;
  const char* const lastStart = last - length;
  const char mask = masks_[first_], target = targets_[first_];
  for (const char* at = from; at <= lastStart; ++at)
    if ((at[first_] | mask) == target && MatchesAt(at)) return at;
  return last;
}

const char* ByteSearcher::Find(const char* from, const char* last) const {
  const size_t length = targets_.size();
  if (length == 0) return from;
  if (from >= last || static_cast<size_t>(last - from) < length) return last;
  const char* at = from;
#if defined(__SSE2__)
  // Both chosen bytes compared for 16 starts at once; only the starts where
  // both agree are compared in full. Every load lies before `last`: a start
  // is taken only when the whole pattern fits after it.
  const char* const lastStart = last - length;
  const __m128i firstMask = _mm_set1_epi8(masks_[first_]), firstTarget = _mm_set1_epi8(targets_[first_]);
  const __m128i secondMask = _mm_set1_epi8(masks_[second_]), secondTarget = _mm_set1_epi8(targets_[second_]);
  for (; lastStart - at >= 15; at += 16) {
    __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + first_));
    __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + second_));
    __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(one, firstMask), firstTarget),
                                 _mm_cmpeq_epi8(_mm_or_si128(two, secondMask), secondTarget));
    for (auto starts = static_cast<uint32_t>(_mm_movemask_epi8(both)); starts != 0; starts &= starts - 1) {
      const char* start = at + __builtin_ctz(starts);
      if (MatchesAt(start)) return start;
    }
  }
#endif
  return FindOneByOne(at, last);
}

size_t ByteSearcher::Find(std::string_view text, size_t from) const {
  if (from > text.size()) return std::string_view::npos;
  if (targets_.empty()) return from;
  const char* last = text.data() + text.size();
  const char* hit = Find(text.data() + from, last);
  return hit == last ? std::string_view::npos : static_cast<size_t>(hit - text.data());
}
