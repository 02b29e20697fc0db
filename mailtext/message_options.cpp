#include "mailtext/message_options.h"

#include "app/settings.h"

namespace {

constexpr int kSwitchUseSignature = 10101, kSwitchUseQP = 10102, kSwitchWordWrap = 10103;
constexpr int kSwitchTabsInBody = 10104, kSwitchKeepCopies = 10105, kSwitchTextAsDoc = 10108;
constexpr int kSwitchSendMIME = 10109, kSwitchSendUuencode = 10111;

}  // namespace

unsigned short NewMessageOptions() {
  struct {
    int id;
    unsigned short bit;
  } const switches[] = {
      {kSwitchUseSignature, kOptionSignature}, {kSwitchWordWrap, kOptionWordWrap},
      {kSwitchTabsInBody, kOptionTabsInBody},  {kSwitchKeepCopies, kOptionKeepCopy},
      {kSwitchTextAsDoc, kOptionTextAsDocument}, {kSwitchUseQP, kOptionQuotedPrintable},
      {kSwitchSendMIME, kOptionMime},          {kSwitchSendUuencode, kOptionUuencode},
  };
  unsigned short options = 0;
  for (const auto& s : switches)
    if (GetSettingNumber(s.id)) options |= s.bit;
  return options;
}

unsigned short RebuildMessageOptions(unsigned short old, unsigned short signature, unsigned short encoding,
                                     unsigned short toggles, bool hasAttachments) {
  unsigned short options = old & kOptionsKeptBySaving;
  options |= signature & kOptionSignatureMask;
  options |= encoding & (kOptionMime | kOptionUuencode);
  unsigned short toggleBits = 0;
  for (unsigned short bit : kOptionToggles) toggleBits |= bit;
  options |= toggles & toggleBits;
  if (hasAttachments) options |= kOptionHasAttachments;
  return options;
}
