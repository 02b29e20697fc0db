#include "store/summary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/settings.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/object_blocks.h"
#include "store/store_hooks.h"
#include "store/toc_data.h"

namespace {

void Changed(Summary* summary) {
  if (!summary->toc) return;
  summary->toc->dirty = true;
  if (summary->toc->view) summary->toc->view->SummaryChanged(summary);
}

// `text` and a NUL at `at`.
inline void PutText(char* at, std::string_view text) {
  if (!text.empty()) memcpy(at, text.data(), text.size());  // an empty view may have no data
  at[text.size()] = '\0';
}

}  // namespace

// A cut never splits a UTF-8 character, so the text still shows as UTF-8.
// Only the bytes that can be kept are looked at: no copy of a long value.
std::string_view KeptText(const char* text, int size) {
  std::string_view whole = text ? std::string_view(text, strnlen(text, static_cast<size_t>(size))) : std::string_view();
  return whole.substr(0, Utf8CutLength(whole, static_cast<size_t>(size - 1)));
}

// A mailbox of 100,000 messages holds as many summaries in memory: a field
// added must fit the padding there is.
static_assert(sizeof(void*) != 8 || sizeof(Summary) == 64);

Summary::Summary(const Summary& other)
    : offset(other.offset), length(other.length), date(other.date), status(other.status), options(other.options),
      priority(other.priority), windowLeft(other.windowLeft), windowTop(other.windowTop),
      windowRight(other.windowRight), windowBottom(other.windowBottom), flowedText(other.flowedText),
      selected(other.selected), serverUid(other.serverUid), toc(other.toc), window(other.window) {
  AssignTexts(other.DateText(), other.Sender(), other.Subject());
}

Summary& Summary::operator=(const Summary& other) {
  if (this == &other) return *this;
  offset = other.offset;
  length = other.length;
  date = other.date;
  status = other.status;
  options = other.options;
  priority = other.priority;
  windowLeft = other.windowLeft;
  windowTop = other.windowTop;
  windowRight = other.windowRight;
  windowBottom = other.windowBottom;
  flowedText = other.flowedText;
  selected = other.selected;
  serverUid = other.serverUid;
  toc = other.toc;
  window = other.window;
  AssignTexts(other.DateText(), other.Sender(), other.Subject());
  return *this;
}

Summary::~Summary() {
  if (textsOnHeap_) delete[] texts_;
}

void Summary::AssignTexts(std::string_view dateText, std::string_view sender, std::string_view subject) {
  if (dateText.empty() && sender.empty() && subject.empty()) {
    if (textsOnHeap_) delete[] texts_;
    texts_ = nullptr;
    textsOnHeap_ = false;
    senderAt_ = subjectAt_ = 0;
    return;
  }
  // Cut to their fields, so that the room is always enough.
  dateText = dateText.substr(0, kDateTextSize - 1);
  sender = sender.substr(0, kSenderSize - 1);
  subject = subject.substr(0, kSubjectSize - 1);
  size_t senderAt = dateText.size() + 1, subjectAt = senderAt + sender.size() + 1;
  size_t bytes = subjectAt + subject.size() + 1;
  auto put = [&](char* texts) {
    PutText(texts, dateText);
    PutText(texts + senderAt, sender);
    PutText(texts + subjectAt, subject);
  };
  if (!texts_) {  // a summary being made: its texts beside it in its block when it has one
    texts_ = ObjectBlocks::AllocateBytes(this, bytes);
    if (!texts_) {
      texts_ = new char[kSummaryTextsRoom];
      textsOnHeap_ = true;
    }
    put(texts_);
  } else {
    // Texts set again: their room on the heap is kept, and in a block
    // their room is used again while it is the last taken (a summary
    // being parsed). Put together first: the views may point into it.
    char joined[kSummaryTextsRoom];
    put(joined);
    if (!textsOnHeap_) {
      size_t oldBytes = static_cast<size_t>(Subject() - texts_) + strlen(Subject()) + 1;
      char* room = ObjectBlocks::ReplaceBytes(this, texts_, oldBytes, bytes);
      if (!room) {
        room = new char[kSummaryTextsRoom];
        textsOnHeap_ = true;
      }
      texts_ = room;
    }
    memcpy(texts_, joined, bytes);
  }
  senderAt_ = static_cast<unsigned char>(senderAt);
  subjectAt_ = static_cast<unsigned char>(subjectAt);
}

