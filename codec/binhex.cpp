/*
 * Turns BinHex text into a file header and fork bytes, and back. When decoding, Feed cuts the text
 * at the colon, SixBit packs characters into bytes, RunLength expands runs, and Output moves
 * stage_ through name, header, forks and CRCs. Fork bytes gather in forkBuffer_, which FlushFork
 * empties before Feed returns. Encoding needs Begin first, then Encode for each piece of the data
 * fork, then Finish. In both directions crc_ covers the bytes of the current section as they are
 * without run marks, and starts again at 0 for the next.
 */
#include "codec/binhex.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr unsigned char kRunMark = 0x90;
constexpr int kLineLength = 64;
// Characters decoded per pass: bounds the kept byte buffer (3/4 of it).
constexpr size_t kCharactersPerPass = 64 * 1024;
// Fork bytes collected before OnFork is called within one Feed.
constexpr size_t kForkFlush = 64 * 1024;

struct DecodeTable {
  signed char value[256];
  DecodeTable() {
    // A negative value for everything outside the alphabet lets SixBit test four characters with
    // one OR.
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
};
const DecodeTable kTable;

// CRC-16/XMODEM by slicing: row k gives the CRC of a byte followed by k
// zero bytes, so eight bytes take eight independent lookups instead of a
// chain of eight.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    uint32_t reg = byte << 8;
    for (int bit = 0; bit < 8; ++bit) reg = ((reg << 1) ^ ((reg & 0x8000) ? 0x1021 : 0)) & 0xFFFF;
    tables[0][byte] = static_cast<uint16_t>(reg);
  }
  for (size_t k = 1; k < 8; ++k)
    for (unsigned byte = 0; byte < 256; ++byte) {
      // Appends one zero byte to the row before. For byte 1, row 0 holds 0x1021, so row 1 holds
      // 0x2100 ^ tables[0][0x10] = 0x2100 ^ 0x1231 = 0x3331.
      uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  return tables;
}
constexpr CrcTables kCrc = MakeCrcTables();

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

uint16_t BinHexCrc(uint16_t crc, const unsigned char* bytes, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // The register's two bytes are folded into the first two data bytes. Each byte then uses the
    // row for the number of bytes after it in the block: 7 for the first, 0 for the last. The
    // result equals eight rounds of the loop below, so callers may split the data anywhere.
    crc = kCrc[7][(crc >> 8) ^ bytes[i]] ^ kCrc[6][(crc & 0xFF) ^ bytes[i + 1]] ^ kCrc[5][bytes[i + 2]] ^
          kCrc[4][bytes[i + 3]] ^ kCrc[3][bytes[i + 4]] ^ kCrc[2][bytes[i + 5]] ^ kCrc[1][bytes[i + 6]] ^
          kCrc[0][bytes[i + 7]];
  }
  for (; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ kCrc[0][(crc >> 8) ^ bytes[i]]);
  return crc;
}

void BinHexDecoder::Reset() {
  stage_ = kName;
  outcome_ = kGood;
  groupPosition_ = 0;
  bits_ = 0;
  runPending_ = false;
  last_ = 0;
  nameArea_.clear();
  nameLength_ = -1;
  headerCount_ = 0;
  left_ = 0;
  crc_ = 0;
  expected_ = 0;
  header_ = BinHexHeader();
  forkBuffer_.clear();
  crcErrors_ = 0;
  consumed_ = 0;
}

// The text must start after its opening colon, since the first colon found counts as the end.
// Returns the characters used up, the closing colon included; without a colon that is all of them,
// even those after the last stage.
size_t BinHexDecoder::Feed(const char* chars, size_t n, bool& ended) {
  const char* colon = static_cast<const char*>(memchr(chars, ':', n));
  size_t span = colon ? static_cast<size_t>(colon - chars) : n;
  // A pass of 65536 characters completes at most 16384 groups, or 49152 bytes; three more are room
  // to spare. The buffer is sized once and kept for later calls.
  if (decoded_.empty()) decoded_.resize(kCharactersPerPass / 4 * 3 + 3);
  const auto* text = reinterpret_cast<const unsigned char*>(chars);
  for (size_t done = 0; done < span && stage_ != kFinished; done += kCharactersPerPass) {
    size_t count = SixBit(text + done, std::min(kCharactersPerPass, span - done), decoded_.data());
    RunLength(decoded_.data(), count);
  }
  FlushFork();
  ended = colon != nullptr;
  if (!ended) return n;
  // The text ended before the last CRC: a truncated file.
  if (stage_ != kFinished) Fail();
  return span + 1;
}

