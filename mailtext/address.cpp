#include "mailtext/address.h"

#include <array>
#include <cstring>

#include "app/settings.h"
#include "mailtext/letter_case.h"
#include "mailtext/trim.h"
#include "resources/string_ids.h"

namespace {

constexpr size_t kListElementMax = 255;
// Characters that cannot stand in a proposed file name.
constexpr char kFileNameSpecials[] = ". \t\r\n\"*+,/:;<=>?[\\]|";

// "(by way of " from the redirect text "%s (by way of %s)".
std::string ByWayOfMarker() {
  std::string format = Text(kTextByWayOf);
  size_t open = format.find('(');
  size_t last = format.rfind("%s");
  if (open == std::string::npos || last == std::string::npos || last < open) return "";
  return format.substr(open, last - open);
}

}  // namespace

std::string DisplayName(std::string_view input) {
  // Every stored message's sender goes through here when a mailbox is
  // indexed: the name is found in a view of the input and copied once.
  std::string_view s = input;
  // The table's texts do not change while the program runs.
  static const std::string marker = ByWayOfMarker();
  if (!marker.empty()) {
    size_t at = s.find(marker);
    if (at != std::string_view::npos) s = s.substr(0, at);
  }
  s = TrimmedView(s);
  std::string joined;  // the text, when a bracketed part is cut out of its middle
  long start = 0, end = static_cast<long>(s.size()) - 1;
  bool inAngle = false, inQuotes = false;
  int depth = 0;
  // Only five characters steer the walk; the others are passed over at
  // a table lookup each.
  static const auto steering = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("<>()\"")) table[c] = true;
    return table;
  }();
  for (long i = 0; i < static_cast<long>(s.size()); ++i) {
    char c = s[static_cast<size_t>(i)];
    if (!steering[static_cast<unsigned char>(c)]) continue;
    if (c == '<' && depth == 0 && !inQuotes) {
      if (i != 0) end = i - 1;
      inAngle = true;
    } else if (c == '>' && inAngle) {
      if (i == end) {
        ++start;
        --end;
      } else if (end < i) {
        // Cut the bracketed part out: what follows the ">" joins the name.
        joined.assign(s.substr(0, static_cast<size_t>(end + 1)));
        joined.append(s.substr(static_cast<size_t>(i + 1)));
        s = joined;
        end = static_cast<long>(s.size()) - 1;
      } else {
        start = i + 1;
      }
      break;
    } else if (c == '(' && !inAngle && !inQuotes) {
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
  std::string_view name =
      start <= end ? s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1)) : std::string_view();
  name = TrimmedView(name);
  if (!name.empty() && (name.front() == '"' || name.front() == '(')) {
    name.remove_prefix(1);
    if (!name.empty() && (name.back() == '"' || name.back() == ')')) name.remove_suffix(1);
    name = TrimmedView(name);
  }
  return std::string(name);
}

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

int AddressListContains(std::string_view address, std::string_view list) {
  size_t p = 0;
  while (p < list.size()) {
    size_t q = p;
    int depth = 0;
    bool quote = false;
    while (q < list.size()) {
      char c = list[q];
      if (IsAddressListSeparator(c) && depth == 0 && !quote) break;
      if (!quote && c == '(') ++depth;
      else if (!quote && c == ')' && depth > 0) --depth;
      else if (depth == 0 && c == '"') quote = !quote;
      ++q;
    }
    std::string_view element = list.substr(p, std::min(q - p, kListElementMax));
    p = q;
    while (p < list.size() && IsAddressListSeparator(list[p])) ++p;
    if (CompareNoCase(BareAddress(element), address) == 0) return 1;
  }
  return 0;
}

void CleanFileName(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!strchr(kFileNameSpecials, c) || c == '\0') out.push_back(c);
  text = out;
}
