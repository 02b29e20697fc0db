#pragma once
// Reading the fields of the dates mail is written with (separator lines,
// "Date:" fields) by hand: indexing a large mailbox reads two dates per
// message, and a scanf call or twelve strncasecmp calls cost more than the
// rest of the work.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>

#include "mailtext/date_names.h"

// isspace of the C locale, without a library call per character.
inline bool IsDateSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The fast readers of the common forms take only the digits 0-9, as
// isdigit of every locale does.
inline bool IsDateDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the n digits at p; false when one of them is no digit (the
// reading stops there, so a NUL ends it).
inline bool DateDigits(const char* p, int n, int& value) {
  value = 0;
  for (int i = 0; i < n; ++i) {
    if (!IsDateDigit(p[i])) return false;
    value = value * 10 + (p[i] - '0');
  }
  return true;
}

// The index (0 for January) of the month whose English name begins with the
// first three letters of `name` in either letter case, or -1.
inline int MonthIndex(const char* name) {
  if (!name[0] || !name[1] || !name[2]) return -1;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
  const char first = lower(name[0]), second = lower(name[1]), third = lower(name[2]);
  for (int i = 0; i < 12; ++i) {
    const char* month = kMonthNames[i];
    if (lower(month[0]) == first && lower(month[1]) == second && lower(month[2]) == third) return i;
  }
  return -1;
}

// Past the word at `p` and the white space after it.
inline const char* SkipDateWord(const char* p) {
  while (*p && !IsDateSpace(*p)) ++p;
  while (*p && IsDateSpace(*p)) ++p;
  return p;
}

// Reads the fields of a date as scanf would read them with the formats of
// the dates of separator lines and Date: fields ("%3s %d %d:%d:%d %d",
// "%d %3s %d %d:%d:%d", "%d-%3s-%d %d:%d:%d.%d": a blank stands for any run
// of white space, each number may have a sign and white space before it).
// The text is a C string.
class DateScanner {
 public:
  explicit DateScanner(const char* text) : p_(text) {}
  bool Word(char* out, size_t max) {
    SkipSpace();
    size_t n = 0;
    while (n < max && *p_ && !IsDateSpace(*p_)) out[n++] = *p_++;
    out[n] = '\0';
    return n > 0;
  }
  bool Number(int& value) {
    SkipSpace();
    bool negative = *p_ == '-';
    if (*p_ == '+' || *p_ == '-') ++p_;
    if (!isdigit(static_cast<unsigned char>(*p_))) return false;
    int64_t n = 0;
    while (isdigit(static_cast<unsigned char>(*p_))) {
      if (n < INT32_MAX) n = n * 10 + (*p_ - '0');
      ++p_;
    }
    n = std::min<int64_t>(n, INT32_MAX);
    value = static_cast<int>(negative ? -n : n);
    return true;
  }
  bool Literal(char c) {
    if (*p_ != c) return false;
    ++p_;
    return true;
  }

 private:
  void SkipSpace() {
    while (IsDateSpace(*p_)) ++p_;
  }
  const char* p_;
};
