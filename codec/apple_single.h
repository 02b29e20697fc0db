#pragma once
// AppleSingle and the header file of AppleDouble, read as the bytes arrive:
// a 26-byte header, 12-byte entries (id, offset, length; big-endian), and
// the entries' data at their offsets. Only what lies ahead of the read
// position can be used; offsets or lengths past the data are never reached.
#include <cstddef>
#include <cstdint>
#include <string>

class AppleSingleParser {
 public:
  virtual ~AppleSingleParser() = default;
  void Feed(const unsigned char* bytes, size_t n);

  const std::string& name() const { return name_; }
  bool dataStarted() const { return dataStarted_; }

 protected:
  // The file name (entry 3) is complete.
  virtual void OnName(const std::string& name) = 0;
  // The Finder information's type and creator (entry 9) are complete.
  virtual void OnFinderInfo(const std::string& type, const std::string& creator) = 0;
  // The data fork (entry 1) begins here. Return true when its bytes are wanted.
  virtual bool OnDataStart() = 0;
  // Bytes of the data fork (never more than its length).
  virtual void OnData(const unsigned char* bytes, size_t n) = 0;

 private:
  void Entry(const unsigned char* e, int64_t position);

  static constexpr size_t kHeaderSize = 26;
  static constexpr size_t kEntrySize = 12;
  static constexpr size_t kNameMax = 255;

  uint64_t position_ = 0;
  unsigned char header_[kHeaderSize] = {};
  uint64_t entriesEnd_ = kHeaderSize;
  unsigned char entry_[kEntrySize] = {};
  size_t entryFill_ = 0;
  int64_t nameOffset_ = -1, nameEnd_ = -1, finderOffset_ = -1, dataOffset_ = -1, dataEnd_ = -1;
  std::string name_;
  std::string finder_;
  bool dataStarted_ = false;
  bool dataWanted_ = false;
};
