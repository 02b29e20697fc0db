#pragma once
// Quoted-printable, as streaming coders.
#include <cstddef>
#include <string>

// The value of a hexadecimal digit (either letter case), or -1.
int HexDigitValue(char c);

class QuotedPrintableDecoder {
 public:
  // Decodes in place and sets `length` to the decoded length. "=XX" gives
  // the byte XX; "=" followed by a line end is a soft line break (nothing is
  // output); "=" followed by anything but two hexadecimal digits counts one
  // error and outputs nothing. The state carries over from line to line.
  // Returns the number of errors.
  int Decode(char* buffer, size_t& length);
  int Decode(const std::string& in, std::string& out);
  void Reset() { *this = QuotedPrintableDecoder(); }

 private:
  int state_ = 0;  // 0 plain, 1 after "=", 2 after "=" and one more character
  char previous_ = 0;
};

class QuotedPrintableEncoder {
 public:
  // Appends the encoding of one buffer: bytes "!" to "~" except "=" stay, a
  // blank stays unless it ends the buffer or precedes CR, everything else
  // becomes "=XX"; CR and LF pass (LF starts a new line). Soft line breaks
  // ("=" CR LF) keep lines within 76 characters and fall between words.
  void Encode(const char* data, size_t n, std::string& out);
  void Reset() { column_ = 0; }

 private:
  int column_ = 0;
};
