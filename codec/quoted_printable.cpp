/*
 * Converts text to and from quoted-printable buffer by buffer. What must survive between calls
 * stays in the object: the decoder's place within an "=" sequence, the encoder's column. One
 * object thus serves one text at a time and needs Reset before an unrelated one.
 */
#include "codec/quoted_printable.h"

namespace {

constexpr int kLineMax = 76;

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

bool IsLiteral(unsigned char c) { return (c >= '!' && c <= '<') || (c >= '>' && c <= '~'); }

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Output never grows, so writing cannot overtake reading in the shared buffer. "=4" ending one
// call and "1" starting the next still give "A".
int QuotedPrintableDecoder::Decode(char* buffer, size_t& length) {
  int errors = 0;
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = buffer[i];
    switch (state_) {
      case 0:
        if (c == '=') state_ = 1;
        else buffer[out++] = c;
        break;
      case 1:
        if (c == '\r') break;
        if (c == '\n') { state_ = 0; break; }
        previous_ = c;
        state_ = 2;
        break;
      default: {
        int high = HexDigitValue(previous_), low = HexDigitValue(c);
        if (high >= 0 && low >= 0) buffer[out++] = static_cast<char>(high * 16 + low);
        else ++errors;
        state_ = 0;
        break;
      }
    }
  }
  length = out;
  return errors;
}

int QuotedPrintableDecoder::Decode(const std::string& in, std::string& out) {
  out = in;
  size_t n = out.size();
  int errors = Decode(out.data(), n);
  out.resize(n);
  return errors;
}

void QuotedPrintableEncoder::Encode(const char* data, size_t n, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  auto softBreak = [&] {
    out += "=\r\n";
    column_ = 0;
  };
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = bytes[i];
    if (c == '\r') {
      out += '\r';
      continue;
    }
    if (c == '\n') {
      out += '\n';
      column_ = 0;
      continue;
    }
    bool literal = IsLiteral(c);
    if (IsBlank(c)) {
      // At the buffer's end the next byte is unknown and could be CR, so the blank is encoded.
      literal = i + 1 < n && bytes[i + 1] != '\r';
      if (literal) {
        // Break before the blank when the word after it would not fit.
        int width = 1;
        for (size_t j = i + 1; j < n && !IsBlank(bytes[j]) && bytes[j] != '\r' && bytes[j] != '\n'; ++j)
          width += IsLiteral(bytes[j]) ? 1 : 3;
        // The extra 1 reserves room for the "=" of a soft break. At column 70, a blank and a
        // six-letter word need 70 + 7 + 1 = 78, so the break comes first.
        if (column_ > 0 && column_ + width + 1 > kLineMax) softBreak();
      }
    }
    int width = literal ? 1 : 3;
    // Splits words too long for a line, but never within an "=XX".
    if (column_ + width + 1 > kLineMax) softBreak();
    if (literal) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    column_ += width;
  }
}
