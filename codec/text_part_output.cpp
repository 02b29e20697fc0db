#include "codec/text_part_output.h"

#include <cstring>

#include "codec/mailbox_output.h"

namespace {

// A line longer than this is not text a reader reads line by line: it is
// stored in pieces of this size, as its bytes are, rather than held whole.
constexpr size_t kHeldLineMax = 256 * 1024;
// A text in a wide charset is held whole to be converted; one longer than
// this is stored as its bytes are. A letter is far shorter.
constexpr size_t kWideTextMax = 4 * 1024 * 1024;

// The first CR or LF in [bytes, bytes + n), or n.
size_t LineEndAt(const char* bytes, size_t n) {
  const char* feed = static_cast<const char*>(memchr(bytes, '\n', n));
  size_t end = feed ? static_cast<size_t>(feed - bytes) : n;
  const char* cr = static_cast<const char*>(memchr(bytes, '\r', end));
  return cr ? static_cast<size_t>(cr - bytes) : end;
}

}  // namespace

TextPartOutput::TextPartOutput(MailboxOutput& out, std::string_view charset)
    : out_(out), converter_(charset), wide_(converter_.Wide() ? Wide::kHolding : Wide::kNo) {}

int TextPartOutput::StoreLine(const char* line, size_t n, bool crlfFollows) {
  bool converted = !longLine_ && converter_.Convert(line, n, utf8_);
  longLine_ = false;
  // Most lines go as they came, with the CR LF they came with.
  if (!converted && crlfFollows) return out_.WriteLine(line, n + 2);
  if (converted) {
    line = utf8_.data();
    n = utf8_.size();
  }
  if (out_.Write(line, n) < 0 || out_.WriteLine("\r\n", 2) < 0) return -1;
  return 1;
}

int TextPartOutput::Write(const char* bytes, size_t n) {
  if (wide_ == Wide::kHolding) {
    whole_.append(bytes, n);
    if (whole_.size() <= kWideTextMax) return 1;
    // Too long to convert whole: the text is stored as its bytes are.
    wide_ = Wide::kAsItIs;
    std::string whole;
    whole.swap(whole_);
    return out_.Write(whole.data(), whole.size());
  }
  if (wide_ == Wide::kAsItIs) return out_.Write(bytes, n);
  size_t i = 0;
  if (!held_.empty() && held_.back() == '\r') {
    // The CR that ended the last piece: its LF may begin this one.
    if (n == 0) return 1;
    held_.pop_back();
    if (bytes[0] == '\n') i = 1;
    if (StoreLine(held_.data(), held_.size()) < 0) return -1;
    held_.clear();
  }
  while (i < n) {
    size_t end = i + LineEndAt(bytes + i, n - i);
    if (end == n) {
      // No line end yet: held until it comes.
      held_.append(bytes + i, n - i);
      if (held_.size() > kHeldLineMax) {
        if (out_.Write(held_.data(), held_.size()) < 0) return -1;
        held_.clear();
        longLine_ = true;
      }
      return 1;
    }
    if (bytes[end] == '\r' && end + 1 == n) {
      held_.append(bytes + i, n - i);
      return 1;
    }
    bool crlf = bytes[end] == '\r' && bytes[end + 1] == '\n';
    size_t next = end + (crlf ? 2 : 1);
    int stored;
    if (held_.empty()) {
      stored = StoreLine(bytes + i, end - i, crlf);
    } else {
      held_.append(bytes + i, end - i);
      stored = StoreLine(held_.data(), held_.size());
      held_.clear();
    }
    if (stored < 0) return -1;
    i = next;
  }
  return 1;
}

int TextPartOutput::Finish() {
  if (wide_ == Wide::kAsItIs) return out_.EndLine();
  if (wide_ == Wide::kHolding) {
    std::string whole;
    whole.swap(whole_);
    if (!converter_.ConvertWhole(whole.data(), whole.size(), utf8_)) {
      wide_ = Wide::kAsItIs;
      return out_.Write(whole.data(), whole.size()) < 0 ? -1 : out_.EndLine();
    }
    // In UTF-8 now, its lines go as any others.
    wide_ = Wide::kNo;
    std::string text;
    text.swap(utf8_);
    if (Write(text.data(), text.size()) < 0) return -1;
  }
  if (!held_.empty() && held_.back() == '\r') held_.pop_back();
  int result = held_.empty() ? out_.EndLine() : StoreLine(held_.data(), held_.size());
  held_.clear();
  longLine_ = false;
  return result;
}
