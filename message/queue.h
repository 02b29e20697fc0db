#pragma once
// Outgoing messages wait in the Out mailbox: which of them are due, the
// choices of Change Queueing, and the sending loop over one SMTP connection.
#include <cstdint>
#include <functional>

struct Summary;
struct Toc;

// Bits of the Out mailbox's state: 1 queued for more than 12 hours ahead,
// 2 within the next 12 hours, 4 due now (a queued message without a time is due).
constexpr int kQueuedLater = 1, kQueuedSoon = 2, kQueuedDue = 4;
constexpr int32_t kQueueHorizon = 43200;
int ComputeQueuedFlags(const Toc* out, int32_t now);

// Sending modes: every queued message; those due within 12 hours; those due now.
enum SendMode { kSendAll = 1, kSendSoon = 2, kSendDue = 4 };
bool IsDueForMode(const Summary* summary, int mode, int32_t now);

// Choices of the Change Queueing dialog.
enum QueueChoice { kChoiceCancel = 0, kChoiceRightNow, kChoiceNextTime, kChoiceOnOrAfter, kChoiceDontSend };
// Applies a choice to one message. `queueOpen` queues a message open in a
// composition window (1, or 0 when it has no recipient); it is empty when the
// message has none. Sets `notQueued` for a message left unqueued for want
// of a recipient.
void ApplyQueueChoice(Summary* summary, int choice, int32_t time, bool& notQueued,
                      const std::function<int(Summary*)>& queueOpen);

// What the sending loop needs from the windows.
struct SendCallbacks {
  // The message is open in a window: settle unsaved changes and close it.
  // False: do not send it this time.
  std::function<bool(Summary*)> settleOpenWindow;
  // Sending it failed: show it for correction.
  std::function<void(Summary*)> showFailed;
};
// Sends the queued messages of `mode` in table order over one connection.
// 1 when the walk ran to its end, 0 when the connection failed or a message
// could not be sent (the messages after it stay queued).
int SendQueuedMessages(int mode, const SendCallbacks& callbacks);
