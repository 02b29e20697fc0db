#include "message/queue.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "mailtext/message_options.h"
#include "message/account_identity.h"
#include "message/composition.h"
#include "message/own_address.h"
#include "net/date_line.h"
#include "net/imap_hooks.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "store/dates.h"
#include "store/mailbox_ops.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

void Unschedule(Summary* summary) {
  summary->date = 0;
  SetDateText(summary, nullptr);
}

SmtpMessage MessageOf(const CompositionText& text, const Summary* summary) {
  SmtpMessage message;
  message.to = text.fields[kFieldTo];
  message.from = text.fields[kFieldFrom];
  message.subject = text.fields[kFieldSubject];
  message.cc = text.fields[kFieldCc];
  message.bcc = text.fields[kFieldBcc];
  message.attachments = text.fields[kFieldAttachments];
  message.body = text.body;
  message.options = summary->options;
  message.priority = summary->priority;
  message.date = summary->date;
  message.inReplyTo = text.fixed.inReplyTo;
  message.references = text.fixed.references;
  // A redirect's From field shows who it came from and by way of whom; it
  // goes out as the user's own message to its new recipients.
  if (!text.redirected.empty()) {
    message.redirected = text.redirected;
    message.from = RedirectingSender(text.fields[kFieldFrom]);
  }
  return message;
}

// Sends one message: 1, or -1 (told to the user). Mail from an IMAP
// account's address that went out is handed on for its Sent folder.
int SendOne(SmtpSession& smtp, Toc* out, Summary* summary, const CompositionText& loaded, const SmtpRoute& route) {
  CompositionText text = loaded;
  bool expanded = false;
  SmtpMessage message = MessageOf(text, summary);
  message.storeExpandedField = [&text, &expanded](int field, const std::string& value) {
    int index = field == kTextFirstFieldLabel ? kFieldTo : field == kTextCc ? kFieldCc : field == kTextBcc ? kFieldBcc : -1;
    if (index < 0 || text.fields[index] == value) return;
    text.fields[index] = value;
    expanded = true;
  };
  std::string sentText;
  const auto& appendSent = ImapHooksInUse().sentThroughAccount;
  bool keepsSent = route.account && appendSent && AppendsSentMail(*route.account);
  if (keepsSent) message.sentCopy = &sentText;
  if (smtp.SendMessage(message) != 1) {
    if (message.recipientRefused) SetStatus(summary, kStatusUnsendable);
    return -1;
  }
  if (keepsSent) appendSent(*route.account, sentText);
  // The stored copy keeps the addresses it went to and the header lines it
  // went out with, so that an answer to it threads.
  text.fixed.messageId = message.messageId;
  std::string dateLabel = Text(kTextDateLabel) + " ";
  text.fixed.date = message.dateLine.rfind(dateLabel, 0) == 0 ? message.dateLine.substr(dateLabel.size()) : "";
  if (expanded || text.fixed.messageId != loaded.fixed.messageId || text.fixed.date != loaded.fixed.date)
    StoreComposition(summary, text, true, true, std::nullopt);
  SetStatus(summary, kStatusSent);
  if (!message.dateLine.empty()) {
    summary->date = message.sentDate;
    SetDateText(summary, nullptr);
    MakeDateText(summary, message.dateLine.c_str());
  }
  out->dirty = true;
  if (!(summary->options & kOptionKeepCopy))
    TransferMessages(out, kTransferMove, summary, DataDir(), Text(kTextTrashName));
  return 1;
}

// The due messages that go through one server with one login, in queue
// order, each with its own route (the account whose address sends it).
struct ServerRun {
  struct Due {
    Summary* summary;
    CompositionText text;
    SmtpRoute route;
  };
  SmtpRoute route;  // the first message's
  std::vector<Due> messages;
};

}  // namespace

int ComputeQueuedFlags(const Toc* out, int32_t now) {
  if (!out) return 0;
  int flags = 0;
  // With now at 1000000 the horizon is 1043200: a date of 1043200 still counts as soon, 1043201 as
  // later. One due and one later message together give 4 | 1 = 5.
  int32_t horizon = now + kQueueHorizon;
  for (const Summary* summary : out->summaries) {
    if (summary->status != kStatusQueued) continue;
    if (summary->date > now)
      flags |= summary->date > horizon ? kQueuedLater : kQueuedSoon;
    else
      flags |= kQueuedDue;
  }
  return flags;
}

