#pragma once
// The stored side of a composition: its summary in the Out mailbox, saving
// its text there and reading it back. The window (composition_window.h)
// holds the fields and calls these.
#include <optional>
#include <string>

#include "message/composition_text.h"

struct File;
struct Summary;

// A new summary in the Out mailbox for a composition not yet saved: status 5,
// the options word from the switches, sender from the recipients and the
// subject. Null when the Out mailbox cannot be loaded (reported).
Summary* NewCompositionSummary(const CompositionText& text);
// Appends the composition to the Out mailbox and points the summary at the
// new copy (the old one becomes dead space, and the mailbox is marked for
// compaction when there was one). Updates sender, subject and, unless
// queueing or queued, the status (5 or 6); with `options` the options word
// (run-time bits kept). Writes the table of contents. 1, or -1 when the
// mailbox file could not be written (reported by the file layer; the
// previous copy and the summary stay as they were).
int StoreComposition(Summary* summary, const CompositionText& text, bool queueing, bool savedBefore,
                     std::optional<unsigned short> options);
// The sender and subject columns of a summary from the composition's text.
void UpdateCompositionColumns(Summary* summary, const CompositionText& text);
// Writes the composition as a message at the end of `file` (another
// mailbox's file, open for appending: a transfer); with `copy`, the summary
// made for it there gets its sender and subject. The Out mailbox and the
// composition's own summary stay as they are. 1, or -1 (the File keeps the
// error).
int WriteCompositionInto(File* file, const CompositionText& text, Summary* copy);
// The fields and body of the stored composition; none after telling the user.
std::optional<CompositionText> LoadCompositionText(const Summary* summary);
// A composition closed without ever being saved leaves no summary behind.
void DiscardCompositionSummary(Summary* summary);
// Sender column of an outgoing message: the name of its first recipient.
std::string CompositionSender(const CompositionText& text);
