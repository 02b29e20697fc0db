/*
 * Filters the user's own addresses out of a recipient list and builds the user's sender text.
 * RemoveSelf gathers settings, nickname and IMAP addresses afresh on each call and rebuilds the
 * list in one pass. OwnAddress keeps its result in a cache, so a changed setting shows up there
 * only after ForgetOwnAddress has run.
 */
#include "message/own_address.h"

#include <string_view>

#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/address.h"
#include "mailtext/trim.h"
#include "net/imap_account.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"

namespace {

constexpr size_t kSelfElementMax = 127;
constexpr size_t kOwnAddressMax = 255;
// The nickname whose addresses are the user's own as well.
constexpr char kSelfNickname[] = "me";

// Empty until OwnAddress finds an address; a failed lookup is not cached, so the next call reads
// the settings again.
std::optional<std::string> ownAddressCache;

}  // namespace

void RemoveSelf(std::string& list) {
  if (list.empty()) return;
  const std::string* selfAddresses = nullptr;
  if (LoadNicknameIndex() == 1) {
    if (Nickname* me = FindNickname(kSelfNickname)) {
      // The nickname's addresses are read only when not yet loaded; if that fails, the other
      // sources still apply.
      if (me->addresses || ReadNicknameText(*me) == 1) selfAddresses = &*me->addresses;
    }
  }
  const char* returnAddress = LoadText(kSettingReturnAddress);
  const char* popAccount = LoadText(kSettingPopAccount);
  std::string returnCopy = returnAddress ? returnAddress : "";
  std::string popCopy = popAccount ? popAccount : "";
  // Every IMAP account's address is the user's own too.
  std::string accountAddresses;
  for (const ImapAccount& account : ImapAccounts()) accountAddresses += account.address + ",";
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
    // The length limit affects only the comparison; a kept element is copied whole.
    std::string bare = BareAddress(element.substr(0, std::min(element.size(), kSelfElementMax)));
    bool self = AddressListContains(bare, returnCopy) || AddressListContains(bare, popCopy) ||
                AddressListContains(bare, accountAddresses) ||
                (selfAddresses && AddressListContains(bare, *selfAddresses));
    if (!self) {
      // Testing the flag instead of the output's length lets an empty kept element count as
      // written.
      if (written) output.push_back(',');
      output.append(element);
      written = true;
    }
    p = q < list.size() ? q + 1 : q;
  }
  list = output;
}

std::optional<std::string> OwnAddress() {
  if (ownAddressCache) return ownAddressCache;
  std::string address = SkipLeadingBlanks(LoadText(kSettingReturnAddress));
  if (address.empty()) address = SkipLeadingBlanks(LoadText(kSettingPopAccount));
  if (address.empty()) return std::nullopt;
  std::string name = SkipLeadingBlanks(LoadText(kSettingRealName));
  std::string text = name.empty() ? address : FormatString("%s (%s)", address.c_str(), name.c_str());
  if (text.size() > kOwnAddressMax) text.resize(kOwnAddressMax);
  ownAddressCache = text;
  return ownAddressCache;
}

void ForgetOwnAddress() { ownAddressCache.reset(); }
