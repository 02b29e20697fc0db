#include "codec/descriptor.h"

#include <strings.h>

#include "app/settings.h"
#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "resources/string_ids.h"

namespace {

// A header with more parameters than this is an attack, not a message.
constexpr size_t kParametersMax = 256;

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Encoded words of a header value replaced by their bytes.
std::string DecodeEncodedWords(const std::string& value) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    size_t start = value.find("=?", i);
    if (start == std::string::npos) break;
    size_t q1 = value.find('?', start + 2);
    size_t q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
    size_t end = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string::npos || q2 != q1 + 2) break;
    // Blanks between two encoded words do not count.
    std::string between = value.substr(i, start - i);
    if (out.empty() || between.find_first_not_of(" \t") != std::string::npos) out += between;
    std::string text = value.substr(q2 + 1, end - q2 - 1);
    std::string decoded;
    char encoding = value[q1 + 1];
    if (encoding == 'B' || encoding == 'b') {
      Base64Decoder().Decode(text, decoded);
    } else if (encoding == 'Q' || encoding == 'q') {
      for (char& c : text)
        if (c == '_') c = ' ';
      QuotedPrintableDecoder().Decode(text, decoded);
    } else {
      decoded = value.substr(start, end + 2 - start);
    }
    out += decoded;
    i = end + 2;
  }
  return out + value.substr(i);
}

// The value of an extended parameter: %xx escapes decoded, and for the first
// piece the charset'language' prefix dropped.
std::string DecodeExtended(const std::string& value, bool first) {
  std::string text = value;
  if (first) {
    size_t quote = text.find('\'');
    size_t second = quote == std::string::npos ? quote : text.find('\'', quote + 1);
    if (second != std::string::npos) text = text.substr(second + 1);
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string SuggestedFileName(const MessageDescriptor& descriptor) {
  std::string name = Text(kTextName);
  if (const auto* plain = FindParameter(name, descriptor)) return DecodeEncodedWords(plain->second);
  if (const auto* extended = FindParameter(name + "*", descriptor)) return DecodeExtended(extended->second, true);
  // Continuations: name*0, name*1, ... each possibly with a "*" of its own.
  std::string joined;
  for (int k = 0; k < 100; ++k) {
    std::string piece = name + "*" + std::to_string(k);
    const auto* pair = FindParameter(piece + "*", descriptor);
    if (pair) {
      joined += DecodeExtended(pair->second, k == 0);
    } else if ((pair = FindParameter(piece, descriptor))) {
      joined += pair->second;
    } else {
      break;
    }
  }
  return joined;
}

MessageDescriptor* CreateDescriptor(int32_t expectedSize) {
  auto* descriptor = new MessageDescriptor;
  descriptor->remaining = expectedSize;
  return descriptor;
}

void DestroyDescriptor(MessageDescriptor* descriptor) { delete descriptor; }

const std::pair<std::string, std::string>* FindParameter(const std::string& name,
                                                         const MessageDescriptor& descriptor) {
  for (const auto& pair : descriptor.parameters)
    if (SameNoCase(pair.first, name)) return &pair;
  return nullptr;
}

int AddParameter(MessageDescriptor& descriptor, const std::string& name, const std::string& value) {
  if (descriptor.parameters.size() >= kParametersMax) return 0;
  descriptor.parameters.emplace_back(name, value);
  return 1;
}

void SetParameter(MessageDescriptor& descriptor, const std::string& name, const std::string& value) {
  for (auto& pair : descriptor.parameters) {
    if (SameNoCase(pair.first, name)) {
      pair.second = value;
      return;
    }
  }
  descriptor.parameters.emplace_back(name, value);
}

bool IsDecodedEncoding(const std::string& encoding) {
  return SameNoCase(encoding, Text(kTextBase64)) || SameNoCase(encoding, Text(kTextQuotedPrintable));
}

std::string DescriptorField(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1).substr(0, kDescriptorFieldMax);
}
