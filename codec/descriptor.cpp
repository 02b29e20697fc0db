/*
 * Keeps the parameters of a message or body part as name/value pairs in two lists, one for
 * Content-Type and one for Content-Disposition. The header reader adds pairs as it parses; lookups
 * hand a whole list to the RFC 2231 functions. Setting a value removes the split or encoded pieces
 * of that name first, so that they cannot compete with the plain pair.
 */
#include "codec/descriptor.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "app/settings.h"
#include "codec/rfc2231.h"
#include "resources/string_ids.h"

namespace {

// A header with more parameters than this is an attack, not a message.
constexpr size_t kParametersMax = 256;

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// name*, name*0, name*0*, ...: a piece of the parameter `name` in the forms
// of RFC 2231.
bool IsExtendedFormOf(const std::string& key, const std::string& name) {
  // The size test keeps the index inside `key`. For "name", "name*0*" has its star at index 4 and
  // matches; plain "name" is too short.
  return key.size() > name.size() && key[name.size()] == '*' && strncasecmp(key.c_str(), name.c_str(), name.size()) == 0;
}

int Append(std::vector<std::pair<std::string, std::string>>& parameters, const std::string& name,
           const std::string& value) {
  // On 0 the list is unchanged, and HeaderReader::AddValue then drops the later pieces of that
  // value too.
  if (parameters.size() >= kParametersMax) return 0;
  parameters.emplace_back(name, value);
  return 1;
}

}  // namespace

std::string SuggestedFileName(const MessageDescriptor& descriptor) {
  if (auto name = FileNameParameterValue(descriptor.dispositionParameters, Text(kTextFileNameParameter))) return *name;
  return FileNameParameterValue(descriptor.parameters, Text(kTextName)).value_or("");
}

void SetSuggestedFileName(MessageDescriptor& descriptor, const std::string& name) {
  SetParameter(descriptor, Text(kTextName), name);
  const std::string filename = Text(kTextFileNameParameter);
  // SuggestedFileName asks this list first, so a filename left here in any form would hide the new
  // name.
  std::erase_if(descriptor.dispositionParameters, [&filename](const auto& pair) {
    return SameNoCase(pair.first, filename) || IsExtendedFormOf(pair.first, filename);
  });
}

// The caller owns the result and frees it with DestroyDescriptor.
MessageDescriptor* CreateDescriptor(int32_t expectedSize) {
  auto* descriptor = new MessageDescriptor;
  descriptor->remaining = expectedSize;
  return descriptor;
}

void DestroyDescriptor(MessageDescriptor* descriptor) { delete descriptor; }

std::optional<std::string> FindParameter(const std::string& name, const MessageDescriptor& descriptor) {
  return ParameterValue(descriptor.parameters, name);
}

int AddParameter(MessageDescriptor& descriptor, const std::string& name, const std::string& value) {
  return Append(descriptor.parameters, name, value);
}

int AddDispositionParameter(MessageDescriptor& descriptor, const std::string& name, const std::string& value) {
  return Append(descriptor.dispositionParameters, name, value);
}

void SetParameter(MessageDescriptor& descriptor, const std::string& name, const std::string& value) {
  // A plain pair has no star, so it survives this and keeps its place in the order.
  std::erase_if(descriptor.parameters, [&name](const auto& pair) { return IsExtendedFormOf(pair.first, name); });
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
  // `end` is the last kept character, hence the + 1: "  ab " gives 2 and 3, so length 2.
  return text.substr(begin, std::min<size_t>(end - begin + 1, kDescriptorFieldMax));
}
