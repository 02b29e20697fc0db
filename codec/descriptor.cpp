#include "codec/descriptor.h"

#include <strings.h>

#include "app/settings.h"

namespace {

constexpr int kTextBase64 = 3415;
constexpr int kTextQuotedPrintable = 3416;
// A header with more parameters than this is an attack, not a message.
constexpr size_t kParametersMax = 256;

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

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
