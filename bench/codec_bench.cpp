// Throughput of the codecs and of storing a message with attachments through
// the decoding pipeline. Prints MB/s (decimal megabytes of input per second).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "app/files.h"
#include "app/settings.h"
#include "codec/base64.h"
#include "codec/binhex.h"
#include "codec/message_decoder.h"
#include "codec/quoted_printable.h"
#include "codec/uuencode.h"
#include "resources/string_ids.h"

namespace {

std::string RandomBytes(size_t n) {
  std::mt19937 random(42);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

template <typename Work>
void Measure(const char* what, size_t bytes, Work work) {
  auto start = std::chrono::steady_clock::now();
  work();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-44s %8.1f MB/s  (%zu bytes in %.3f s)\n", what, bytes / seconds / 1e6, bytes, seconds);
}

class NullBinHex : public BinHexDecoder {
 protected:
  bool OnHeader(const BinHexHeader&) override { return true; }
  bool OnFork(const char*, size_t) override { return true; }
};

}  // namespace

int main() {
  const std::string data = RandomBytes(32 * 1000 * 1000);

  std::string base64;
  Measure("base64 encode", data.size(), [&] {
    Base64Encoder encoder;
    for (size_t i = 0; i < data.size(); i += 1024) encoder.Encode(data.data() + i, std::min<size_t>(1024, data.size() - i), base64);
    encoder.Finish(base64);
  });
  Measure("base64 decode (76-character lines)", base64.size(), [&] {
    Base64Decoder decoder;
    std::string line;
    for (size_t i = 0; i < base64.size(); i += 78) {
      line.assign(base64, i, 78);
      size_t n = line.size();
      decoder.Decode(line.data(), n);
    }
  });
  std::string qp;
  Measure("quoted-printable encode", data.size(), [&] {
    QuotedPrintableEncoder encoder;
    encoder.Encode(data.data(), data.size(), qp);
  });
  Measure("quoted-printable decode", qp.size(), [&] {
    QuotedPrintableDecoder decoder;
    std::string copy = qp;
    size_t n = copy.size();
    decoder.Decode(copy.data(), n);
  });
  std::string uu;
  Measure("uuencode encode", data.size(), [&] {
    UuencodeEncoder encoder;
    encoder.Begin("f", uu);
    for (size_t i = 0; i < data.size(); i += 1024) encoder.Encode(data.data() + i, std::min<size_t>(1024, data.size() - i), uu);
    encoder.Finish(uu);
  });
  std::string hqx;
  Measure("BinHex encode", data.size(), [&] {
    BinHexEncoder encoder;
    BinHexHeader header;
    header.name = "f";
    header.dataLength = static_cast<uint32_t>(data.size());
    encoder.Begin(header, hqx);
    encoder.Encode(data.data(), data.size(), hqx);
    encoder.Finish(hqx);
  });
  Measure("BinHex decode", hqx.size(), [&] {
    NullBinHex decoder;
    bool ended = false;
    decoder.Feed(hqx.data() + 1, hqx.size() - 1, ended);
  });

  // A message with four base64 attachments stored through the pipeline.
  char pattern[] = "/tmp/vantor-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string dir = std::string(pattern) + "/";
  std::string attachments = dir + "attach/";
  mkdir(attachments.c_str(), 0700);
  DataDir() = dir;
  SetSettingsPath();
  SetSettingNumber(kSettingAutoReceive, 1);
  SetSettingText(kSettingAutoReceiveDirectory, attachments.c_str());
  std::string message = "From: a@b\r\nSubject: bench\r\nMime-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n";
  for (int i = 0; i < 4; ++i)
    message += "--b\r\nContent-Type: application/octet-stream; name=\"f" + std::to_string(i) +
               "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64.substr(0, base64.size() / 4) + "\r\n";
  message += "--b--\r\n";
  File* mailbox = FileCreate(64 * 1024, true);
  FileOpen(mailbox, kReadWriteCreate, dir + "IN.MBX");
  Measure("message with 4 base64 attachments, stored", message.size(), [&] {
    MessageDecoder decoder(mailbox, 0, static_cast<int32_t>(message.size()), false);
    size_t pos = 0;
    while (pos < message.size()) {
      size_t end = std::min(message.find('\n', pos) + 1, pos + 2047);
      decoder.FeedLine(message.data() + pos, end - pos);
      pos = end;
    }
    decoder.Finish();
    FileFlush(mailbox);
  });
  FileClose(mailbox);
  FileDestroy(mailbox);
  std::filesystem::remove_all(dir);
  return 0;
}
