#pragma once
// A byte pattern found in text at memory speed: with its letter case kept,
// or with the letters a to z and A to Z compared without their case and
// every other byte as itself (how plain ASCII mail is compared when Match
// Case is off; text that is not ASCII is compared by Unicode folding
// elsewhere). No byte is copied or changed: the text is compared where it
// lies, 16 bytes at a time where the processor allows.
#include <cstddef>
#include <string>
#include <string_view>

class ByteSearcher {
 public:
  ByteSearcher(std::string_view pattern, bool matchCase);

  // The start of the first place in [from, last) that holds the whole
  // pattern, or `last` when there is none. An empty pattern is found at
  // `from`.
  const char* Find(const char* from, const char* last) const;
  // As Find, over `text` from byte `from` on: the offset, or npos.
  size_t Find(std::string_view text, size_t from = 0) const;
  size_t size() const { return targets_.size(); }

 private:
  // True when the pattern starts at `at` (its whole length readable there).
  bool MatchesAt(const char* at) const;
  const char* FindOneByOne(const char* from, const char* last) const;

  // Per pattern byte: what a text byte OR-ed with the mask must equal (the
  // mask is 0x20 for a letter compared without case, else 0).
  std::string targets_;
  std::string masks_;
  // The two pattern bytes looked for first: the rarest ones in mail text,
  // so that few places need the whole comparison.
  size_t first_ = 0;
  size_t second_ = 0;
};
