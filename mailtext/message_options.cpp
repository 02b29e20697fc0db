/*
 * Builds the options word of a message, either from the stored switches or from the choices made
 * while composing. Both start from a known base and only OR bits in, so a bit nobody sets stays
 * clear.
 */
#include "mailtext/message_options.h"

#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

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
  // Whatever the mask leaves out of old is dropped, kOptionCutShort included: old 0x0441 with
  // signature 2, encoding 0x0100, toggles 0x0004 and attachments gives 0x8506.
  unsigned short options = old & kOptionsKeptBySaving;
  options |= signature & kOptionSignatureMask;
  options |= encoding & (kOptionMime | kOptionUuencode);
  unsigned short toggleBits = 0;
  for (unsigned short bit : kOptionToggles) toggleBits |= bit;
  options |= toggles & toggleBits;
  if (hasAttachments) options |= kOptionHasAttachments;
  return options;
}
