/*
 * Carries names and addresses between the nickname windows and the message windows. In one
 * direction, chosen names go into a recipient field of an unsent composition, which is created if
 * there is none in place; in the other, addresses are gathered from whatever window is active into
 * one comma-separated list. Registration hands these functions to the nickname services and ties
 * the recipient sub-menus to the answer commands.
 */
#include "message/recipient_commands.h"

#include "app/frame.h"
#include "app/settings.h"
#include "message/answer_commands.h"
#include "message/composition_window.h"
#include "message/header_text.h"
#include "message/message_text.h"
#include "message/message_window.h"
#include "message/own_address.h"
#include "nickname/nickname_edits.h"
#include "nickname/nicknames_window.h"
#include "nickname/recipient_menus.h"
#include "resources/string_ids.h"
#include "store/mailbox_window.h"
#include "store/toc.h"

namespace {

constexpr int kKindMailboxSelection = 2, kKindMessage = 3, kKindComposition = 4;

void Append(std::string& list, const std::string& value) {
  // Blank values are dropped so that no empty entry appears: adding "x", " " and "y" gives "x, y".
  if (value.find_first_not_of(" \t\r\n") == std::string::npos) return;
  if (!list.empty()) list += ", ";
  list += value;
}

void AppendMessageAddresses(std::string& list, const Summary* summary) {
  std::optional<std::string> text = ReadMessageText(summary, 1);
  // A message whose text cannot be read adds nothing, and the others in the selection are still
  // collected.
  if (!text) return;
  for (int label : {kTextFirstFieldLabel, kTextFrom, kTextCc}) Append(list, HeaderValue(Text(label), *text).value_or(""));
}

}  // namespace

void AddNamesToComposition(toolkit::MdiChild* window, int field, const std::vector<std::string>& names) {
  std::vector<toolkit::MdiChild*> children = ChildWindows();
  CompositionWindow* target = nullptr;
  // The candidate is the entry just before the window in the list, so the search starts at 1; a
  // window at index 0 has none. A sent composition is passed over and a new one made instead.
  for (size_t i = 1; i < children.size(); ++i) {
    if (children[i] != window) continue;
    auto* behind = dynamic_cast<CompositionWindow*>(children[i - 1]);
    if (behind && !behind->IsSent()) target = behind;
  }
  bool made = false;
  if (!target) {
    target = CreateComposition(CompositionText{});
    if (!target) return;
    made = true;
  }
  std::string before = HeaderFieldText(target, field);
  std::string after = AppendNames(before, names);
  // Left unmarked when the names add nothing, so the composition does not count as edited.
  if (after != before) {
    SetHeaderFieldText(target, field, after);
    MarkCompositionChanged(target);
  }
  // A new composition is shown only now, with its field already filled in.
  if (made) ShowComposition(target);
  else BringToFront(target);
}

std::string ActiveMessageAddresses() {
  std::string list;
  toolkit::MdiChild* child = ActiveChild();
  // The casts repeat the check on the window's kind: if the active child is of another class, the
  // list stays empty.
  switch (ActiveWindowKind()) {
    case kKindMailboxSelection:
      if (auto* window = dynamic_cast<MailboxWindow*>(child))
        for (Summary* summary : window->toc()->summaries)
          if (summary->selected) AppendMessageAddresses(list, summary);
      break;
    case kKindMessage:
      if (auto* window = dynamic_cast<MessageWindow*>(child)) AppendMessageAddresses(list, window->MessageSummary());
      break;
    case kKindComposition:
      if (auto* window = dynamic_cast<CompositionWindow*>(child))
        for (int field : {kFieldTo, kFieldFrom, kFieldCc, kFieldBcc}) Append(list, HeaderFieldText(window, field));
      break;
    default:
      break;
  }
  return list;
}

void RegisterRecipientCommands() {
  SetRecipientMenuHandler(Command::NewMessageTo, NewMessageTo);
  // Reply alone follows the reply-to-all state, which is asked for when the menu is used, not at
  // registration.
  SetRecipientMenuHandler(Command::ReplyTo,
                          [](const std::string& name) { ApplyToActive(kAnswerReply, name, ReplyToAllNow()); });
  SetRecipientMenuHandler(Command::ForwardTo,
                          [](const std::string& name) { ApplyToActive(kAnswerForward, name, false); });
  SetRecipientMenuHandler(Command::RedirectTo,
                          [](const std::string& name) { ApplyToActive(kAnswerRedirect, name, false); });
  NicknameWindowServices& services = NicknameServices();
  services.addToComposition = AddNamesToComposition;
  services.activeMessageAddresses = ActiveMessageAddresses;
  services.removeSelf = RemoveSelf;
}