void* Summary::operator new(size_t size) { return ObjectBlocks::Allocate(size); }

void Summary::operator delete(void* object, size_t size) { ObjectBlocks::Free(object, size); }

void CopyField(char* field, int size, const char* text) {
  size_t n = text ? strnlen(text, static_cast<size_t>(size - 1)) : 0;
  if (n) memcpy(field, text, n);
  memset(field + n, 0, static_cast<size_t>(size) - n);
}

void SetMarksFromServer(Summary* summary, int status, int priority) {
  bool statusChanged = summary->status != status, priorityChanged = summary->priority != priority;
  if (!statusChanged && !priorityChanged) return;
  summary->status = static_cast<short>(status);
  summary->priority = static_cast<short>(priority);
  Changed(summary);
  if (priorityChanged && summary->window) summary->window->PriorityChanged();
}

void SetStatus(Summary* summary, int status) {
  if (summary->status == status) return;
  int oldStatus = summary->status;
  SetMarksFromServer(summary, status, summary->priority);
  StoreHooks().MarksChanged(summary, oldStatus, summary->priority);
}

void SetPriority(Summary* summary, int priority) {
  if (summary->priority == priority) return;
  int oldPriority = summary->priority;
  SetMarksFromServer(summary, summary->status, priority);
  StoreHooks().MarksChanged(summary, summary->status, oldPriority);
}

void SetSender(Summary* summary, const char* text) {
  std::string_view kept = KeptText(text, kSenderSize);
  if (kept == summary->Sender()) return;
  summary->AssignTexts(summary->DateText(), kept, summary->Subject());
  Changed(summary);
}

void SetSubject(Summary* summary, const char* text) {
  std::string_view kept = KeptText(text, kSubjectSize);
  if (kept == summary->Subject()) return;
  summary->AssignTexts(summary->DateText(), summary->Sender(), kept);
  Changed(summary);
}

void SetDateText(Summary* summary, const char* text) {
  std::string_view kept = KeptText(text, kDateTextSize);
  if (kept == summary->DateText()) return;
  summary->AssignTexts(kept, summary->Sender(), summary->Subject());
  Changed(summary);
}

namespace {

// strtol's reading of the value, the usual single digit without it.
long PriorityNumber(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p >= '0' && *p <= '9' && !(p[1] >= '0' && p[1] <= '9')) return *p - '0';
  return strtol(text, nullptr, 10);
}

}  // namespace

void SetPriorityFromText(Summary* summary, const char* text) {
  long value = text ? PriorityNumber(text) : 0;
  SetPriority(summary, value >= kPriorityHighest && value <= kPriorityLowest ? static_cast<int>(value)
                                                                             : kPriorityNormal);
}

void CopySummaryValues(const Summary& from, Summary& to) {
  to.length = from.length;
  to.status = from.status;
  to.priority = from.priority;
  to.date = from.date;
  to.windowLeft = from.windowLeft;
  to.windowTop = from.windowTop;
  to.windowRight = from.windowRight;
  to.windowBottom = from.windowBottom;
  to.AssignTexts(from.DateText(), from.Sender(), from.Subject());
  to.options = from.options;
  to.flowedText = from.flowedText;
}

std::string SummaryTitle(const Summary* summary) {
  const char* sender = summary->Sender();
  if (!*sender) sender = LoadText(IsOutgoing(summary->status) ? kTextNoRecipient : kTextNoSender);
  const char* subject = *summary->Subject() ? summary->Subject() : LoadText(kTextNoSubject);
  // The time and the date, without the sender's zone: a title never ends
  // in the middle of a date.
  std::string date(summary->DateText());
  size_t blank = date.find(' ');
  if (blank != std::string::npos) blank = date.find(' ', blank + 1);
  if (blank != std::string::npos) blank = date.find(' ', blank + 1);
  if (blank != std::string::npos) date.resize(blank);
  char title[kTitleMax + 1];
  snprintf(title, sizeof title, LoadText(kTextTitleFormat), sender,
           *summary->DateText() ? LoadText(kTextTitleDateSeparator) : "", date.c_str(), subject);
  return title;
}
