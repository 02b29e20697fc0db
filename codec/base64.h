#pragma once
// Base64 (the RFC 1521 alphabet), as streaming coders.
#include <cstddef>
#include <string>

class Base64Decoder {
 public:
  // Decodes `length` bytes of `buffer` in place (the output is never longer
  // than the input) and sets `length` to the number of decoded bytes. Blanks,
  // tabs, CR and LF are skipped. Returns the number of errors found: each
  // byte outside the alphabet, and every "=" that is followed by more data.
  // The state carries over to the next call.
  int Decode(char* buffer, size_t& length);
  // Decodes into a string (convenience for whole texts).
  int Decode(const std::string& in, std::string& out);
  void Reset() { *this = Base64Decoder(); }

 private:
  int groups_ = 0;      // 6-bit groups collected of the current four
  unsigned bits_ = 0;   // bits not yet output
  int equals_ = 0;      // "=" seen and not yet followed by data
};

class Base64Encoder {
 public:
  // Appends the encoding of `n` bytes to `out`: four characters for every
  // three bytes, CR LF before a group once 76 characters are on the line.
  // Up to two bytes are held over to the next call.
  void Encode(const char* data, size_t n, std::string& out);
  // Writes the held-over bytes as a group padded with "=" (no line end).
  void Finish(std::string& out);
  void Reset() { *this = Base64Encoder(); }

 private:
  void Group(const unsigned char* three, int count, std::string& out);
  unsigned char held_[2] = {};
  int heldCount_ = 0;
  int column_ = 0;
};
