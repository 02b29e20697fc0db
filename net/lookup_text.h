#pragma once
// The answer of a Ph or Finger lookup, collected into one text. It grows in
// steps of 2048 bytes up to 63,488 (31 steps): an answer that would need
// more is refused whole rather than shown cut short.
#include <cstddef>
#include <string>

class LookupText {
 public:
  static constexpr size_t kStep = 2048;
  // A capacity that reaches this is refused.
  static constexpr size_t kCapacityLimit = 65535;

  // Starts again empty, with room for one step.
  void Reset();
  // Empties the text and gives its memory back.
  void Release();
  // Makes room for `n` more bytes: 1, or -1 when the text cannot take them.
  int Grow(size_t n);
  // Appends `n` bytes, a NUL among them as a blank (nothing shown
  // could hold it): false, with nothing appended, when Grow refuses.
  bool Append(const char* bytes, size_t n);
  bool Append(const std::string& bytes) { return Append(bytes.data(), bytes.size()); }

  const std::string& Text() const { return text_; }
  size_t Capacity() const { return capacity_; }

 private:
  std::string text_;
  size_t capacity_ = 0;
};
