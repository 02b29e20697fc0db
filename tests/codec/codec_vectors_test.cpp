// The streaming coders against the vector files, split feeding, and the
// independent Debian tools (coreutils base64, sharutils uudecode, macutils
// binhex/hexbin).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codec/base64.h"
#include "codec/binhex.h"
#include "codec/quoted_printable.h"
#include "codec/uuencode.h"
#include "tests/codec/codec_test_support.h"

namespace {

// The output of mt19937 is fixed by the standard, so a seed gives the same bytes in each run and a
// failure can be repeated.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Runs one decoder over the whole input in pieces of the given size, so that whatever it holds
// between calls is put to use. The error counts of the calls are added up, which lets a caller
// expect the same total for any cutting.
template <typename Decoder>
std::pair<std::string, int> DecodeInPieces(const std::string& input, size_t piece) {
  Decoder decoder;
  std::string out;
  int errors = 0;
  for (size_t i = 0; i < input.size(); i += piece) {
    std::string part = input.substr(i, piece);
    size_t n = part.size();
    // Decode works in place: it overwrites the piece and lowers n to the decoded length, so only
    // the first n bytes are taken over.
    errors += decoder.Decode(part.data(), n);
    out.append(part.data(), n);
  }
  return {out, errors};
}

TEST(Base64Decode, Vectors) {
  auto cases = ReadVectors("base64_decode.txt");
  ASSERT_GE(cases.size(), 10u);
  for (const auto& c : cases) {
    ASSERT_EQ(c.size(), 3u) << c[0];
    // A piece one longer than the input passes it in a single call. Sizes 1 and 3 make the
    // four-character groups of base64 straddle the calls.
    for (size_t piece : {c[0].size() + 1, size_t{1}, size_t{3}}) {
      auto [out, errors] = DecodeInPieces<Base64Decoder>(c[0], piece);
      // A "-" in the second field means that the decoded bytes are not compared for this case; the
      // error count still is.
      if (c[1] != "-") {
        EXPECT_EQ(out, c[1]) << "input " << c[0] << " piece " << piece;
      }
      EXPECT_EQ(errors, std::stoi(c[2])) << "input " << c[0] << " piece " << piece;
    }
  }
}

// Pieces shorter than a group go character by character; longer ones take
// whole groups at a time where they can. Both must agree on every input:
// lines, padding in and out of place, blanks and stray bytes within groups.
TEST(Base64Decode, WholeGroupsDecodeAsCharacterByCharacter) {
  std::mt19937 random(7);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string oddOnes[] = {"\r\n", "=", "==", " ", "\t", "*", "\x80", "-", "\n", "\0"};
  for (int round = 0; round < 300; ++round) {
    std::string input;
    int length = static_cast<int>(random() % 400);
    int oddEvery = 1 + static_cast<int>(random() % 120);  // from stray bytes everywhere to clean lines
    for (int i = 0; i < length; ++i) {
      if (random() % static_cast<unsigned>(oddEvery) == 0) input += oddOnes[random() % std::size(oddOnes)];
      else input += alphabet[random() % alphabet.size()];
      if (i % 76 == 75) input += "\r\n";
    }
    auto [expected, expectedErrors] = DecodeInPieces<Base64Decoder>(input, 1);
    for (size_t piece : {input.size() + 1, size_t{4}, size_t{5}, size_t{78}}) {
      auto [out, errors] = DecodeInPieces<Base64Decoder>(input, piece);
      EXPECT_EQ(out, expected) << "round " << round << " piece " << piece;
      EXPECT_EQ(errors, expectedErrors) << "round " << round << " piece " << piece;
    }
  }
}

TEST(QuotedPrintableDecode, Vectors) {
  auto cases = ReadVectors("qp_decode.txt");
  ASSERT_GE(cases.size(), 10u);
  for (const auto& c : cases) {
    ASSERT_EQ(c.size(), 3u) << c[0];
    // An escape such as =E9 is three characters long, so pieces of 1 and 2 split it between calls.
    for (size_t piece : {c[0].size() + 1, size_t{1}, size_t{2}}) {
      auto [out, errors] = DecodeInPieces<QuotedPrintableDecoder>(c[0], piece);
      EXPECT_EQ(out, c[1]) << "input " << c[0] << " piece " << piece;
      EXPECT_EQ(errors, std::stoi(c[2])) << "input " << c[0] << " piece " << piece;
    }
  }
}

TEST(QuotedPrintableEncode, Vectors) {
  auto cases = ReadVectors("qp_encode.txt");
  ASSERT_GE(cases.size(), 8u);
  for (const auto& c : cases) {
    ASSERT_EQ(c.size(), 2u) << c[0];
    QuotedPrintableEncoder encoder;
    std::string out;
    encoder.Encode(c[0].data(), c[0].size(), out);
    EXPECT_EQ(out, c[1]) << "input " << c[0];
  }
}

TEST(QuotedPrintableEncode, RoundTripKeepsLinesShort) {
  std::string text;
  // Mixes spaces, bytes that need an escape and plain letters with no line break in 400
  // characters, so the encoder has to add soft breaks. Index 0 gives a space, 11 gives \xe9, and
  // 77 a space again because the test for 7 comes first.
  for (int i = 0; i < 400; ++i) text += (i % 7 == 0) ? " " : (i % 11 == 0 ? "\xe9" : "w");
  text += "\r\n" + RandomBytes(300, 3);
  QuotedPrintableEncoder encoder;
  std::string encoded;
  encoder.Encode(text.data(), text.size(), encoded);
  size_t start = 0;
  while (start < encoded.size()) {
    size_t end = encoded.find('\n', start);
    if (end == std::string::npos) end = encoded.size();
    EXPECT_LE(end - start, 77u) << encoded.substr(start, end - start);  // 76 and the CR
    start = end + 1;
  }
  QuotedPrintableDecoder decoder;
  std::string decoded;
  EXPECT_EQ(decoder.Decode(encoded, decoded), 0);
  // The soft breaks must vanish again while the CR LF in the text and the random bytes after it
  // stay, so the result has to match exactly.
  EXPECT_EQ(decoded, text);
}

TEST(Base64Encode, LinesOf76AndCoreutilsDecodes) {
  std::string data = RandomBytes(5000, 1);
  Base64Encoder encoder;
  std::string out;
  // Odd block sizes exercise the held-over bytes.
  for (size_t i = 0; i < data.size(); i += 1021) encoder.Encode(data.data() + i, std::min<size_t>(1021, data.size() - i), out);
  // 5000 bytes leave two over after 1666 groups of three, so Finish has a padded group to write.
  encoder.Finish(out);
  size_t start = 0;
  while (true) {
    size_t end = out.find("\r\n", start);
    // The last line has no CR LF, which is what ends the loop. The 5000 bytes become 6668
    // characters: 87 full lines of 76 and a last one of 56.
    if (end == std::string::npos) {
      EXPECT_LE(out.size() - start, 76u);
      break;
    }
    EXPECT_EQ(end - start, 76u);
    start = end + 2;
  }
  std::string decoded;
  // The CRs are removed first because base64 -d skips line feeds but rejects other characters
  // outside its alphabet.
  ASSERT_EQ(RunTool("tr -d '\\r' | base64 -d", out, &decoded), 0);
  EXPECT_EQ(decoded, data);
  Base64Decoder decoder;
  std::string back;
  EXPECT_EQ(decoder.Decode(out, back), 0);
  EXPECT_EQ(back, data);
}

TEST(Base64Encode, Padding) {
  // Covers one, two and three bytes in the last group, and no input at all. "M" is 0x4D: its upper
  // six bits are 19 (T), the two left over, filled with zeros, give 16 (Q), and two "=" complete
  // the group.
  for (auto [in, expected] : std::vector<std::pair<std::string, std::string>>{{"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"", ""}}) {
    Base64Encoder encoder;
    std::string out;
    encoder.Encode(in.data(), in.size(), out);
    encoder.Finish(out);
    EXPECT_EQ(out, expected);
  }
}

// Encodes a complete file under a fixed name. The block size only decides how the data is cut
// between Encode calls; Begin and Finish must enclose them because they write the head and the
// closing lines.
std::string Uuencode(const std::string& data, size_t block = 1024) {
  UuencodeEncoder encoder;
  std::string out;
  encoder.Begin("file.bin", out);
  for (size_t i = 0; i < data.size(); i += block) encoder.Encode(data.data() + i, std::min(block, data.size() - i), out);
  encoder.Finish(out);
  return out;
}

TEST(Uuencode, Vectors) {
  const std::string head = "\r\nbegin 600 file.bin\r\n";
  const std::string tail = "`\r\nend\r\n";
  for (const auto& c : ReadVectors("uuencode.txt")) {
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(Uuencode(c[0]), head + c[1] + tail) << c[0];
  }
}

TEST(Uuencode, LineShapes) {
  // 45 bytes: one full line of 61 characters, no short line.
  std::string out = Uuencode(std::string(45, 'x'));
  // Offset 22 is the length of the head: a CR LF, the 18 characters of "begin 600 file.bin" and
  // another CR LF. A full line is a length character, 60 characters for 45 bytes and a CR LF, 63
  // in all. The length character is 45 + 32 = 77, which is "M".
  EXPECT_EQ(out.substr(22, 63).size(), 63u);
  EXPECT_EQ(out[22], 'M');
  EXPECT_EQ(out.substr(22 + 61, 2), "\r\n");
  EXPECT_EQ(out.substr(22 + 63), "`\r\nend\r\n");
  // A last line of 14 bytes begins with ".", which the sender doubles.
  out = Uuencode(std::string(14, 'y'));
  EXPECT_EQ(out[22], '.');
  // 1024 bytes in one block: 22 full lines from Encode, one of 34 bytes.
  UuencodeEncoder encoder;
  std::string begin, body, finish;
  encoder.Begin("f", begin);
  std::string data = RandomBytes(1024, 2);
  encoder.Encode(data.data(), data.size(), body);
  encoder.Finish(finish);
  // Encode writes whole lines only: 22 * 45 = 990 bytes come out here, and the other 34 are held
  // until Finish.
  EXPECT_EQ(body.size(), 22u * 63);
  EXPECT_EQ(finish[0], static_cast<char>(34 + 32));
  // Uuencoded text may show a zero group as a space or as a backtick. This encoder keeps the
  // backtick for the closing line of length zero.
  EXPECT_EQ(body.find('`'), std::string::npos);
}

// Whole lines are encoded apart from held bytes: any way of cutting the
// input into blocks gives the same text.
TEST(Uuencode, BlocksOfAnySizeGiveTheSameText) {
  std::string data = RandomBytes(10007, 5);
  std::string whole = Uuencode(data, data.size());
  // 44, 45 and 46 lie just around the 45 bytes of a line, 90 is exactly two lines, and 1 and 2
  // build each line from many calls.
  for (size_t block : {size_t{1}, size_t{2}, size_t{44}, size_t{45}, size_t{46}, size_t{90}, size_t{1000}})
    EXPECT_EQ(Uuencode(data, block), whole) << block;
}

TEST(Uuencode, SharutilsDecodes) {
  // A missing tool fails the test and does not skip it, so the comparison with an independent
  // decoder cannot drop out unnoticed.
  ASSERT_TRUE(ToolExists("uudecode"));
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{44}, size_t{45}, size_t{46}, size_t{1024}, size_t{10007}}) {
    std::string data = RandomBytes(n, static_cast<unsigned>(n));
    std::string encoded = Uuencode(data, 1000);
    std::string decoded;
    ASSERT_EQ(RunTool("uudecode -o /dev/stdout", encoded, &decoded), 0) << n;
    EXPECT_EQ(decoded, data) << n;
  }
}

// --- BinHex ---------------------------------------------------------------

class CollectingBinHex : public BinHexDecoder {
 public:
  BinHexHeader header;
  std::string fork;
  bool headerSeen = false;
  bool refuse = false;
  int crcAlerts = 0;

