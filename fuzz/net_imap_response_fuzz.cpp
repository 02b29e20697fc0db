// The IMAP response parser on arbitrary server output. The input is read
// twice: in one piece, and in pieces whose sizes the input's first byte
// picks. Both readings must hand on the same responses and the same body
// bytes and end the same way: a parse that depends on where the network cut
// the stream is a fault. Every announced body gets exactly its size, and an
// error is short and final.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/imap_response.h"

namespace {

void Append(std::string& out, const ImapValue& value) {
  out += static_cast<char>('0' + static_cast<int>(value.kind));
  out += value.streamed ? '!' : ' ';
  out += value.text;
  out += '\x1f';
  for (const ImapValue& item : value.items) Append(out, item);
  out += '\x1e';
}

class Record : public ImapResponseHandler {
 public:
  void Response(ImapResponse&& response) override {
    if (inBody) __builtin_trap();
    text += "R" + std::to_string(static_cast<int>(response.kind)) + response.tag + "|" + response.status + "|" +
            response.name + "|" + std::to_string(response.numbered) + std::to_string(response.number) + "|" +
            response.code + "|" + response.text + "|";
    for (const ImapValue& value : response.codeArgs) Append(text, value);
    text += "|";
    for (const ImapValue& value : response.data) Append(text, value);
    text += "\n";
    // A FETCH with a body item keeps it marked, its text empty.
    for (const ImapValue& value : response.data)
      for (const ImapValue& item : value.items)
        if (item.streamed && !item.text.empty()) __builtin_trap();
  }
  bool BodyBegin(uint32_t sequence, std::string_view item, uint64_t size, const std::vector<ImapValue>&) override {
    if (inBody) __builtin_trap();
    inBody = true;
    left = size;
    text += "B" + std::to_string(sequence) + std::string(item) + "/" + std::to_string(size) + "\n";
    // Decline every third body, so that skipping is read as well.
    wanted = ++bodies % 3 != 0;
    return wanted;
  }
  bool BodyData(const char* bytes, size_t size) override {
    if (!inBody || !wanted || size == 0 || size > left) __builtin_trap();
    left -= size;
    text.append(bytes, size);
    return true;
  }
  void BodyEnd() override {
    if (!inBody || (wanted && left != 0)) __builtin_trap();
    inBody = false;
    text += "E\n";
  }

  std::string text;
  bool inBody = false;
  bool wanted = true;
  uint64_t left = 0;
  unsigned bodies = 0;
};

struct Reading {
  std::string text;
  int result = 1;
  std::string error;
  bool boundary = true;
};

Reading Read(const char* bytes, size_t size, size_t piece) {
  Reading reading;
  Record record;
  ImapResponseParser parser(record);
  for (size_t at = 0; at < size && reading.result == 1; at += piece) {
    reading.result = parser.Feed(bytes + at, std::min(piece, size - at));
    if (reading.result != 1 && reading.result != -1) __builtin_trap();
  }
  reading.error = parser.Error();
  reading.boundary = parser.AtResponseBoundary();
  if ((reading.result == -1) == reading.error.empty() || reading.error.size() > 200) __builtin_trap();
  if (reading.result == -1 && parser.Feed("\r\n", 2) != -1) __builtin_trap();
  reading.text = record.text;
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 13;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  Reading whole = Read(bytes, size - 1, size);
  Reading pieces = Read(bytes, size - 1, piece);
  // An error found in the middle of a line only once its end arrives (or
  // the other way round) still quotes the same bytes; what was handed on
  // before it must match.
  if (whole.result != pieces.result || whole.text != pieces.text) __builtin_trap();
  if (whole.result == 1 && whole.boundary != pieces.boundary) __builtin_trap();
  return 0;
}
