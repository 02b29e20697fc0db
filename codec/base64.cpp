#include "codec/base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for the alphabet, -1 skipped (blanks and line ends), -2 "=", -3 other.
struct DecodeTable {
  signed char value[256];
  DecodeTable() {
    for (int i = 0; i < 256; ++i) value[i] = -3;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    for (unsigned char blank : {' ', '\t', '\r', '\n'}) value[blank] = -1;
    value[static_cast<unsigned char>('=')] = -2;
  }
};
const DecodeTable kTable;

// Whole groups of four alphabet characters from `i` on, three bytes each,
// for as long as they come; `i` and `out` move past them. The bits of the
// group's last character stay in `bits`, as the character-wise path leaves them.
inline void DecodeWholeGroups(char* buffer, size_t length, size_t& i, size_t& out, unsigned& bits) {
  const auto* in = reinterpret_cast<const unsigned char*>(buffer);
  while (i + 4 <= length) {
    int a = kTable.value[in[i]], b = kTable.value[in[i + 1]], c = kTable.value[in[i + 2]],
        d = kTable.value[in[i + 3]];
    if ((a | b | c | d) < 0) return;
    unsigned v = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                 (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
    buffer[out] = static_cast<char>(v >> 16);
    buffer[out + 1] = static_cast<char>((v >> 8) & 0xFF);
    buffer[out + 2] = static_cast<char>(v & 0xFF);
    out += 3;
    i += 4;
    bits = static_cast<unsigned>(d);
  }
}

}  // namespace

int Base64Decoder::Decode(char* buffer, size_t& length) {
  int errors = 0;
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    // Between groups, with no padding pending, the common case goes four
    // characters at a time; the rest (line ends, padding, stray bytes) one by one.
    if (groups_ == 0 && equals_ == 0) {
      DecodeWholeGroups(buffer, length, i, out, bits_);
      if (i >= length) break;
    }
    int v = kTable.value[static_cast<unsigned char>(buffer[i])];
    if (v == -1) continue;
    if (v == -2) { ++equals_; continue; }
    if (v == -3) { ++errors; continue; }
    if (equals_) {
      // Data after padding: the padding was not the end after all.
      errors += equals_;
      equals_ = 0;
    }
    bits_ = (bits_ << 6) | static_cast<unsigned>(v);
    // A byte is complete with the 2nd, 3rd and 4th character of a group.
    switch (groups_) {
      case 0: break;
      case 1: buffer[out++] = static_cast<char>((bits_ >> 4) & 0xFF); break;
      case 2: buffer[out++] = static_cast<char>((bits_ >> 2) & 0xFF); break;
      case 3: buffer[out++] = static_cast<char>(bits_ & 0xFF); break;
    }
    groups_ = (groups_ + 1) & 3;
    bits_ &= 0x3F;  // only the last character's bits can still be needed
  }
  length = out;
  return errors;
}

int Base64Decoder::Decode(const std::string& in, std::string& out) {
  out = in;
  size_t n = out.size();
  int errors = Decode(out.data(), n);
  out.resize(n);
  return errors;
}

void Base64Encoder::Group(const unsigned char* three, int count, std::string& out) {
  char group[6];
  char* p = group;
  // The break waits for the next group, so text that ends at column 76 gets no line end.
  if (column_ >= 76) {
    *p++ = '\r';
    *p++ = '\n';
    column_ = 0;
  }
  unsigned v = (three[0] << 16) | ((count > 1 ? three[1] : 0) << 8) | (count > 2 ? three[2] : 0);
  *p++ = kAlphabet[(v >> 18) & 63];
  *p++ = kAlphabet[(v >> 12) & 63];
  *p++ = count > 1 ? kAlphabet[(v >> 6) & 63] : '=';
  *p++ = count > 2 ? kAlphabet[v & 63] : '=';
  out.append(group, static_cast<size_t>(p - group));
  column_ += 4;
}

void Base64Encoder::Encode(const char* data, size_t n, std::string& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  unsigned char three[3];
  if (heldCount_) {
    while (heldCount_ < 3 && i < n) {
      // held_ has room for two bytes only; the third goes straight into three.
      if (heldCount_ < 2) held_[heldCount_] = bytes[i];
      else three[2] = bytes[i];
      ++heldCount_;
      ++i;
    }
    if (heldCount_ < 3) return;
    three[0] = held_[0];
    three[1] = held_[1];
    Group(three, 3, out);
    heldCount_ = 0;
  }
  // Whole groups straight into the output.
  size_t groups = (n - i) / 3;
  size_t start = out.size();
  // One CR LF for each 19 groups (76 characters), plus one because the line may be full already:
  // 20 groups from column 76 need 2 breaks, and 20 / 19 + 1 = 2.
  out.resize(start + groups * 4 + (groups / 19 + 1) * 2);
  char* p = out.data() + start;
  for (; i + 3 <= n; i += 3) {
    if (column_ >= 76) {
      *p++ = '\r';
      *p++ = '\n';
      column_ = 0;
    }
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
    column_ += 4;
  }
  out.resize(static_cast<size_t>(p - out.data()));
  while (i < n) held_[heldCount_++] = bytes[i++];
}

void Base64Encoder::Finish(std::string& out) {
  if (heldCount_) Group(held_, heldCount_, out);
  heldCount_ = 0;
}
