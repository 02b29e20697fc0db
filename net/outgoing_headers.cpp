/*
 * Derives the header parts the user does not type: message identifiers, the sender's account
 * address and the attachment names. The functions share no state and can be called in any order.
 * Account and return addresses are both cut at the last '@' of their bare form, and the attachment
 * names come from the same split that yields the paths.
 */
#include "net/outgoing_headers.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>

#include "app/text_format.h"
#include "codec/outgoing_mime.h"
#include "mailtext/address.h"
#include "mailtext/trim.h"
#include "net/host_text.h"
#include "resources/string_ids.h"

namespace {

bool IsDomain(std::string_view text) {
  return !text.empty() && text.front() != '.' && text.back() != '.' &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
         });
}

std::string DomainOf(std::string_view address) {
  std::string bare = BareAddress(address);
  size_t at = bare.rfind('@');
  return at == std::string::npos ? "" : bare.substr(at + 1);
}

}  // namespace

std::string MakeMessageId(std::time_t now, std::string_view hostName, std::string_view from) {
  std::string domain;
  std::string fromDomain = DomainOf(from);
  // A host name without a dot, such as "mars", gives way to the sender's domain and serves only
  // when that one is empty or malformed.
  if (IsDomain(hostName) && hostName.find('.') != std::string_view::npos) domain = hostName;
  else if (IsDomain(fromDomain)) domain = fromDomain;
  else if (IsDomain(hostName)) domain = hostName;
  else domain = "localhost";

  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
  std::random_device device;
  // Each call of the device gives 32 bits; the 64 print as 16 digits, zeros in front, and the
  // terminator fills the 17th byte.
  uint64_t bits = (static_cast<uint64_t>(device()) << 32) | device();
  char random[17];
  snprintf(random, sizeof random, "%016" PRIx64, bits);
  return FormatText(kTextMessageIdFormat, stamp, random, domain.c_str());
}

bool IsMessageId(std::string_view text) {
  // The shortest text that can pass is "<a@b>", five characters.
  if (text.size() < 5 || text.front() != '<' || text.back() != '>') return false;
  std::string_view inside = text.substr(1, text.size() - 2);
  size_t at = inside.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == inside.size()) return false;
  return std::none_of(inside.begin(), inside.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u <= ' ' || u >= 127 || c == '<' || c == '>';
  });
}

std::string LocalHostName() {
  char name[257] = "";
  // The last byte is held back, so a name that fills the rest still ends in a zero.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string SenderAccountAddress(std::string_view popAccount) {
  std::string bare = BareAddress(popAccount);
  size_t at = bare.rfind('@');
  if (at == std::string::npos) return bare;
  HostText host;
  if (!ParseHostText(bare.substr(at + 1), host) || host.port < 0) return bare;
  return bare.substr(0, at + 1) + (host.literal ? "[" + host.host + "]" : host.host);
}

std::vector<std::string> AttachmentPaths(std::string_view list) {
  std::vector<std::string> paths;
  size_t position = 0;
  // For "a; b" the pieces start at 0 and 2; the last takes the list's end as its semicolon, so
  // position becomes 5, past the size of 4, and the loop stops.
  while (position <= list.size()) {
    size_t semicolon = list.find(';', position);
    if (semicolon == std::string_view::npos) semicolon = list.size();
    std::string path = TrimmedCopy(list.substr(position, semicolon - position));
    if (!path.empty()) paths.push_back(path);
    position = semicolon + 1;
  }
  return paths;
}

std::string AttachmentFileNames(std::string_view list) {
  std::string names;
  for (const std::string& path : AttachmentPaths(list)) {
    std::string name = PathFileName(path);
    if (!name.empty()) names += (names.empty() ? "" : "; ") + name;
  }
  return names;
}
