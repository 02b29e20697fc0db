#pragma once
// BinHex 4.0: the 64-character alphabet, the 0x90 run-length escape and the
// CRC-16 (polynomial 0x1021) of its header and forks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The CRC of BinHex over `n` more bytes, starting from 0: CRC-16/XMODEM
// (polynomial 0x1021, most significant bit first). BinHex defines it as the
// bits shifted in with two zero bytes after the section; this form gives the
// same value with those two bytes already accounted for, so it is the value
// sent after the section.
uint16_t BinHexCrc(uint16_t crc, const unsigned char* bytes, size_t n);

struct BinHexHeader {
  std::string name;                 // the Macintosh file name
  std::string type, creator;        // 4 bytes each
  uint16_t flags = 0;
  uint32_t dataLength = 0, resourceLength = 0;
};

// Decodes the BinHex data that follows the opening ":" one character at a
// time. The file header is handed to OnHeader once its CRC checked; then the
// bytes of the fork to keep go to OnFork: the data fork, or the resource
// fork when the data fork is empty. The decoder never writes more bytes than
// the header announced.
class BinHexDecoder {
 public:
  enum Stage {
    kName = 2, kHeader = 3, kDataFork = 4, kDataCrcHigh = 5, kDataCrcLow = 6,
    kResourceFork = 7, kResourceCrcHigh = 8, kResourceCrcLow = 9, kFinished = 10,
  };
  enum Outcome { kGood = 240, kFailed = 255 };

  virtual ~BinHexDecoder() = default;

  void Reset();
  // Decodes characters up to the closing ":" (or all of them). Returns the
  // number of characters consumed, the ":" included; `ended` tells whether
  // the ":" was met. A ":" before the finished stage fails the decoding.
  // The fork bytes decoded are handed to OnFork before it returns.
  size_t Feed(const char* chars, size_t n, bool& ended);

  int stage() const { return stage_; }
  int outcome() const { return outcome_; }
  const BinHexHeader& header() const { return header_; }
  int crcErrors() const { return crcErrors_; }
  // Characters of the alphabet read so far (for a progress bar).
  size_t charactersConsumed() const { return consumed_; }

 protected:
  // The header arrived with a good CRC. Return false when no file could be
  // opened: decoding then stops with the outcome failed.
  virtual bool OnHeader(const BinHexHeader& header) = 0;
  // Bytes of the fork being kept. Return false on a write failure (the
  // decoding stops with the outcome failed).
  virtual bool OnFork(const char* bytes, size_t n) = 0;
  // A CRC did not match (decoding stops with the outcome failed).
  virtual void OnCrcError() {}

 private:
  size_t SixBit(const unsigned char* chars, size_t n, unsigned char* bytes);
  void RunLength(const unsigned char* bytes, size_t n);
  void Repeat(unsigned char byte, unsigned count);
  void Output(unsigned char byte);
  void ForkBytes(const unsigned char* bytes, size_t n);
  bool InFork() const { return (stage_ == kDataFork || stage_ == kResourceFork) && left_ > 0; }
  bool CheckCrc();
  void Fail() { outcome_ = kFailed; stage_ = kFinished; }
  void FlushFork();

  int stage_ = kName;
  int outcome_ = kGood;
  int groupPosition_ = 0;
  unsigned bits_ = 0;
  bool runPending_ = false;
  unsigned char last_ = 0;
  std::string nameArea_;
  int nameLength_ = -1;
  unsigned char headerArea_[20] = {};
  int headerCount_ = 0;
  int64_t left_ = 0;
  uint16_t crc_ = 0;
  uint16_t expected_ = 0;
  BinHexHeader header_;
  // Both kept across calls so that decoding allocates only once.
  std::vector<unsigned char> decoded_;  // the 6-bit layer's bytes, before run-length
  std::string forkBuffer_;              // fork bytes waiting for OnFork
  int crcErrors_ = 0;
  size_t consumed_ = 0;
};

// Encodes a file's header and data fork as BinHex 4.0 text, lines of 64
// characters (the opening ":" counted on the first). Only 0x90 is escaped
// (as 0x90 0x00); runs are not compressed. Each call appends to `out`.
class BinHexEncoder {
 public:
  // Starts the text: ":" and the header for `header` (its data length as
  // given, an empty resource fork).
  void Begin(const BinHexHeader& header, std::string& out);
  // Data-fork bytes.
  void Encode(const char* data, size_t n, std::string& out);
  // The data-fork CRC, the empty resource fork's CRC, the last group, ":" CR LF.
  void Finish(std::string& out);

 private:
  // Escapes and encodes bytes already counted in the CRC.
  void Put(const unsigned char* bytes, size_t n, std::string& out);
  void PutCrc(std::string& out);
  char* Raw(unsigned char byte, char* p);
  char* Char(char c, char* p);
  int groupPosition_ = 0;
  unsigned bits_ = 0;
  int column_ = 0;
  uint16_t crc_ = 0;
};