size_t BinHexDecoder::SixBit(const unsigned char* chars, size_t n, unsigned char* bytes) {
  // Four characters carry three bytes, most significant bits first. Whole
  // groups of four alphabet characters take the quick way; line ends, other
  // characters and groups split by them go one character at a time.
  size_t out = 0;
  unsigned bits = bits_;
  int position = groupPosition_;
  size_t i = 0;
  while (i < n) {
    if (position == 0 && n - i >= 4) {
      int a = kTable.value[chars[i]], b = kTable.value[chars[i + 1]];
      int c = kTable.value[chars[i + 2]], d = kTable.value[chars[i + 3]];
      // One negative value makes the whole OR negative, and the group then goes through the slow
      // path, which skips the odd character and keeps the others.
      if ((a | b | c | d) >= 0) {
        unsigned group = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                         (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
        bytes[out] = static_cast<unsigned char>(group >> 16);
        bytes[out + 1] = static_cast<unsigned char>(group >> 8);
        bytes[out + 2] = static_cast<unsigned char>(group);
        out += 3;
        consumed_ += 4;
        i += 4;
        continue;
      }
    }
    int v = kTable.value[chars[i++]];
    if (v < 0) continue;
    // Counts alphabet characters only; line ends and other skipped characters do not add to it.
    ++consumed_;
    bits = (bits << 6) | static_cast<unsigned>(v);
    switch (position) {
      case 1: bytes[out++] = static_cast<unsigned char>(bits >> 4); break;
      case 2: bytes[out++] = static_cast<unsigned char>(bits >> 2); break;
      case 3: bytes[out++] = static_cast<unsigned char>(bits); break;
      default: break;
    }
    position = (position + 1) & 3;
    bits &= 0x3F;  // only the last character's bits can still be needed
  }
  bits_ = bits;
  groupPosition_ = position;
  return out;
}

void BinHexDecoder::RunLength(const unsigned char* bytes, size_t n) {
  size_t i = 0;
  while (i < n && stage_ != kFinished) {
    // The count may arrive in a later call than its mark, so the mark is remembered in
    // runPending_.
    if (runPending_) {
      runPending_ = false;
      unsigned char count = bytes[i++];
      // A count of 0 stands for the byte 0x90 itself, which a following run may repeat. Other
      // counts include the byte already output: 41 90 04 gives 41 once and then Repeat adds 3,
      // four in all.
      if (count == 0) {
        last_ = kRunMark;
        Output(kRunMark);
      } else {
        Repeat(last_, count - 1u);
      }
      continue;
    }
    if (InFork()) {
      // Everything up to the next run mark is fork data as it stands.
      size_t available = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n - i), left_));
      const void* mark = memchr(bytes + i, kRunMark, available);
      size_t plain = mark ? static_cast<size_t>(static_cast<const unsigned char*>(mark) - (bytes + i)) : available;
      if (plain) {
        last_ = bytes[i + plain - 1];
        ForkBytes(bytes + i, plain);
        i += plain;
        continue;
      }
    }
    unsigned char byte = bytes[i++];
    if (byte == kRunMark) {
      runPending_ = true;
      continue;
    }
    last_ = byte;
    Output(byte);
  }
}

void BinHexDecoder::Repeat(unsigned char byte, unsigned count) {
  if (InFork()) {
    size_t inFork = static_cast<size_t>(std::min<int64_t>(count, left_));
    // Large enough, because the count is one byte less the one already output: at most 254.
    unsigned char same[256];
    memset(same, byte, inFork);
    ForkBytes(same, inFork);
    count -= static_cast<unsigned>(inFork);
  }
  // A run that reaches past the fork goes on into the stages after it.
  for (; count > 0 && stage_ != kFinished; --count) Output(byte);
}

// The caller must pass no more than left_ bytes, or left_ would turn negative and the end of the
// fork would be missed.
void BinHexDecoder::ForkBytes(const unsigned char* bytes, size_t n) {
  left_ -= static_cast<int64_t>(n);
  crc_ = BinHexCrc(crc_, bytes, n);
  forkBuffer_.append(reinterpret_cast<const char*>(bytes), n);
  if (forkBuffer_.size() >= kForkFlush) FlushFork();
}

