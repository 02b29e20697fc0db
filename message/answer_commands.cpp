/*
 * Turns the messages behind the active window into new compositions, or deletes them. Menu and
 * tool bar handlers installed by RegisterAnswerCommands go through ApplyToActive, which gathers
 * the summaries, marks received ones with the answer's status and hands each to BuildFromMessage.
 * That reads the source's shown text and its header, picks the account to answer as, leaves the
 * wording to BuildAnswer and opens the result in a window. Send Again takes a path of its own and
 * leaves showing the new window to its caller.
 */
#include "message/answer_commands.h"

#include <vector>

#include "app/alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/settings.h"
#include "mailtext/message_options.h"
#include "message/account_identity.h"
#include "message/composition.h"
#include "message/composition_window.h"
#include "message/forward_attachments.h"
#include "message/header_text.h"
#include "message/message_text.h"
#include "message/message_window.h"
#include "message/shown_text.h"
#include "message/own_address.h"
#include "message/resend.h"
#include "resources/string_ids.h"
#include "store/mailbox_menus.h"
#include "store/mailbox_ops.h"
#include "store/mailbox_window.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

// The ActiveWindowKind values these commands act on; with any other kind ActiveMessages returns an
// empty list and Delete does nothing.
constexpr int kKindMailboxSelection = 2, kKindMessage = 3, kKindComposition = 4;

// Null when the summary has no window or one of another type, as dynamic_cast passes null through;
// callers then fall back to the stored form.
CompositionWindow* CompositionOf(const Summary* summary) { return dynamic_cast<CompositionWindow*>(summary->window); }

// The source's text as the user sees it: an open window's text, else the
// stored message with the header lines the switches show; in UTF-8 either
// way, as the window shows it.
std::optional<std::string> SourceText(Summary* summary) {
  // The status decides which type of window to look for; without an open one, both sorts of
  // message are read from the store below.
  if (!IsOutgoing(summary->status)) {
    if (auto* window = dynamic_cast<MessageWindow*>(summary->window)) return window->Displayed().Utf8();
  } else if (CompositionWindow* window = CompositionOf(summary)) {
    // An open composition is taken from its window, so edits not yet saved are part of the source.
    return CompositionSourceText(window->CurrentText());
  }
  std::optional<ShownMessage> message = ReadShownMessage(summary, -1);
  if (!message) return std::nullopt;
  return message->shown.Utf8();
}

// The messages the active window's commands act on, in list order.
std::vector<Summary*> ActiveMessages(int& kind) {
  kind = ActiveWindowKind();
  std::vector<Summary*> messages;
  toolkit::MdiChild* child = ActiveChild();
  if (kind == kKindMailboxSelection) {
    if (auto* window = dynamic_cast<MailboxWindow*>(child))
      for (Summary* summary : window->toc()->summaries)
        if (summary->selected) messages.push_back(summary);
  } else if (kind == kKindMessage) {
    std::vector<MessageWindow*> windows = MessageWindows();
    if (!windows.empty()) messages.push_back(windows.front()->MessageSummary());
  } else if (kind == kKindComposition) {
    std::vector<CompositionWindow*> windows = CompositionWindows();
    if (!windows.empty()) messages.push_back(windows.front()->MessageSummary());
  }
  return messages;
}

void SendAgainCommand() {
  int kind = 0;
  // The whole list is gathered before the first window opens, so a new composition becoming active
  // cannot change which messages are handled.
  std::vector<Summary*> messages = ActiveMessages(kind);
  BusyCursorScope busy;
  for (Summary* summary : messages) ShowComposition(SendAgain(summary));
}

void DeleteCommand() {
  int kind = ActiveWindowKind();
  BusyCursorScope busy;
  if (kind == kKindMailboxSelection) {
    if (auto* window = dynamic_cast<MailboxWindow*>(ActiveChild())) DeleteSelected(window->toc());
  } else if (kind == kKindMessage || kind == kKindComposition) {
    // A composition is stored first (the transfer source does that), so
    // what goes to the Trash is what the user sees. Unlike the Transfer
    // menu's "-> Trash", Delete on a message already in the Trash removes
    // it for good, as deleting a selection there does.
    Summary* summary = TransferSourceHooks().activeMessage ? TransferSourceHooks().activeMessage() : nullptr;
    // Without an installed hook or an active message the summary is null and nothing is deleted; a
    // summary outside a table of contents is passed over as well.
    if (summary && summary->toc) DeleteMessages(summary->toc, summary);
  }
}

}  // namespace

