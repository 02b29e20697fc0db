/*
 * Changes the fields of a message summary and builds its title. Each setter compares first and,
 * only on a difference, stores the value and then calls Changed, which drops the cached title,
 * marks the Toc dirty and notifies its view. CopySummaryValues and CopyField write directly and
 * leave the Toc untouched, so their callers must see to saving.
 */
#include "store/summary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/settings.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/object_blocks.h"
#include "store/toc_data.h"

namespace {

// Call this after the new value is stored, since the view may read the summary at once. A summary
// without a Toc only loses its cached title.
void Changed(Summary* summary) {
  summary->title.clear();
  if (!summary->toc) return;
  summary->toc->dirty = true;
  if (summary->toc->view) summary->toc->view->SummaryChanged(summary);
}

// Stores text into a field when it differs; true when it changed.
bool StoreText(char* field, int size, const char* text) {
  // A cut never splits a UTF-8 character, so the text still shows as UTF-8.
  // Only the bytes that can be kept are looked at: no copy of a long value.
  std::string_view whole = text ? std::string_view(text, strnlen(text, static_cast<size_t>(size))) : std::string_view();
  size_t kept = Utf8CutLength(whole, static_cast<size_t>(size - 1));
  // The NUL test catches an old text that merely begins with the new one: with "Hello" stored and
  // "Hell" given, field[4] is 'o', so the text counts as changed.
  if (field[kept] == '\0' && (kept == 0 || memcmp(field, whole.data(), kept) == 0)) return false;  // the same text
  if (kept) memcpy(field, whole.data(), kept);
  memset(field + kept, 0, static_cast<size_t>(size) - kept);
  return true;
}

}  // namespace

void* Summary::operator new(size_t size) { return ObjectBlocks::Allocate(size); }

void Summary::operator delete(void* object) { ObjectBlocks::Free(object); }

void CopyField(char* field, int size, const char* text) {
  size_t n = text ? strnlen(text, static_cast<size_t>(size - 1)) : 0;
  if (n) memcpy(field, text, n);
  memset(field + n, 0, static_cast<size_t>(size) - n);
}

void SetStatus(Summary* summary, int status) {
  if (summary->status == status) return;
  summary->status = static_cast<short>(status);
  Changed(summary);
}

void SetPriority(Summary* summary, int priority) {
  if (summary->priority == priority) return;
  summary->priority = static_cast<short>(priority);
  Changed(summary);
  if (summary->window) summary->window->PriorityChanged();
}

void SetSender(Summary* summary, const char* text) {
  if (StoreText(summary->sender, kSenderSize, text)) Changed(summary);
}

void SetSubject(Summary* summary, const char* text) {
  if (StoreText(summary->subject, kSubjectSize, text)) Changed(summary);
}

void SetDateText(Summary* summary, const char* text) {
  if (StoreText(summary->dateText, kDateTextSize, text)) Changed(summary);
}

// Parsing stops at the first character that is no digit, so "2 (High)" gives 2; null or text
// without a number gives 0 and thus normal.
void SetPriorityFromText(Summary* summary, const char* text) {
  long value = text ? strtol(text, nullptr, 10) : 0;
  SetPriority(summary, value >= kPriorityHighest && value <= kPriorityLowest ? static_cast<int>(value)
                                                                             : kPriorityNormal);
}

// RebuildToc uses this to carry old values over to a freshly parsed summary; the target keeps its
// own offset, Toc, window and selection.
void CopySummaryValues(const Summary& from, Summary& to) {
  to.length = from.length;
  to.status = from.status;
  to.priority = from.priority;
  to.date = from.date;
  to.windowLeft = from.windowLeft;
  to.windowTop = from.windowTop;
  to.windowRight = from.windowRight;
  to.windowBottom = from.windowBottom;
  memcpy(to.dateText, from.dateText, sizeof to.dateText);
  memcpy(to.sender, from.sender, sizeof to.sender);
  memcpy(to.subject, from.subject, sizeof to.subject);
  to.options = from.options;
  to.flowedText = from.flowedText;
  to.title.clear();
}

// The pointer refers to the summary's own string: the next call, or a setter that changes
// something, invalidates it.
const char* SummaryTitle(Summary* summary) {
  const char* sender = summary->sender;
  if (!*sender) sender = LoadText(IsOutgoing(summary->status) ? kTextNoRecipient : kTextNoSender);
  const char* subject = *summary->subject ? summary->subject : LoadText(kTextNoSubject);
  // The time and the date, without the sender's zone: a title never ends
  // in the middle of a date.
  std::string date(summary->dateText);
  // Finds the third blank and cuts there: "a b c d" becomes "a b c". With fewer than three blanks
  // the text stays whole.
  size_t blank = date.find(' ');
  if (blank != std::string::npos) blank = date.find(' ', blank + 1);
  if (blank != std::string::npos) blank = date.find(' ', blank + 1);
  if (blank != std::string::npos) date.resize(blank);
  char title[kTitleMax + 1];
  snprintf(title, sizeof title, LoadText(kTextTitleFormat), sender,
           *summary->dateText ? LoadText(kTextTitleDateSeparator) : "", date.c_str(), subject);
  summary->title = title;
  return summary->title.c_str();
}