bool BinHexDecoder::CheckCrc() {
  uint16_t crc = crc_;
  // Cleared whether or not the check succeeds, so the next section starts from 0.
  crc_ = 0;
  if (crc == expected_) return true;
  ++crcErrors_;
  // Must come before Fail: FlushFork hands bytes on only while the outcome is good, so the bytes
  // collected so far would otherwise be dropped.
  FlushFork();
  OnCrcError();
  Fail();
  return false;
}

void BinHexDecoder::FlushFork() {
  if (forkBuffer_.empty()) return;
  if (outcome_ == kGood && !OnFork(forkBuffer_.data(), forkBuffer_.size())) Fail();
  forkBuffer_.clear();
}

void BinHexDecoder::Output(unsigned char byte) {
  switch (stage_) {
    case kName:
      crc_ = BinHexCrc(crc_, &byte, 1);
      // -1 means the length byte has not come yet. With a length of 0 the very next byte is
      // already the version.
      if (nameLength_ < 0) {
        nameLength_ = byte;
      } else if (static_cast<int>(nameArea_.size()) < nameLength_) {
        nameArea_ += static_cast<char>(byte);
      } else {
        // The version byte after the name.
        header_.name = nameArea_;
        stage_ = kHeader;
      }
      break;
    case kHeader:
      headerArea_[headerCount_++] = byte;
      // Bytes 19 and 20 are the stored CRC and stay out of the sum: type 4, creator 4, flags 2 and
      // two lengths of 4 make the 18 that count.
      if (headerCount_ <= 18) crc_ = BinHexCrc(crc_, &byte, 1);
      if (headerCount_ == 20) {
        header_.type.assign(reinterpret_cast<const char*>(headerArea_), 4);
        header_.creator.assign(reinterpret_cast<const char*>(headerArea_ + 4), 4);
        header_.flags = static_cast<uint16_t>((headerArea_[8] << 8) | headerArea_[9]);
        header_.dataLength = BigEndian32(headerArea_ + 10);
        header_.resourceLength = BigEndian32(headerArea_ + 14);
        expected_ = static_cast<uint16_t>((headerArea_[18] << 8) | headerArea_[19]);
        // The lengths are used only after the CRC has matched, and OnHeader sees no header that
        // failed it.
        if (!CheckCrc()) return;
        if (!OnHeader(header_)) {
          Fail();
          return;
        }
        stage_ = kDataFork;
        left_ = header_.dataLength;
      }
      break;
    case kDataFork:
    case kResourceFork:
      if (left_ > 0) {
        ForkBytes(&byte, 1);
      } else {
        // The fork is complete, so this is the high byte of its CRC. An empty fork comes here with
        // its first byte.
        expected_ = static_cast<uint16_t>(byte << 8);
        stage_ = stage_ == kDataFork ? kDataCrcLow : kResourceCrcLow;
      }
      break;
    case kDataCrcLow:
      expected_ = static_cast<uint16_t>(expected_ | byte);
      FlushFork();
      if (!CheckCrc()) return;
      if (header_.dataLength == 0) {
        // A file with only a resource fork is saved from that fork.
        left_ = header_.resourceLength;
        stage_ = kResourceFork;
      } else {
        // With a data fork present the resource fork is not decoded; RunLength and Feed both stop
        // at this stage.
        stage_ = kFinished;
      }
      break;
    case kResourceCrcLow:
      expected_ = static_cast<uint16_t>(expected_ | byte);
      FlushFork();
      // The result can be ignored, as decoding ends here either way and CheckCrc itself reports a
      // mismatch.
      CheckCrc();
      stage_ = kFinished;
      break;
    default:
      break;
  }
}

char* BinHexEncoder::Char(char c, char* p) {
  *p++ = c;
  if (++column_ == kLineLength) {
    *p++ = '\r';
    *p++ = '\n';
    column_ = 0;
  }
  return p;
}

char* BinHexEncoder::Raw(unsigned char byte, char* p) {
  // Collects 24 bits before anything is written; up to two bytes wait here between calls, until
  // more data or Finish completes them.
  bits_ = (bits_ << 8) | byte;
  if (++groupPosition_ == 3) {
    p = Char(kAlphabet[(bits_ >> 18) & 63], p);
    p = Char(kAlphabet[(bits_ >> 12) & 63], p);
    p = Char(kAlphabet[(bits_ >> 6) & 63], p);
    p = Char(kAlphabet[bits_ & 63], p);
    bits_ = 0;
    groupPosition_ = 0;
  }
  return p;
}