int BuildFromMessage(Summary* summary, AnswerType type, const std::optional<std::string>& recipient,
                     bool replyToAll) {
  std::optional<std::string> text = SourceText(summary);
  if (!text) return -1;
  AnswerSource source;
  source.text = std::move(*text);
  std::optional<std::string> header;
  if (!IsOutgoing(summary->status)) {
    // The shown text may lack lines that the switches hide, so the header is read separately:
    // addresses, subject and thread ids must not depend on the display.
    header = ReadMessageText(summary, 1);
  } else {
    // A composition's header is its stored form, which holds the ids it went out with.
    std::optional<CompositionText> composition =
        CompositionOf(summary) ? CompositionOf(summary)->CurrentText() : LoadCompositionText(summary);
    if (composition) {
      // With the body gone, FormatComposition yields just the header lines and the blank end,
      // written the same way for an open and a stored composition.
      composition->body.clear();
      header = FormatComposition(*composition);
    }
  }
  // When no header could be read, the shown text stands in, and only the header lines visible
  // there can supply addresses and ids.
  source.header = header ? std::move(*header) : source.text;
  source.dateText = summary->DateText();
  source.senderText = summary->Sender();
  source.outgoing = IsOutgoing(summary->status);
  AnswerChoices choices;
  choices.type = type;
  choices.recipient = recipient;
  choices.replyToAll = type == kAnswerReply && replyToAll;
  choices.includeSelf = GetSettingNumber(kSwitchIncludeSelf) != 0;
  // Mail of an IMAP account is answered as that account.
  std::optional<ImapAccount> account =
      source.outgoing ? ImapAccountForAddress(HeaderValue(Text(kTextFrom), source.header).value_or(""))
                      : AccountOfMessage(summary, source.header);
  // A redirect names who passes the message on inside its From text, so the address must be set
  // before BuildAnswer runs. The other types get the account's From afterwards; without an account
  // theirs stays empty, which means the user's own address.
  if (type == kAnswerRedirect) choices.ownAddress = account ? AccountFromText(*account) : OwnAddress().value_or("");
  AnswerText answer = BuildAnswer(source, choices);
  if (account && type != kAnswerRedirect) answer.composition.fields[kFieldFrom] = AccountFromText(*account);

  CompositionWindow* window = CreateComposition(answer.composition);
  if (!window) return -1;
  Summary* made = window->MessageSummary();
  if (answer.priority) SetPriorityFromText(made, answer.priority->c_str());
  // Clears the signature bit alone; the other options the new summary was given stay.
  if (answer.withoutSignature) window->ApplyOptions(made->options & ~kOptionSignature);
  ShowComposition(window);
  TellAttachmentsLeft(answer.attachmentsLeft);
  if (summary->toc) summary->toc->dirty = true;
  return 1;
}

void ApplyToActive(AnswerType type, const std::optional<std::string>& recipient, bool replyToAll) {
  int kind = 0;
  std::vector<Summary*> messages = ActiveMessages(kind);
  BusyCursorScope busy;
  for (Summary* summary : messages) {
    // The enum's value is itself the status stored: a reply sets 2, a forward 3, a redirect 4.
    // Outgoing messages are left out because their status tells how far they are from being sent
    // (5, 6 or 7).
    if (kind != kKindComposition && !IsOutgoing(summary->status)) SetStatus(summary, type);
    BuildFromMessage(summary, type, recipient, replyToAll);
  }
}

CompositionWindow* SendAgain(Summary* summary) {
  // An open composition is copied from its window with its current text; otherwise the form is
  // read from the store.
  if (CompositionWindow* open = CompositionOf(summary)) {
    CompositionText text = open->CurrentText();
    // The copy is a new message: From is emptied so that the sender is filled in anew, and
    // Message-ID and Date go because they belong to the first sending. In-Reply-To and References
    // stay, so the copy remains in its thread.
    text.fields[kFieldFrom].clear();
    text.fixed.messageId.clear();
    text.fixed.date.clear();
    CompositionWindow* window = CreateComposition(text);
    if (window) {
      SetPriority(window->MessageSummary(), summary->priority);
      window->ApplyOptions(summary->options);
    }
    return window;
  }
  std::optional<ResendForm> form = ReadResendForm(summary);
  if (!form) return nullptr;
  CompositionWindow* window = CreateComposition(form->composition);
  if (!window) return nullptr;
  ApplyResendForm(*form, window->MessageSummary());
  // Options are applied only when the form carries some; otherwise the new composition keeps those
  // it was created with.
  if (form->options) window->ApplyOptions(*form->options);
  return window;
}

void NewMessageTo(const std::string& name) {
  BusyCursorScope busy;
  CompositionText text;
  text.fields[kFieldTo] = name;
  ShowComposition(CreateComposition(text));
}

void RegisterAnswerCommands() {
  SetCommandHandler(Command::Reply, [] { ApplyToActive(kAnswerReply, std::nullopt, false); });
  SetCommandHandler(Command::ReplyToAll, [] { ApplyToActive(kAnswerReply, std::nullopt, true); });
  SetCommandHandler(Command::Forward, [] { ApplyToActive(kAnswerForward, std::nullopt, false); });
  SetCommandHandler(Command::Redirect, [] { ApplyToActive(kAnswerRedirect, std::nullopt, false); });
  SetCommandHandler(Command::SendAgain, SendAgainCommand);
  SetCommandHandler(Command::Delete, DeleteCommand);
  MailboxToolbarActions& tools = ToolbarActions();
  tools.reply = [] { ApplyToActive(kAnswerReply, std::nullopt, false); };
  tools.replyAll = [] { ApplyToActive(kAnswerReply, std::nullopt, true); };
  tools.forward = [] { ApplyToActive(kAnswerForward, std::nullopt, false); };
  tools.redirect = [] { ApplyToActive(kAnswerRedirect, std::nullopt, false); };
  // Lets the store's move into Out go through the resend code without the store depending on it
  // directly.
  StoreHooks().transferIntoOut = StoreResendInOut;
}
