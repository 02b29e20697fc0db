#include "codec/binhex.h"

namespace {

const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr unsigned char kRunMark = 0x90;
constexpr int kLineLength = 64;

struct DecodeTable {
  signed char value[256];
  DecodeTable() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
};
const DecodeTable kTable;

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

uint16_t BinHexCrc(uint16_t crc, unsigned char byte) {
  uint32_t reg = crc;
  for (int bit = 7; bit >= 0; --bit) {
    bool carry = reg & 0x8000;
    reg = ((reg << 1) | ((byte >> bit) & 1)) & 0xFFFF;
    if (carry) reg ^= 0x1021;
  }
  return static_cast<uint16_t>(reg);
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

size_t BinHexDecoder::Feed(const char* chars, size_t n, bool& ended) {
  ended = false;
  size_t i = 0;
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(chars[i]);
    if (c == ':') {
      ended = true;
      ++i;
      FlushFork();
      // The text ended before the last CRC: a truncated file.
      if (stage_ != kFinished) Fail();
      break;
    }
    if (stage_ == kFinished) continue;
    int v = kTable.value[c];
    if (v < 0) continue;
    ++consumed_;
    // Four characters carry three bytes, most significant bits first.
    bits_ = (bits_ << 6) | static_cast<unsigned>(v);
    switch (groupPosition_) {
      case 1: Byte(static_cast<unsigned char>((bits_ >> 4) & 0xFF)); break;
      case 2: Byte(static_cast<unsigned char>((bits_ >> 2) & 0xFF)); break;
      case 3: Byte(static_cast<unsigned char>(bits_ & 0xFF)); break;
      default: break;
    }
    groupPosition_ = (groupPosition_ + 1) & 3;
    bits_ &= 0x3F;
  }
  FlushFork();
  return i;
}

void BinHexDecoder::Byte(unsigned char byte) {
  if (runPending_) {
    runPending_ = false;
    if (byte == 0) {
      last_ = kRunMark;
      Output(kRunMark);
    } else {
      for (int k = 1; k < byte && stage_ != kFinished; ++k) Output(last_);
    }
    return;
  }
  if (byte == kRunMark) {
    runPending_ = true;
    return;
  }
  last_ = byte;
  Output(byte);
}

bool BinHexDecoder::CheckCrc() {
  uint16_t crc = BinHexCrc(BinHexCrc(crc_, 0), 0);
  crc_ = 0;
  if (crc == expected_) return true;
  ++crcErrors_;
  FlushFork();
  OnCrcError();
  Fail();
  return false;
}

void BinHexDecoder::FlushFork() {
  if (forkBuffer_.empty()) return;
  std::string bytes;
  bytes.swap(forkBuffer_);
  if (outcome_ == kGood && !OnFork(bytes.data(), bytes.size())) Fail();
}

void BinHexDecoder::Output(unsigned char byte) {
  switch (stage_) {
    case kName:
      crc_ = BinHexCrc(crc_, byte);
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
      if (headerCount_ <= 18) crc_ = BinHexCrc(crc_, byte);
      if (headerCount_ == 20) {
        header_.type.assign(reinterpret_cast<const char*>(headerArea_), 4);
        header_.creator.assign(reinterpret_cast<const char*>(headerArea_ + 4), 4);
        header_.flags = static_cast<uint16_t>((headerArea_[8] << 8) | headerArea_[9]);
        header_.dataLength = BigEndian32(headerArea_ + 10);
        header_.resourceLength = BigEndian32(headerArea_ + 14);
        expected_ = static_cast<uint16_t>((headerArea_[18] << 8) | headerArea_[19]);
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
        --left_;
        crc_ = BinHexCrc(crc_, byte);
        forkBuffer_ += static_cast<char>(byte);
        if (forkBuffer_.size() >= 4096) FlushFork();
      } else {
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
        stage_ = kFinished;
      }
      break;
    case kResourceCrcLow:
      expected_ = static_cast<uint16_t>(expected_ | byte);
      FlushFork();
      CheckCrc();
      stage_ = kFinished;
      break;
    default:
      break;
  }
}

void BinHexEncoder::Char(char c, std::string& out) {
  out += c;
  if (++column_ == kLineLength) {
    out += "\r\n";
    column_ = 0;
  }
}

void BinHexEncoder::Raw(unsigned char byte, std::string& out) {
  bits_ = (bits_ << 8) | byte;
  ++groupPosition_;
  if (groupPosition_ == 3) {
    Char(kAlphabet[(bits_ >> 18) & 63], out);
    Char(kAlphabet[(bits_ >> 12) & 63], out);
    Char(kAlphabet[(bits_ >> 6) & 63], out);
    Char(kAlphabet[bits_ & 63], out);
    bits_ = 0;
    groupPosition_ = 0;
  }
}

void BinHexEncoder::Byte(unsigned char byte, std::string& out) {
  crc_ = BinHexCrc(crc_, byte);
  Raw(byte, out);
  if (byte == kRunMark) Raw(0, out);
}

void BinHexEncoder::PutCrc(std::string& out) {
  uint16_t crc = BinHexCrc(BinHexCrc(crc_, 0), 0);
  Raw(static_cast<unsigned char>(crc >> 8), out);
  if ((crc >> 8) == kRunMark) Raw(0, out);
  Raw(static_cast<unsigned char>(crc & 0xFF), out);
  if ((crc & 0xFF) == kRunMark) Raw(0, out);
  crc_ = 0;
}

void BinHexEncoder::Begin(const BinHexHeader& header, std::string& out) {
  *this = BinHexEncoder();
  out += ':';
  column_ = 1;
  std::string name = header.name.substr(0, 63);
  Byte(static_cast<unsigned char>(name.size()), out);
  for (char c : name) Byte(static_cast<unsigned char>(c), out);
  Byte(0, out);
  auto four = [&](const std::string& text) {
    for (size_t i = 0; i < 4; ++i) Byte(i < text.size() ? static_cast<unsigned char>(text[i]) : ' ', out);
  };
  four(header.type);
  four(header.creator);
  Byte(static_cast<unsigned char>(header.flags >> 8), out);
  Byte(static_cast<unsigned char>(header.flags & 0xFF), out);
  for (uint32_t length : {header.dataLength, header.resourceLength})
    for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<unsigned char>(length >> shift), out);
  PutCrc(out);
}

void BinHexEncoder::Encode(const char* data, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) Byte(static_cast<unsigned char>(data[i]), out);
}

void BinHexEncoder::Finish(std::string& out) {
  PutCrc(out);  // data fork
  PutCrc(out);  // the empty resource fork
  // The last group's bits, padded with zero bits.
  if (groupPosition_ == 1) {
    Char(kAlphabet[(bits_ >> 2) & 63], out);
    Char(kAlphabet[(bits_ << 4) & 63], out);
  } else if (groupPosition_ == 2) {
    Char(kAlphabet[(bits_ >> 10) & 63], out);
    Char(kAlphabet[(bits_ >> 4) & 63], out);
    Char(kAlphabet[(bits_ << 2) & 63], out);
  }
  bits_ = 0;
  groupPosition_ = 0;
  out += ":\r\n";
  column_ = 0;
}