 protected:
  bool OnHeader(const BinHexHeader& h) override {
    header = h;
    headerSeen = true;
    return !refuse;
  }
  // The decoder may hand over the fork in several parts, so they are appended in the order they
  // come.
  bool OnFork(const char* bytes, size_t n) override {
    fork.append(bytes, n);
    return true;
  }
  void OnCrcError() override { ++crcAlerts; }
};

// Encodes a file with our encoder; the text after the opening ":".
std::string EncodeBinHex(const std::string& name, const std::string& data, const std::string& type = "BINA") {
  BinHexEncoder encoder;
  BinHexHeader header;
  header.name = name;
  header.type = type;
  header.creator = "CRTR";
  // The length travels in the header, ahead of the data, so it has to be set before Begin and must
  // equal the number of bytes encoded afterwards.
  header.dataLength = static_cast<uint32_t>(data.size());
  std::string out;
  encoder.Begin(header, out);
  // In uneven blocks, as a file is read.
  for (size_t i = 0; i < data.size(); i += 2047) encoder.Encode(data.data() + i, std::min<size_t>(2047, data.size() - i), out);
  encoder.Finish(out);
  return out;
}

TEST(BinHex, CrcVectors) {
  auto cases = ReadVectors("binhex_crc.txt");
  ASSERT_GE(cases.size(), 5u);
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c[0].data());
    // Split anywhere: the CRC runs on over pieces of any length.
    for (size_t split = 0; split <= c[0].size(); ++split) {
      // The first result is the starting value of the second call. The splits at 0 and at the full
      // length also show that an empty piece leaves the CRC as it was.
      uint16_t crc = BinHexCrc(BinHexCrc(0, bytes, split), bytes + split, c[0].size() - split);
      EXPECT_EQ(crc, std::stoi(c[1], nullptr, 16)) << c[1] << " split at " << split;
    }
  }
}

