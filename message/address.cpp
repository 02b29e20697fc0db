/*
 * Picks mail address text apart: the readable name, the bare address, membership in a list, and
 * the user's own addresses. BareAddress is the shared step: AddressListContains reduces each list
 * element with it, and RemoveSelf uses both to drop the elements that match the settings or the
 * nickname. OwnAddress keeps its result in a cache, so once it has found an address, a changed
 * setting shows only after ForgetOwnAddress.
 */
#include "message/address.h"

#include <cstring>

#include "app/settings.h"
#include "app/text_format.h"
#include "nickname/expand.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"

namespace {

constexpr size_t kListElementMax = 255;
constexpr size_t kSelfElementMax = 127;
constexpr size_t kOwnAddressMax = 255;
// The nickname whose addresses are the user's own as well.
constexpr char kSelfNickname[] = "me";
// Characters that cannot stand in a proposed file name.
constexpr char kFileNameSpecials[] = ". \t\r\n\"*+,/:;<=>?[\\]|";

std::optional<std::string> ownAddressCache;

// Changes A to Z only, whatever the locale; bytes of UTF-8 text pass through and must match
// exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// "(by way of " from the redirect text "%s (by way of %s)".
std::string ByWayOfMarker() {
  std::string format = Text(kTextByWayOf);
  size_t open = format.find('(');
  size_t last = format.rfind("%s");
  if (open == std::string::npos || last == std::string::npos || last < open) return "";
  return format.substr(open, last - open);
}

// Null gives an empty string, so OwnAddress can treat a missing setting and a blank one alike.
std::string SkipLeadingWhite(const char* text) {
  if (!text) return "";
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' || *text == '\f') ++text;
  return text;
}

bool IsListSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

}  // namespace

std::string DisplayName(std::string_view input) {
  std::string s(input);
  std::string marker = ByWayOfMarker();
  if (!marker.empty()) {
    size_t at = s.find(marker);
    if (at != std::string::npos) s.erase(at);
  }
  TrimSpaces(s);
  // Signed, because blank input leaves end at -1; the start <= end test below then fails and the
  // name is empty.
  long start = 0, end = static_cast<long>(s.size()) - 1;
  bool inAngle = false, inQuotes = false;
  int depth = 0;
  for (long i = 0; i < static_cast<long>(s.size()); ++i) {
    char c = s[static_cast<size_t>(i)];
    if (c == '<' && depth == 0 && !inQuotes) {
      // A "<" at position 0 leaves end on the last character. The ">" branch can then tell
      // "<a@b>", which gives "a@b", from "<a@b> Ann", which gives "Ann".
      if (i != 0) end = i - 1;
      inAngle = true;
    } else if (c == '>' && inAngle) {
      if (i == end) {
        ++start;
        --end;
      } else if (end < i) {
        // Cut the bracketed part out: what follows the ">" joins the name.
        s.erase(static_cast<size_t>(end + 1), static_cast<size_t>(i - end));
        // "Ann <a@b>" is cut from index 4 on, and end becomes 3, the last index of what is left.
        end = static_cast<long>(s.size()) - 1;
      } else {
        start = i + 1;
      }
      break;
    } else if (c == '(' && !inAngle && !inQuotes) {
      // Outside angle brackets a comment supplies the name: "a@b (Ann)" gives "Ann". Only the
      // outermost pair sets start and end, so nested parentheses stay in the name.
      if (depth++ == 0) start = i + 1;
    } else if (c == ')' && depth > 0) {
      if (--depth == 0) {
        end = i - 1;
        break;
      }
    } else if (c == '"' && !inAngle && depth == 0) {
      inQuotes = !inQuotes;
    }
  }
  std::string name = start <= end ? s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1)) : "";
  TrimSpaces(name);
  if (!name.empty() && (name.front() == '"' || name.front() == '(')) {
    name.erase(0, 1);
    if (!name.empty() && (name.back() == '"' || name.back() == ')')) name.pop_back();
    TrimSpaces(name);
  }
  return name;
}