void BinHexEncoder::Put(const unsigned char* bytes, size_t n, std::string& out) {
  // Worst case: every byte escaped (two bytes, 8/3 characters) plus the
  // line ends; the string is cut back to what was written.
  size_t start = out.size();
  out.resize(start + n * 3 + n / 16 + 8);
  char* p = out.data() + start;
  size_t i = 0;
  while (i < n) {
    // The quick way needs an empty group and no mark among the three bytes. A mark is written as
    // 0x90 0x00, which shifts the grouping, so Raw takes single bytes until a group closes again.
    // Repeated bytes are not shortened into runs.
    if (groupPosition_ == 0 && n - i >= 3 && bytes[i] != kRunMark && bytes[i + 1] != kRunMark &&
        bytes[i + 2] != kRunMark) {
      unsigned group = (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
      i += 3;
      // Strictly less, because a line that reaches 64 needs its CR LF: from column 59 the group
      // ends at 63 and fits, from 60 it must go through Char.
      if (column_ + 4 < kLineLength) {
        p[0] = kAlphabet[group >> 18];
        p[1] = kAlphabet[(group >> 12) & 63];
        p[2] = kAlphabet[(group >> 6) & 63];
        p[3] = kAlphabet[group & 63];
        p += 4;
        column_ += 4;
        continue;
      }
      p = Char(kAlphabet[group >> 18], p);
      p = Char(kAlphabet[(group >> 12) & 63], p);
      p = Char(kAlphabet[(group >> 6) & 63], p);
      p = Char(kAlphabet[group & 63], p);
      continue;
    }
    p = Raw(bytes[i], p);
    if (bytes[i++] == kRunMark) p = Raw(0, p);
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

void BinHexEncoder::PutCrc(std::string& out) {
  // The CRC goes through Put as well, since either of its bytes may be 0x90 and need the escape.
  unsigned char bytes[2] = {static_cast<unsigned char>(crc_ >> 8), static_cast<unsigned char>(crc_ & 0xFF)};
  Put(bytes, 2, out);
  crc_ = 0;
}

void BinHexEncoder::Begin(const BinHexHeader& header, std::string& out) {
  *this = BinHexEncoder();
  out += ':';
  // The opening colon counts toward the first line, leaving 63 characters for data.
  column_ = 1;
  // The cut keeps the length within its single byte and matches the name bytes that follow it.
  std::string name = header.name.substr(0, 63);
  std::string head;
  head += static_cast<char>(name.size());
  head += name;
  head += '\0';
  auto four = [&](const std::string& text) {
    for (size_t i = 0; i < 4; ++i) head += i < text.size() ? text[i] : ' ';
  };
  four(header.type);
  four(header.creator);
  head += static_cast<char>(header.flags >> 8);
  head += static_cast<char>(header.flags & 0xFF);
  // The lengths go out before any data, so the caller must know them beforehand: dataLength has to
  // equal the bytes later given to Encode, and resourceLength has to be 0, as Finish writes an
  // empty resource fork.
  for (uint32_t length : {header.dataLength, header.resourceLength})
    for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>(length >> shift);
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  crc_ = BinHexCrc(crc_, bytes, head.size());
  Put(bytes, head.size(), out);
  PutCrc(out);
}

void BinHexEncoder::Encode(const char* data, size_t n, std::string& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  crc_ = BinHexCrc(crc_, bytes, n);
  Put(bytes, n, out);
}

void BinHexEncoder::Finish(std::string& out) {
  PutCrc(out);  // data fork
  // PutCrc has just cleared crc_, so this writes 0, the CRC of no bytes.
  PutCrc(out);  // the empty resource fork
  // The last group's bits, padded with zero bits.
  char tail[8];
  char* p = tail;
  // One waiting byte has 8 bits and takes two characters with 4 zero bits added; two bytes have 16
  // and take three with 2 added. SixBit gets back exactly one or two bytes from them.
  if (groupPosition_ == 1) {
    p = Char(kAlphabet[(bits_ >> 2) & 63], p);
    p = Char(kAlphabet[(bits_ << 4) & 63], p);
  } else if (groupPosition_ == 2) {
    p = Char(kAlphabet[(bits_ >> 10) & 63], p);
    p = Char(kAlphabet[(bits_ >> 4) & 63], p);
    p = Char(kAlphabet[(bits_ << 2) & 63], p);
  }
  out.append(tail, static_cast<size_t>(p - tail));
  bits_ = 0;
  groupPosition_ = 0;
  out += ":\r\n";
  column_ = 0;
}
