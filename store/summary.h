#pragma once
// One message of a mailbox as its table of contents records it: where its
// bytes are in the mailbox file and what the mailbox window shows of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mailtext/flowed_form.h"
#include "mailtext/message_options.h"

struct File;
struct Summary;
struct Toc;

// Message status codes; a message is outgoing when its status is above 4.
enum MessageStatus : short {
  kStatusUnread = 0,
  kStatusRead = 1,
  kStatusReplied = 2,
  kStatusForwarded = 3,
  kStatusRedirected = 4,
  kStatusUnsendable = 5,  // outgoing, not yet complete
  kStatusSendable = 6,    // outgoing, complete, not queued
  kStatusQueued = 7,
  kStatusSent = 8,
  kStatusUnsent = 9,      // outgoing, never sent, moved out of the Out mailbox
};

enum MessagePriority : short {
  kPriorityHighest = 1,
  kPriorityHigh = 2,
  kPriorityNormal = 3,
  kPriorityLow = 4,
  kPriorityLowest = 5,
};

constexpr int kDateTextSize = 32;
constexpr int kSenderSize = 64;
constexpr int kSubjectSize = 64;
constexpr int kTitleMax = 72;  // longest title SummaryTitle gives

// A message or composition window open on a summary. The store talks to it
// only through this interface so that it needs no window headers.
class SummaryWindow {
 public:
  virtual ~SummaryWindow() = default;
  // Closes the window as if the user had closed it; false when it refused.
  virtual bool CloseWindow() = 0;
  // The summary's priority changed (SetPriority).
  virtual void PriorityChanged() {}
  // A window whose text differs from the stored copy (a composition with
  // changes not saved yet) writes the message as it shows it at the end of
  // `file`, a mailbox file open for appending, and gives `copy` the sender
  // and subject of that text: 1. 0 when the stored copy is what it shows
  // (nothing written); -1 when writing failed (the File keeps the error).
  virtual int WriteShownText(File* /*file*/, Summary* /*copy*/) { return 0; }
};

// A mailbox of 100,000 messages has as many summaries, all in memory while
// it is loaded: the fields are as small as what they hold allows, and the
// three texts, which are mostly much shorter than their TOC fields, share
// one piece of memory of just their length.
struct Summary {
  Summary() = default;
  // Copies every value (the texts into memory of the copy's own).
  Summary(const Summary& other);
  Summary& operator=(const Summary& other);
  ~Summary();

  int32_t offset = 0;  // of the separator line in the mailbox file
  int32_t length = 0;  // bytes up to the next separator line or the end
  int32_t date = 0;    // seconds since 1970; for status 7 when it is due
  short status = kStatusUnread;
  unsigned short options = 0;
  short priority = kPriorityNormal;
  short windowLeft = -1, windowTop = -1, windowRight = -1, windowBottom = -1;
  // The stored body is flowed plain text, although its part headers, which
  // said so, were not stored (set when an incoming message is fetched).
  FlowedForm flowedText;
  bool selected = false;
  // The message's UID in the server folder its mailbox mirrors (an IMAP
  // account's mailbox); 0 for a message no server holds. Kept in the TOC
  // record's reserved bytes; a transfer never carries it over
  // (CopySummaryValues leaves it).
  uint32_t serverUid = 0;

 private:
  bool textsOnHeap_ = false;  // else in the ObjectBlocks block of the summary, or none
  unsigned char senderAt_ = 0, subjectAt_ = 0;  // in texts_
  // Date text, sender and subject, each NUL-terminated; null while all
  // three are empty. On the heap it has room for the longest three.
  char* texts_ = nullptr;

 public:
  Toc* toc = nullptr;
  SummaryWindow* window = nullptr;

  // NUL-terminated; "" when empty.
  const char* DateText() const { return texts_ ? texts_ : ""; }
  const char* Sender() const { return texts_ ? texts_ + senderAt_ : ""; }  // outgoing: the first recipient
  const char* Subject() const { return texts_ ? texts_ + subjectAt_ : ""; }

  // Stores the three texts as they are, without telling anyone: for a
  // summary being made (a TOC record read). Each should be shorter than its
  // TOC field (kDateTextSize, kSenderSize, kSubjectSize; longer ones are cut
  // bytewise) and hold no NUL.
  void AssignTexts(std::string_view dateText, std::string_view sender, std::string_view subject);

  // Made in bulk when a TOC is read or built: see store/object_blocks.h.
  static void* operator new(size_t size);
  static void operator delete(void* object, size_t size);
};

// Room an ObjectBlocks block for summaries keeps per summary for its texts
// (the largest the three can take).
constexpr size_t kSummaryTextsRoom = kDateTextSize + kSenderSize + kSubjectSize;

inline bool IsOutgoing(int status) { return status > kStatusRedirected; }

// Setters: each does nothing when the value is unchanged; otherwise it stores
// the value, marks the summary's Toc dirty and tells its view to redraw the row.
// A user's change of either (SetStatus, SetPriority) is told to the store
// hooks' marksChanged, for the server of a mirrored mailbox.
void SetStatus(Summary* summary, int status);
void SetPriority(Summary* summary, int priority);       // also tells an open window
// Both marks as a server gave them (a mirror following its server): as the
// two above, without telling marksChanged.
void SetMarksFromServer(Summary* summary, int status, int priority);
void SetSender(Summary* summary, const char* text);     // cut to 63 characters
void SetSubject(Summary* summary, const char* text);    // cut to 63 characters
void SetDateText(Summary* summary, const char* text);   // cut to 31; null clears
// The part of `text` (null: none) a text field of `size` bytes keeps, as
// the setters above keep it: up to its first NUL, cut so that no UTF-8
// character is split. It points into `text`.
std::string_view KeptText(const char* text, int size);
// Decimal priority; anything outside 1-5 gives 3.
void SetPriorityFromText(Summary* summary, const char* text);

// Copies length, status, priority, date, window rectangle, date text, sender,
// subject, option bits and the flowed form of the text; not the offset.
void CopySummaryValues(const Summary& from, Summary& to);

// "sender, date subject" for window titles, progress texts, printing headers
// and default file names (at most kTitleMax bytes).
std::string SummaryTitle(const Summary* summary);

// Copies text into a fixed field of `size` bytes, cut and NUL-terminated.
void CopyField(char* field, int size, const char* text);