// Comments go first, so angle brackets inside one are not taken for the address: "Ann (at <home>)
// <a@b>" gives "a@b". Text without brackets is returned whole, trimmed.
std::string BareAddress(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  int depth = 0;
  for (char c : text) {
    if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      s.push_back(c);
    }
  }
  size_t open = s.find('<'), close = s.find('>');
  if (open != std::string::npos && close != std::string::npos && open < close)
    s = s.substr(open + 1, close - open - 1);
  TrimSpaces(s);
  return s;
}

// Only the list's elements are reduced to bare form, so the caller must pass an address that is
// already bare. Commas and line ends inside quotes or comments do not split an element. An empty
// list gives 0.
int AddressListContains(std::string_view address, std::string_view list) {
  size_t p = 0;
  while (p < list.size()) {
    size_t q = p;
    int depth = 0;
    bool quote = false;
    while (q < list.size()) {
      char c = list[q];
      if (IsListSeparator(c) && depth == 0 && !quote) break;
      if (!quote && c == '(') ++depth;
      else if (!quote && c == ')' && depth > 0) --depth;
      else if (depth == 0 && c == '"') quote = !quote;
      ++q;
    }
    std::string_view element = list.substr(p, std::min(q - p, kListElementMax));
    // A run of separators is skipped as one, so CR LF or a doubled comma adds no empty element
    // between two addresses.
    p = q;
    while (p < list.size() && IsListSeparator(list[p])) ++p;
    if (EqualNoCase(BareAddress(element), address)) return 1;
  }
  return 0;
}

void RemoveSelf(std::string& list) {
  if (list.empty()) return;
  const std::string* selfAddresses = nullptr;
  if (LoadNicknameIndex() == 1) {
    if (Nickname* me = FindNickname(kSelfNickname)) {
      // This points into the nickname's own record, which must stay unchanged until the loop below
      // is done.
      if (me->addresses || ReadNicknameText(*me) == 1) selfAddresses = &*me->addresses;
    }
  }
  const char* returnAddress = LoadText(kSettingReturnAddress);
  const char* popAccount = LoadText(kSettingPopAccount);
  // A missing setting becomes an empty list, which matches no address.
  std::string returnCopy = returnAddress ? returnAddress : "";
  std::string popCopy = popAccount ? popAccount : "";
  std::string output;
  bool written = false;
  size_t p = 0;
  while (p < list.size()) {
    size_t q = p;
    int depth = 0;
    while (q < list.size()) {
      char c = list[q];
      if (c == ',' && depth == 0) break;
      if (c == '(') ++depth;
      else if (c == ')' && depth > 0) --depth;
      ++q;
    }
    std::string_view element(list.data() + p, q - p);
    // The length cap applies to the comparison only; a kept element is copied whole, with its
    // leading blank.
    std::string bare = BareAddress(element.substr(0, std::min(element.size(), kSelfElementMax)));
    bool self = AddressListContains(bare, returnCopy) || AddressListContains(bare, popCopy) ||
                (selfAddresses && AddressListContains(bare, *selfAddresses));
    if (!self) {
      if (written) output.push_back(',');
      output.append(element);
      written = true;
    }
    // Steps over the comma. A trailing comma is lost this way: "a," ends the loop after "a".
    p = q < list.size() ? q + 1 : q;
  }
  list = output;
}

std::optional<std::string> OwnAddress() {
  if (ownAddressCache) return ownAddressCache;
  std::string address = SkipLeadingWhite(LoadText(kSettingReturnAddress));
  if (address.empty()) address = SkipLeadingWhite(LoadText(kSettingPopAccount));
  // Not cached, so the next call looks at the settings again.
  if (address.empty()) return std::nullopt;
  std::string name = SkipLeadingWhite(LoadText(kSettingRealName));
  std::string text = name.empty() ? address : FormatString("%s (%s)", address.c_str(), name.c_str());
  if (text.size() > kOwnAddressMax) text.resize(kOwnAddressMax);
  ownAddressCache = text;
  return ownAddressCache;
}

void ForgetOwnAddress() { ownAddressCache.reset(); }

// Drops the special characters without putting anything in their place: "Re: a/b.txt" becomes
// "Reabtxt". The result can be empty.
void CleanFileName(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!strchr(kFileNameSpecials, c) || c == '\0') out.push_back(c);
  text = out;
}