TEST(BinHex, RoundTripThroughOurDecoder) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{200}, size_t{5000}, size_t{200000}}) {
    std::string data = RandomBytes(n, static_cast<unsigned>(n + 7));
    // 0x90 is the run mark of BinHex and has to be escaped when it occurs as data, so each file
    // ends in five of them.
    data += std::string(5, '\x90');
    std::string text = EncodeBinHex("My File", data);
    ASSERT_EQ(text[0], ':');
    CollectingBinHex decoder;
    bool ended = false;
    // Feeding starts after the opening ":", which the decoder does not expect to see.
    size_t used = decoder.Feed(text.data() + 1, text.size() - 1, ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(used, text.size() - 3);  // up to the closing ":", not its CR LF
    EXPECT_EQ(decoder.outcome(), BinHexDecoder::kGood);
    EXPECT_EQ(decoder.header.name, "My File");
    EXPECT_EQ(decoder.header.type, "BINA");
    EXPECT_EQ(decoder.header.creator, "CRTR");
    EXPECT_EQ(decoder.fork, data);
  }
}

TEST(BinHex, LinesOf64WithTheColonCounted) {
  std::string text = EncodeBinHex("x", RandomBytes(1000, 9));
  size_t end = text.find("\r\n");
  // The first line is 64 characters with its opening ":", so it carries 63 characters of data; the
  // next one carries 64.
  EXPECT_EQ(end, 64u);
  size_t next = text.find("\r\n", end + 2);
  EXPECT_EQ(next - end - 2, 64u);
}

