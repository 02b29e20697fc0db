#include "codec/mappings.h"

#include <strings.h>

#include "app/ini_file.h"
#include "app/settings.h"
#include "codec/descriptor.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr size_t kMacFieldMax = 4;

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The key names a direction when it is that word or its beginning.
bool KeyIs(const std::string& key, int id) {
  std::string word = Text(id);
  return key.size() <= word.size() && strncasecmp(key.c_str(), word.c_str(), key.size()) == 0;
}

// Whether `candidate` is at least as specific as `chosen` in every field
// that `chosen` has set.
bool AtLeastAsSpecific(const std::string* chosen, const std::string* candidate, int fields) {
  for (int i = 0; i < fields; ++i)
    if (!chosen[i].empty() && candidate[i].empty()) return false;
  return true;
}

// The extension of a name: what follows its last ".", cut to kExtensionMax.
std::string ExtensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  return name.substr(dot + 1, kExtensionMax);
}

}  // namespace

MappingEntry ParseMappingEntry(const std::string& key, const std::string& value) {
  MappingEntry entry;
  std::string trimmedKey = Trim(key);
  entry.direction = KeyIs(trimmedKey, kTextMappingIn) ? kMapIn : KeyIs(trimmedKey, kTextMappingOut) ? kMapOut : kMapBoth;
  std::string* fields[] = {&entry.extension, &entry.creator, &entry.type, &entry.mimeType, &entry.mimeSubtype};
  const size_t limits[] = {kExtensionMax, kMacFieldMax, kMacFieldMax, kDescriptorFieldMax, kDescriptorFieldMax};
  size_t start = 0;
  for (int i = 0; i < 5 && start <= value.size(); ++i) {
    size_t comma = value.find(',', start);
    std::string field = Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    *fields[i] = field.substr(0, limits[i]);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return entry;
}

int LoadMappings(MappingContext& context) {
  if (!context.loaded) {
    context.loaded = true;
    for (const auto& [key, value] : ReadProfileSection(SettingsPath(), StringResource(kSectionMappings))) {
      if (Trim(key).empty() || Trim(key)[0] == ';') continue;
      context.entries.push_back(ParseMappingEntry(key, value));
    }
  }
  return static_cast<int>(context.entries.size());
}

// Among the incoming entries whose two key fields (MIME type and subtype, or
// creator and type) are not both empty and match where set, the most
// specific one (a later entry wins when it sets every field the chosen one
// sets, the extension included). Its extension becomes the context's.
static bool ChooseIncoming(MappingContext& context, std::string MappingEntry::*first, const std::string& firstValue,
                    std::string MappingEntry::*second, const std::string& secondValue) {
  const MappingEntry* chosen = nullptr;
  for (const MappingEntry& entry : context.entries) {
    const std::string& a = entry.*first;
    const std::string& b = entry.*second;
    if (entry.direction == kMapOut || (a.empty() && b.empty())) continue;
    if ((!a.empty() && !SameNoCase(a, firstValue)) || (!b.empty() && !SameNoCase(b, secondValue))) continue;
    if (chosen) {
      const std::string was[] = {chosen->*first, chosen->*second, chosen->extension};
      const std::string is[] = {a, b, entry.extension};
      if (!AtLeastAsSpecific(was, is, 3)) continue;
    }
    chosen = &entry;
  }
  if (!chosen) return false;
  context.extension = chosen->extension;
  return true;
}

bool MapIncomingType(MappingContext& context, const MessageDescriptor& descriptor) {
  LoadMappings(context);
  context.mimeType = descriptor.type;
  context.mimeSubtype = descriptor.subtype;
  // The extension of the name the file is saved under.
  context.extension = ExtensionOf(SuggestedFileName(descriptor));
  return ChooseIncoming(context, &MappingEntry::mimeType, descriptor.type, &MappingEntry::mimeSubtype,
                        descriptor.subtype);
}

bool MapMacType(MappingContext& context, const std::string& type, const std::string& creator) {
  LoadMappings(context);
  return ChooseIncoming(context, &MappingEntry::creator, creator.substr(0, kMacFieldMax), &MappingEntry::type,
                        type.substr(0, kMacFieldMax));
}

bool MapOutgoingExtension(MappingContext& context, const std::string& extension) {
  LoadMappings(context);
  for (const MappingEntry& entry : context.entries) {
    if (entry.direction == kMapIn || entry.extension.empty()) continue;
    // Entries of three letters also serve longer extensions (HTM for .html).
    bool match = SameNoCase(entry.extension, extension) ||
                 (entry.extension.size() == 3 && SameNoCase(entry.extension, extension.substr(0, 3)));
    if (!match) continue;
    context.extension = entry.extension;
    context.creator = entry.creator;
    context.type = entry.type;
    context.mimeType = entry.mimeType;
    context.mimeSubtype = entry.mimeSubtype;
    return true;
  }
  return false;
}

bool AddMappedExtension(const MappingContext& context, std::string& name) {
  if (context.extension.empty()) return false;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    name += '.';
  } else {
    name.erase(dot + 1);
  }
  name += context.extension;
  return true;
}
