/*
 * Cuts a recipient text into elements and swaps each one that names a nickname for that nickname's
 * own text, expanded by the same function. The recursion works on the shared nickname list, whose
 * expanding flags mark the chain being followed. A failure at one depth ends the expansion at the
 * depths above it, so no partial text comes back.
 */
#include "nickname/expand.h"

#include "app/alerts.h"
#include "app/text_format.h"
#include "mailtext/address.h"
#include "mailtext/trim.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"

namespace {

constexpr size_t kMaxElement = 255;

}  // namespace

std::optional<std::string> ExpandNicknames(std::string_view text) {
  std::string output;
  LoadNicknameIndex();
  size_t p = 0;
  while (p < text.size()) {
    size_t q = p;
    if (!IsAddressListSeparator(text[q])) {
      bool quote = false;
      int depth = 0;
      do {
        char c = text[q];
        if (!quote && c == '(') ++depth;
        if (!quote && c == ')') --depth;
        if (depth == 0 && c == '"') quote = !quote;
        ++q;
      } while (q < text.size() && !(IsAddressListSeparator(text[q]) && depth == 0 && !quote));
    }
    // Measured before trimming, so spaces around the name count too.
    if (q - p > kMaxElement) {
      std::string rest(text.substr(p));
      AlertOK(FormatText(kTextAddressTooLong, rest.c_str()));
      return std::nullopt;
    }
    std::string element = TrimmedCopy(text.substr(p, q - p));
    // A run of separators counts as one: "a,,b" gives "a, b".
    p = q;
    while (p < text.size() && IsAddressListSeparator(text[p])) ++p;
    if (!output.empty()) output += ", ";
    Nickname* nickname = element.empty() ? nullptr : FindNickname(element);
    if (!nickname) {
      output += element;
      continue;
    }
    if (nickname->expanding) {
      AlertOK(FormatText(kTextCircularReference, nickname->name.c_str()));
      return std::nullopt;
    }
    // Set before the recursion so that a chain leading back here is noticed, and cleared on each
    // way out, or a later expansion would report a circle.
    nickname->expanding = true;
    if (!nickname->addresses && ReadNicknameText(*nickname) != 1) {
      AlertOK(FormatText(kTextNicknameUnreadable, nickname->name.c_str()));
      nickname->expanding = false;
      return std::nullopt;
    }
    std::optional<std::string> inner = ExpandNicknames(*nickname->addresses);
    nickname->expanding = false;
    if (!inner) return std::nullopt;
    for (char c : *inner) {
      if (c == '\r') continue;
      if (c == '\n') {
        if (!output.empty() && output.back() != ',') output.push_back(',');
        continue;
      }
      output.push_back(c);
    }
  }
  return output;
}

int FinishNickname(int eventCode) { return eventCode; }