// Feeds bytes to the decoder's run-length stage by encoding them without
// the escape of our encoder (the raw 6-bit layer).
std::string SixBit(const std::string& bytes) {
  static const char alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = 0;
    // Bytes missing from the last group count as zero. A single "a" (0x61) splits into 24, 16, 0
    // and 0 and comes out as "B3!!", so the decoder may see up to two zero bytes after the stream.
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  return out;
}

std::string Crc(const std::string& bytes) {
  uint16_t crc = BinHexCrc(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The high byte goes first, the order in which BinHex stores its numbers.
  return std::string{static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

// A BinHex stream (before run-length encoding) for a data fork whose
// run-length form is given.
std::string Stream(const std::string& decodedFork, const std::string& forkAsSent) {
  // The header is the name's length, the name, a zero byte, type and creator, and two flag bytes.
  // The literals are kept apart so that "a" is not read as another hex digit of \x01, and the
  // explicit length of 3 keeps the zero byte.
  std::string head = std::string("\x01" "a" "\x00", 3) + "TYPECRTR" + std::string(2, '\0');
  uint32_t length = static_cast<uint32_t>(decodedFork.size());
  for (int s = 24; s >= 0; s -= 8) head += static_cast<char>(length >> s);
  head += std::string(4, '\0');
  // The length and the CRC belong to the expanded fork, not to the run-length form that is sent.
  // The last CRC is that of the empty resource fork.
  return head + Crc(head) + forkAsSent + Crc(decodedFork) + Crc("");
}

TEST(BinHex, RunLengthVectors) {
  auto cases = ReadVectors("binhex_runlength.txt");
  ASSERT_GE(cases.size(), 4u);
  for (const auto& c : cases) {
    CollectingBinHex decoder;
    bool ended = false;
    std::string text = SixBit(Stream(c[1], c[0])) + ":";
    decoder.Feed(text.data(), text.size(), ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(decoder.outcome(), BinHexDecoder::kGood);
    EXPECT_EQ(decoder.fork, c[1]);
  }
}

TEST(BinHex, RunReachingPastTheForkNeverWritesPastIt) {
  // The fork holds two bytes; the run makes five "A": the three beyond the
  // fork are taken as its CRC, which then cannot match.
  for (const std::string& fork : {std::string("A\x90\x05", 3), std::string("\x41\x90\xff", 3)}) {
    std::string head = std::string("\x01" "a" "\x00", 3) + "TYPECRTR" + std::string(2, '\0') + "\x00\x00\x00\x02" +
                       std::string(4, '\0');
    std::string sent = SixBit(head + Crc(head) + fork + Crc("AA") + Crc("")) + ":";
    CollectingBinHex decoder;
    bool ended = false;
    decoder.Feed(sent.data(), sent.size(), ended);
    EXPECT_EQ(decoder.outcome(), BinHexDecoder::kFailed);
    EXPECT_EQ(decoder.crcErrors(), 1);
    EXPECT_LE(decoder.fork.size(), 2u);
  }
}

TEST(BinHex, CrcErrorsAndTruncation) {
  std::string data = RandomBytes(300, 11);
  std::string text = EncodeBinHex("f", data).substr(1);
  {
    // A changed character in the data fork.
    std::string bad = text;
    // The header and its CRC are 23 bytes, about 31 characters, so position 100 lies well inside
    // the 300 bytes of the fork.
    size_t at = 100;
    bad[at] = bad[at] == 'A' ? 'B' : 'A';
    CollectingBinHex decoder;
    bool ended = false;
    decoder.Feed(bad.data(), bad.size(), ended);
    EXPECT_EQ(decoder.outcome(), BinHexDecoder::kFailed);
    EXPECT_EQ(decoder.crcErrors(), 1);
    EXPECT_EQ(decoder.crcAlerts, 1);
  }
  {
    // A changed header: no file is ever asked for.
    std::string bad = text;
    // Character 3 carries the low six bits of the third byte, the zero after the name. The name
    // and its length stay intact, so it is the header's CRC that gives the change away.
    bad[3] = bad[3] == 'A' ? 'B' : 'A';
    CollectingBinHex decoder;
    bool ended = false;
    decoder.Feed(bad.data(), bad.size(), ended);
    EXPECT_FALSE(decoder.headerSeen);
    EXPECT_EQ(decoder.outcome(), BinHexDecoder::kFailed);
  }
  {
    // Cut short: the ":" comes before the CRCs.
    std::string cut = text.substr(0, 200) + ":";
    CollectingBinHex decoder;
    bool ended = false;
    decoder.Feed(cut.data(), cut.size(), ended);
    // The end is reported because the closing ":" was reached; whether the file is complete is
    // told by the outcome alone.
    EXPECT_TRUE(ended);
    EXPECT_EQ(decoder.outcome(), BinHexDecoder::kFailed);
    EXPECT_LE(decoder.fork.size(), data.size());
  }
  {
    // A header that claims far more data than comes never writes past it.
    std::string head = std::string("\x01" "a" "\x00", 3) + "TYPECRTR" + std::string(2, '\0') + "\x7f\xff\xff\xff" +
                       std::string(4, '\0');
    std::string stream = head + Crc(head) + RandomBytes(90, 4);
    std::string sent = SixBit(stream) + ":";
    CollectingBinHex decoder;
    bool ended = false;
    decoder.Feed(sent.data(), sent.size(), ended);
    EXPECT_EQ(decoder.outcome(), BinHexDecoder::kFailed);
    // The stream is 23 + 90 = 113 bytes, which SixBit fills up to 114. The bound of 92 leaves room
    // for such filling, which is at most two bytes.
    EXPECT_LE(decoder.fork.size(), 92u);
  }
}

TEST(BinHex, HexbinDecodesOurText) {
  ASSERT_TRUE(ToolExists("hexbin"));
  char pattern[] = "/tmp/vantor-hexbin-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{1000}, size_t{4099}, size_t{200000}}) {
    std::string data = RandomBytes(n, static_cast<unsigned>(n + 100)) + std::string(3, '\x90');
    // A BinHex 4.0 file opens with this line. EncodeBinHex returns only the coded text from the
    // ":" on, so the line is added here.
    std::string text = "(This file must be converted with BinHex 4.0)\r\n" + EncodeBinHex("sample", data);
    WriteWholeFile(dir + "/in.hqx", text);
    std::string out;
    // The file of the previous round is removed first, so a decoding that writes nothing cannot
    // pass on old data. The tool's messages are sent to standard output to appear in the failure
    // text.
    ASSERT_EQ(RunTool("cd " + dir + " && rm -f sample.data && hexbin -d in.hqx 2>&1", "", &out), 0) << out;
    EXPECT_EQ(ReadWholeFile(dir + "/sample.data"), data) << n;
  }
  RunTool("rm -rf " + dir, "", nullptr);
}

// The decoder keeps its state between calls: a 6-bit group, a run mark and
// its count, or a fork flush may fall anywhere between two pieces.
struct Pieces {
  const char* what;
  size_t size;  // 0: line by line, as the mail arrives
};
// The npos of "whole" is cut down to the length of the text when used. The small sizes break up
// 6-bit groups and run marks, the large ones pass many lines in one call.
const Pieces kPieces[] = {{"whole", std::string::npos}, {"lines", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"5", 5},
                          {"65", 65}, {"4097", 4097}, {"70000", 70000}};

// Decodes `text` (from its first ":") in every way of kPieces; each must
// end well with `data` as the fork. The header of the last decoding.
BinHexHeader ExpectDecodesInAnyPieces(const std::string& text, const std::string& data) {
  BinHexHeader header;
  for (const Pieces& pieces : kPieces) {
    CollectingBinHex decoder;
    // Everything up to the first ":" is skipped, so the introductory line must not contain a colon
    // itself.
    size_t at = text.find(':') + 1;
    bool ended = false;
    while (at < text.size() && !ended) {
      // By lines, a piece runs through its line feed. For a last line without one, npos + 1 is 0
      // and subtracting at wraps around to a huge number, which the min below cuts to the rest of
      // the text.
      size_t size = pieces.size ? pieces.size : text.find('\n', at) + 1 - at;
      size = std::min(size, text.size() - at);
      size_t used = decoder.Feed(text.data() + at, size, ended);
      // Until the closing ":" the decoder has to take all it is given; only the call that reaches
      // the end may leave bytes unused.
      EXPECT_TRUE(ended || used == size) << pieces.what;
      at += used;
    }
    EXPECT_TRUE(ended) << pieces.what;
    EXPECT_EQ(decoder.outcome(), BinHexDecoder::kGood) << pieces.what;
    // Compared as a truth value so that a mismatch prints the two lengths and not hundreds of
    // kilobytes of data.
    EXPECT_TRUE(decoder.fork == data) << pieces.what << ": " << decoder.fork.size() << " bytes of " << data.size();
    header = decoder.header;
  }
  return header;
}

TEST(BinHex, ReadsTheCheckedInMacutilsText) {
  std::string text = ReadWholeFile(VectorPath("macutils_sample.hqx"));
  std::string data = ReadWholeFile(VectorPath("macutils_sample.bin"));
  // Makes sure that the sample was found and is whole before anything is compared with it.
  ASSERT_EQ(data.size(), 620u);
  BinHexHeader header = ExpectDecodesInAnyPieces(text, data);
  EXPECT_EQ(header.name, "sample.bin");
  EXPECT_EQ(header.type, "TEXT");
  EXPECT_EQ(header.creator, "MACA");
}

TEST(BinHex, OurDecoderReadsMacutilsBinhex) {
  ASSERT_TRUE(ToolExists("binhex"));
  char pattern[] = "/tmp/vantor-binhex-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  // Long runs make binhex use its run-length compression. The large file
  // has over 64 KB of fork between runs of many lengths, escaped run marks
  // among them.
  std::string large;
  for (int i = 0; large.size() < 300000; ++i) {
    // Round 0 adds no random bytes and a run of three 0x90; round 1 adds 997 random bytes and a
    // run of 3 + 37 = 40 "q". Every third round has a run of the mark itself.
    large += RandomBytes(static_cast<size_t>(i * 997 % 70001), static_cast<unsigned>(i + 30));
    large += std::string(static_cast<size_t>(3 + i * 37 % 600), static_cast<char>(i % 3 ? 'q' : '\x90'));
  }
  for (const std::string& data :
       {RandomBytes(700, 21) + std::string(300, 'z') + std::string(10, '\x90') + RandomBytes(50, 22), large}) {
    WriteWholeFile(dir + "/f.data", data);
    std::string text;
    ASSERT_EQ(RunTool("cd " + dir + " && binhex -d f.data", "", &text), 0);
    EXPECT_EQ(ExpectDecodesInAnyPieces(text, data).name, "f.data");
  }
  RunTool("rm -rf " + dir, "", nullptr);
}

}  // namespace
