/*
 * Encodes a file as uuencoded lines appended to the caller's string: Begin, then Encode for each
 * piece of data, then Finish. Pieces may have any size, because an unfinished line waits in line_,
 * with count_ its characters so far and previous_ the last byte, whose low bits may still be due.
 * Finish leaves the object ready for another file.
 */
#include "codec/uuencode.h"

#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

constexpr size_t kNameMax = 129;

// A 6-bit value as a character; 0 is a blank.
char Code(unsigned value) { return static_cast<char>((value & 63) + 32); }

}  // namespace

void UuencodeEncoder::Begin(const std::string& fileName, std::string& out) {
  line_[0] = 'M';
  count_ = 0;
  out += "\r\n";
  out += Text(kTextBegin);
  out += ' ';
  out += fileName.substr(0, kNameMax);
  out += "\r\n";
}

void UuencodeEncoder::Encode(const char* data, size_t n, std::string& out) {
  char* chars = line_ + 1;
  size_t i = 0;
  // Whole lines, three bytes to four characters, while no line is begun: a
  // character at a time, with two appends per line, the encoder ran at two
  // thirds of sharutils' speed.
  constexpr size_t kLineBytes = 45;
  // With nothing pending, 100 bytes give two lines here and leave 10 for the loop below.
  while (count_ == 0 && n - i >= kLineBytes) {
    char line[1 + 60 + 2];
    line[0] = line_[0];
    char* p = line + 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data + i);
    for (size_t k = 0; k < kLineBytes; k += 3, p += 4) {
      unsigned b0 = bytes[k], b1 = bytes[k + 1], b2 = bytes[k + 2];
      p[0] = Code(b0 >> 2);
      p[1] = Code((b0 << 4) | (b1 >> 4));
      p[2] = Code((b1 << 2) | (b2 >> 6));
      p[3] = Code(b2);
    }
    p[0] = '\r';
    p[1] = '\n';
    out.append(line, sizeof line);
    i += kLineBytes;
  }
  for (; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(data[i]);
    // The remainder is never 3 here, since a group's third byte writes two characters at once.
    switch (count_ % 4) {
      case 0:
        chars[count_] = Code(b >> 2);
        break;
      case 1:
        chars[count_] = Code((previous_ << 4) | (b >> 4));
        break;
      default:
        chars[count_] = Code((previous_ << 2) | (b >> 6));
        ++count_;
        chars[count_] = Code(b);
        if (count_ == 59) {
          out.append(line_, 61);
          out += "\r\n";
          // The increment after the switch turns this into 0, the start of a new line.
          count_ = -1;
        }
        break;
    }
    previous_ = b;
    ++count_;
  }
}

void UuencodeEncoder::Finish(std::string& out) {
  if (count_ != 0) {
    // The remainder equals the bytes of the unfinished group: 10 bytes left 13 characters, and 12
    // / 4 * 3 + 1 = 10.
    int bytes = (count_ / 4) * 3 + count_ % 4;
    line_[0] = static_cast<char>(bytes + 32);
    std::string line(line_, 1 + count_);
    // Writes the low bits still held in previous_, then fills the group up to four characters with
    // blanks.
    if (count_ % 4 == 1) {
      line += Code(previous_ << 4);
      line += "  ";
    } else if (count_ % 4 == 2) {
      line += Code(previous_ << 2);
      line += ' ';
    }
    out += line;
    out += "\r\n";
    count_ = 0;
    line_[0] = 'M';
  }
  out += Text(kTextEnd);
  out += "\r\n";
}
