/*
 * Holds the table of switches and carries their values between the settings and a map keyed by
 * setting id. StoredSwitches and StoreSwitches both walk the SwitchGroups table, so a switch added
 * there is loaded and saved without further code. A caller edits the loaded states and hands back
 * the whole map.
 */
#include "ui/switch_settings.h"

#include "app/settings.h"
#include "resources/string_ids.h"

const std::vector<SwitchGroup>& SwitchGroups() {
  // Built on the first call and kept until the program ends, so references into it stay valid. A
  // group at 10, 5 with size 210, 80 starts one cell in and half a cell down, and is 21 cells wide
  // and 8 high. Row numbers may skip: the attachments group uses rows 1, 3 and 4 because its
  // prompt stands in row 2.
  static const std::vector<SwitchGroup> groups = {
      {kTextComposition, 10, 5, 210, 80,
       {{1, kSwitchUseSignature, kTextUseSignature, false},
        {2, kSwitchUseQP, kTextMayUseQp, false},
        {3, kSwitchWordWrap, kTextWordWrap, false},
        {4, kSwitchTabsInBody, kTextTabsInBody, false},
        {5, kSwitchKeepCopies, kTextKeepCopies, false},
        {6, kSwitchReplyToAll, kTextReplyToAll, false},
        {7, kSwitchIncludeSelf, kTextIncludeSelf, false}}},
      {kTextSendAttachments, 10, 85, 210, 50,
       {{1, kSwitchTextAsDoc, kTextTextAsDocument, false},
        {3, kSwitchSendMIME, kTextMime, true},
        {4, kSwitchSendBinHex, kTextBinHex, true}},
       2, kTextEncodeWith},
      {kTextChecking, 230, 5, 260, 40,
       {{1, kSwitchSavePassword, kTextSavePassword, false},
        {2, kSwitchLeaveMailOnServer, kTextLeaveMailOnServer, false},
        {3, kSwitchSkipBigMessages, kTextSkipBigMessages, false}}},
      {kTextSending, 230, 55, 260, 30,
       {{1, kSwitchSendOnCheck, kTextSendOnCheck, false}, {2, kSwitchImmediateSend, kTextImmediateSend, false}}},
      {kTextNewMailNotification, 230, 95, 260, 40,
       {{1, kSwitchAlert, kTextAlert, false},
        {2, kSwitchSound, kTextSound, false},
        {3, kSwitchOpenInMailbox, kTextOpenInMailbox, false}}},
      {kTextSwitchMessagesWith, 500, 5, 250, 30,
       {{1, kSwitchPlainArrows, kTextPlainArrows, false}, {2, kSwitchCtrlArrows, kTextCtrlArrows, false}}},
      {kTextMiscellany, 500, 45, 250, 100,
       {{1, kSwitchShowAllHeaders, kTextShowAllHeaders, false},
        {2, kSwitchZoomWindows, kTextZoomWindows, false},
        {3, kSwitchEasyDelete, kTextEasyDelete, false},
        {4, kSwitchMailboxSuperclose, kTextMailboxSuperclose, false},
        {5, kSwitchEmptyTrashOnQuit, kTextEmptyTrashOnQuit, false},
        {6, kSwitchEasyOpen, kTextEasyOpen, false},
        {7, kSwitchShowProgress, kTextShowProgress, false},
        {8, kSwitchAutoOK, kTextAutoOk, false},
        {9, kSwitchJoinFlowedText, kTextJoinFlowedText, false}}},
  };
  return groups;
}

SwitchStates StoredSwitches() {
  SwitchStates states;
  for (const SwitchGroup& group : SwitchGroups())
    for (const SwitchRow& row : group.switches) states[row.settingId] = GetSettingNumber(row.settingId) != 0;
  return states;
}

SwitchesOutcome StoreSwitches(const SwitchStates& ticked) {
  auto isTicked = [&ticked](int id) {
    // Looked up with find because the map is const and a missing id must read as off.
    auto it = ticked.find(id);
    return it != ticked.end() && it->second;
  };
  SwitchesOutcome outcome;
  // Compared before the loop below overwrites the setting; afterwards both sides would agree and
  // the change would be lost. Both sides are reduced to on or off, so a stored 2 and a ticked box
  // count as equal.
  outcome.immediateSendChanged = isTicked(kSwitchImmediateSend) != (GetSettingNumber(kSwitchImmediateSend) != 0);
  for (const SwitchGroup& group : SwitchGroups())
    for (const SwitchRow& row : group.switches) SetSettingNumber(row.settingId, isTicked(row.settingId) ? 1 : 0);
  WriteChangedSettings();
  return outcome;
}

int QueueCommandTextId(bool immediateSend) {
  return immediateSend ? kTextMenuSendImmediately : kTextMenuQueueForDelivery;
}
