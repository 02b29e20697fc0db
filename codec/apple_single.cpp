/*
 * Takes an AppleSingle stream in pieces of any size and reports its contents through callbacks in
 * one pass, without seeking back. Feed collects the header, then each entry record; Entry notes
 * where the name, Finder info and data fork lie, and Feed picks those bytes out as they arrive.
 * position_ and the partly filled buffers carry over between calls. Once the data fork starts,
 * name and Finder bytes are no longer looked for.
 */
#include "codec/apple_single.h"

#include <algorithm>

namespace {

constexpr uint32_t kEntryDataFork = 1;
constexpr uint32_t kEntryRealName = 3;
constexpr uint32_t kEntryFinderInfo = 9;

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

void AppleSingleParser::Entry(const unsigned char* e, int64_t position) {
  uint32_t id = BigEndian32(e);
  int64_t offset = BigEndian32(e + 4);
  // Offset and length are unsigned 32-bit values widened to 64 bits, so their sum cannot overflow.
  int64_t length = BigEndian32(e + 8);
  // An entry whose data lies behind the read position can no longer be read.
  if (offset <= position) return;
  switch (id) {
    case kEntryRealName:
      nameOffset_ = offset;
      nameEnd_ = offset + length;
      break;
    case kEntryFinderInfo:
      finderOffset_ = offset;
      break;
    case kEntryDataFork:
      dataOffset_ = offset;
      dataEnd_ = offset + length;
      break;
    default:
      break;
  }
}

void AppleSingleParser::Feed(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int64_t p = static_cast<int64_t>(position_);
    unsigned char b = bytes[i];
    if (dataStarted_) {
      // The data fork: pass on a run of it at once.
      if (p >= dataEnd_ || !dataWanted_) return;
      size_t run = static_cast<size_t>(std::min<int64_t>(dataEnd_ - p, static_cast<int64_t>(n - i)));
      OnData(bytes + i, run);
      position_ += run;
      // The loop's own ++i adds the last step: with i = 2 and run = 8, i becomes 9, then 10.
      i += run - 1;
      continue;
    }
    if (position_ < kHeaderSize) {
      header_[position_] = b;
      // The entry count is big-endian: bytes 0 and 3 mean three entries.
      if (position_ == kHeaderSize - 1) entriesEnd_ = kHeaderSize + kEntrySize * ((header_[24] << 8) | header_[25]);
    } else if (position_ < entriesEnd_) {
      entry_[entryFill_++] = b;
      if (entryFill_ == kEntrySize) {
        Entry(entry_, p);
        entryFill_ = 0;
      }
    }
    // An overlong name is cut at kNameMax but still reported at its last byte; an empty one is not
    // reported.
    if (p >= nameOffset_ && p < nameEnd_) {
      if (name_.size() < kNameMax) name_ += static_cast<char>(b);
      if (p == nameEnd_ - 1) OnName(name_);
    }
    if (finderOffset_ >= 0 && p >= finderOffset_ && p < finderOffset_ + 8) {
      finder_ += static_cast<char>(b);
      if (finder_.size() == 8) OnFinderInfo(finder_.substr(0, 4), finder_.substr(4, 4));
    }
    // This first byte goes out alone; later ones go in runs. An empty fork still gets OnDataStart
    // if a byte arrives at its offset.
    if (p == dataOffset_) {
      dataStarted_ = true;
      dataWanted_ = OnDataStart();
      if (!dataWanted_) return;
      if (p < dataEnd_) OnData(&b, 1);
    }
    ++position_;
  }
}
