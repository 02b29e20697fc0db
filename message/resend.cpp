/*
 * Builds a new composition from a stored message and can save it straight into Out. Reading the
 * form changes nothing; a summary is created only once the form is complete, then given its
 * priority and options, and then stored.
 */
#include "message/resend.h"

#include "message/answer_text.h"
#include "message/composition.h"
#include "message/message_text.h"
#include "store/summary.h"
#include "store/toc.h"

std::optional<ResendForm> ReadResendForm(const Summary* source) {
  std::optional<std::string> text = ReadMessageText(source, 1);
  if (!text) return std::nullopt;
  bool outgoing = IsOutgoing(source->status);
  ResendText resend = ResendFromText(*text, !outgoing);
  ResendForm form;
  form.composition = std::move(resend.composition);
  form.priority = std::move(resend.priority);
  // Only an outgoing source passes on its own priority and options.
  if (outgoing) {
    form.sourcePriority = source->priority;
    form.options = source->options;
  }
  return form;
}

void ApplyResendForm(const ResendForm& form, Summary* made) {
  // A priority found in the text wins over the source's own.
  if (form.priority) SetPriorityFromText(made, form.priority->c_str());
  else if (form.sourcePriority) SetPriority(made, *form.sourcePriority);
  if (form.options) made->options = *form.options;
}

Summary* StoreResendInOut(Summary* source, Toc* out) {
  std::optional<ResendForm> form = ReadResendForm(source);
  if (!form || !out || out != SystemMailbox(kMailboxOut)) return nullptr;
  Summary* made = NewCompositionSummary(form->composition);
  if (!made) return nullptr;
  ApplyResendForm(*form, made);
  // Stored after the form is applied, because made->options is passed along here. On failure the
  // new summary is discarded again.
  if (StoreComposition(made, form->composition, false, false, made->options) != 1) {
    DiscardCompositionSummary(made);
    return nullptr;
  }
  return made;
}
