#pragma once
// Send Again from a stored message: the form of the new composition, and
// the same form stored straight into the Out mailbox (a message moved there).
#include <optional>

#include "message/composition_text.h"

struct Summary;
struct Toc;

struct ResendForm {
  CompositionText composition;  // From empty: the user's own address goes in
  std::optional<std::string> priority;  // an X-Priority value to apply
  std::optional<short> sourcePriority;  // else this priority (outgoing sources)
  std::optional<unsigned short> options;  // the outgoing source's options word
};
// The form from the stored message (a returned message read from what
// follows kTextUnsentMessageFollows). None when its text cannot be read
// (reported).
std::optional<ResendForm> ReadResendForm(const Summary* source);
// Gives the new message the priority and options the form carries.
void ApplyResendForm(const ResendForm& form, Summary* made);
// A new composition in `out` holding the form of `source`, saved and with
// its table of contents written: its summary, or null (reported; nothing is
// left behind in `out`).
Summary* StoreResendInOut(Summary* source, Toc* out);