bool IsDueForMode(const Summary* summary, int mode, int32_t now) {
  if (summary->status != kStatusQueued) return false;
  int32_t when = summary->date;
  if (when <= now) return true;
  // Lower modes reach further ahead: a message due in an hour passes for modes 1 and 2 but not for
  // 4.
  if (when <= now + kQueueHorizon) return mode <= kSendSoon;
  return mode == kSendAll;
}

void ApplyQueueChoice(Summary* summary, int choice, int32_t time, bool& notQueued,
                      const std::function<int(Summary*)>& queueOpen) {
  if (choice == kChoiceDontSend) {
    if (summary->status != kStatusUnsendable) SetStatus(summary, kStatusSendable);
    return;
  }
  if (choice < kChoiceRightNow || choice > kChoiceOnOrAfter) return;
  if (queueOpen) {
    // An open composition is queued by its window, since its text may not be saved yet. If that is
    // refused, the schedule is cleared and the chosen time is not applied.
    if (queueOpen(summary) != 1) {
      Unschedule(summary);
      return;
    }
  } else if (summary->status == kStatusUnsendable) {
    notQueued = true;
    Unschedule(summary);
    return;
  } else {
    SetStatus(summary, kStatusQueued);
  }
  if (choice == kChoiceOnOrAfter) {
    summary->date = time;
    SetDateText(summary, nullptr);
    MakeDateText(summary, nullptr);
  } else {
    // Right Now and Next Time both leave date 0, so both are due; whether sending starts at once
    // is up to the caller.
    Unschedule(summary);
  }
  if (summary->toc) summary->toc->dirty = true;
}

int SendQueuedMessages(int mode, const SendCallbacks& callbacks) {
  Toc* out = SystemMailbox(kMailboxOut);
  if (!out) return 0;
  int32_t now = NowSeconds();
  // Each message goes through the server of its From: an IMAP account's
  // own, or the one all other mail takes; one conversation per server.
  std::vector<ServerRun> runs;
  // Sent messages may move to the Trash: walk a copy of the list.
  std::vector<Summary*> summaries = out->summaries;
  for (Summary* summary : summaries) {
    if (!IsDueForMode(summary, mode, now)) continue;
    if (summary->window && callbacks.settleOpenWindow && !callbacks.settleOpenWindow(summary)) continue;
    std::optional<CompositionText> text = LoadCompositionText(summary);
    if (!text) continue;
    SmtpRoute route = SmtpRouteFor(MessageOf(*text, summary).from);
    auto run = std::find_if(runs.begin(), runs.end(), [&route](const ServerRun& r) { return r.route.SameServer(route); });
    if (run == runs.end()) run = runs.insert(runs.end(), ServerRun{route, {}});
    run->messages.push_back({summary, std::move(*text), route});
  }
  int result = 1;
  for (const ServerRun& run : runs) {
    SmtpSession smtp;
    std::string host = run.route.host;
    if (!host.empty()) smtp.SignInAs(run.route.account);
    int opened = host.empty() ? SmtpServerHost(host) : 1;
    if (opened == 1) opened = smtp.Open(host);
    if (opened == 1) opened = smtp.Hello() > 0 ? 1 : -1;
    bool stop = opened == -2;
    if (opened != 1) result = 0;
    for (size_t i = 0; opened == 1 && i < run.messages.size(); ++i) {
      const ServerRun::Due& due = run.messages[i];
      Summary* summary = due.summary;
      // A message the user deleted or moved meanwhile is no longer this run's.
      if (SummaryIndex(out, summary) < 0) continue;
      if (SendOne(smtp, out, summary, due.text, due.route) != 1) {
        ProgressClose();
        if (callbacks.showFailed) callbacks.showFailed(summary);
        result = 0;
        stop = true;
        break;
      }
    }
    smtp.Close();
    ProgressClose();
    if (stop) break;
  }
  if (out->dirty) WriteToc(out, false);
  return result;
}
