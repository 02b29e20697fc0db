/*
 * Keeps a composition's text and its summary in the Out mailbox in step, from creation through
 * saving to discarding. Text is formatted into a stored message on the way out and parsed back on
 * loading. Each write also refreshes the sender and subject columns, which are derived from the
 * fields.
 */
#include "message/composition.h"

#include <ctime>

#include "mailtext/address.h"
#include "mailtext/display_text.h"
#include "mailtext/message_options.h"
#include "mailtext/trim.h"
#include "message/message_text.h"
#include "store/store_hooks.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

// A field's text as the stored header line carries it.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    // "a\r\nb" becomes "a b": the CR is dropped and the LF turns into the blank.
    if (c == '\r') continue;
    line.push_back(c == '\n' ? ' ' : c);
  }
  return TrimmedCopy(line);
}

}  // namespace

void UpdateCompositionColumns(Summary* summary, const CompositionText& text) {
  SetSender(summary, CutUtf8(CompositionSender(text), kSenderSize - 1).c_str());
  SetSubject(summary, CutUtf8(OneLine(text.fields[kFieldSubject]), kSubjectSize - 1).c_str());
}

int WriteCompositionInto(File* file, const CompositionText& text, Summary* copy) {
  // On failure the copy's columns stay untouched.
  if (WriteMessageAtEnd(file, FormatComposition(text), static_cast<int32_t>(std::time(nullptr))) != 1) return -1;
  if (copy) UpdateCompositionColumns(copy, text);
  return 1;
}

std::string CompositionSender(const CompositionText& text) {
  // The first field with text wins, so a message with only Bcc recipients still shows a name.
  for (int field : {kFieldTo, kFieldCc, kFieldBcc}) {
    std::string line = OneLine(text.fields[field]);
    if (!line.empty()) return DisplayName(line);
  }
  return "";
}

Summary* NewCompositionSummary(const CompositionText& text) {
  // Looked up before allocating, so a missing Out mailbox leaves nothing to free.
  Toc* out = SystemMailbox(kMailboxOut);
  if (!out) return nullptr;
  auto* summary = new Summary;
  summary->status = kStatusUnsendable;
  summary->options = NewMessageOptions();
  summary->date = static_cast<int32_t>(std::time(nullptr));
  AddSummary(out, summary);
  UpdateCompositionColumns(summary, text);
  return summary;
}

int StoreComposition(Summary* summary, const CompositionText& text, bool queueing, bool savedBefore,
                     std::optional<unsigned short> options) {
  Toc* toc = summary->toc;
  if (!toc) return -1;
  // Remembered before the replacement, which may raise it for the old text left in the file.
  short compaction = toc->needsCompaction;
  if (ReplaceMessageText(toc, summary, FormatComposition(text), static_cast<int32_t>(std::time(nullptr))) != 1)
    return -1;
  // A first save leaves no dead copy behind.
  if (!savedBefore) toc->needsCompaction = compaction;
  // Reached only once the text is stored; a failed write leaves columns, status and options as
  // they were.
  UpdateCompositionColumns(summary, text);
  SetStatus(summary, SavedCompositionStatus(summary->status, queueing, text));
  if (options) {
    unsigned short word = *options;
    // Follows the field, even if the caller's word lacks the bit. Without options the summary
    // keeps its old word.
    if (!text.fields[kFieldAttachments].empty()) word |= kOptionHasAttachments;
    summary->options = word;
  }
  toc->dirty = true;
  // Written after all changes to the summary, so the file and the view both get the final state.
  WriteToc(toc, false);
  if (toc->view) toc->view->SummaryChanged(summary);
  return 1;
}

std::optional<CompositionText> LoadCompositionText(const Summary* summary) {
  std::optional<std::string> text = ReadMessageText(summary, 1);
  if (!text) return std::nullopt;
  return ParseComposition(*text);
}

void DiscardCompositionSummary(Summary* summary) {
  Toc* toc = summary->toc;
  if (!toc) {
    // Without a table of contents nothing else will free the summary, so it is deleted here.
    delete summary;
    return;
  }
  // The hook runs while the summary is still in the table, since its index and the object are gone
  // after DestroySummary.
  StoreHooks().MessageGone(toc, summary, SummaryIndex(toc, summary));
  DestroySummary(toc, summary);
}
