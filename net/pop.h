#pragma once
// POP3: fetching new mail into the In mailbox.
//
// Results: 1 or a count for success; -1 after the user was told; -2 when
// the user cancelled a network wait with Escape (nothing shown).
#include <cstdint>
#include <functional>
#include <memory>

class PopMailDrop;
struct File;

extern bool PopLoggedIn;           // the server accepted us; PopOpen returns at once
extern bool PopCreatedConnection;  // PopOpen made CurrentConnection itself
extern bool DeferredSend;          // queued mail goes out after the check
extern int32_t MessageSize;        // LIST size of the message being fetched; -1 for TOP
extern bool NoDecode;              // the message is stored as received

// What a mail check needs from the rest of the program. Other empty
// members do nothing.
struct CheckMailHooks {
  // The In mailbox as the check sees it; empty: the real one (the store and
  // the decoders).
  std::function<std::unique_ptr<PopMailDrop>()> mailDrop;
  // Queueing: true when queued messages are due now; sends them (mode 4).
  std::function<bool()> queuedMailDue;
  std::function<void()> sendQueued;
  // New mail came: the sound (when the Sound switch is on) and the main window's icon.
  std::function<void()> playNewMailSound;
  std::function<void()> showNewMailIcon;
};
CheckMailHooks& MailCheckHooks();

// The whole check (the Check Mail command and the automatic check).
void CheckMail(bool manual);

// Connects and logs in: the message count (>= 0), or a negative result.
int PopOpen();
// Sends command + argument and reads the status line into `reply` (without
// its line end). 1 for "+", -1 for "-" (shown with string 1300), or the
// transport's negative result. The password never reaches the log or an alert.
int PopCommand(const char* command, const char* argument, char* reply, int replySize);
// QUIT (when logged in) and close. Returns 1.
int PopClose();
// A line of a RETR or TOP response, dot-unstuffed: its length, 0 at the end
// of the response, negative on a transport failure. `buffer` holds `size` bytes.
int PopReadMessageLine(char* buffer, int size, PopMailDrop* drop);
// 1 when message `number` has a "Status: R" line (any "Status: " line with
// `anyStatus`), 0 when not, -1 on failure.
int PopMessageSeen(int number, bool anyStatus);
// The first message not yet read (count + 1 when all are), or -1.
int PopFirstUnread(int count);
// Fetches message `number`: the number of messages stored (> 0), 0 when it
// was skipped, -1 on failure.
int PopFetchMessage(PopMailDrop& drop, int number, int total, int index);

// Rewrites the message at [start, end) of the mailbox file (header up to
// `bodyOffset`) as consecutive messages of at most 24576 bytes each, every
// one with the separator line and header. The number of messages, or -1.
int SplitLargeMessage(File* file, int32_t start, int32_t bodyOffset, int32_t end);
