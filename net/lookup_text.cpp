/*
 * Collects reply bytes in a string whose capacity is counted in fixed steps, so that Append can
 * refuse an overlong text before changing it.
 */
#include "net/lookup_text.h"

#include <algorithm>

void LookupText::Reset() {
  text_.clear();
  if (capacity_ > kStep) text_.shrink_to_fit();
  capacity_ = kStep;
  text_.reserve(capacity_);
}

void LookupText::Release() {
  std::string().swap(text_);
  capacity_ = 0;
}

int LookupText::Grow(size_t n) {
  // Worked out on a copy, so a refusal changes nothing. With 2000 bytes held, 47 more fit in 2048,
  // but 48 take another step.
  size_t capacity = capacity_;
  // One byte stays free, as it did for the terminating NUL.
  while (text_.size() + n >= capacity) {
    capacity += kStep;
    if (capacity >= kCapacityLimit) return -1;
  }
  if (capacity != capacity_) {
    capacity_ = capacity;
    text_.reserve(capacity_);
  }
  return 1;
}

bool LookupText::Append(const char* bytes, size_t n) {
  if (Grow(n) != 1) return false;
  size_t start = text_.size();
  text_.append(bytes, n);
  std::replace(text_.begin() + static_cast<std::ptrdiff_t>(start), text_.end(), '\0', ' ');
  return true;
}
