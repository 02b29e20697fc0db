#pragma once
// The text of a stored message as the reader sees it, the one form that the
// message window, Find, Reply and Forward, Print and Save As all use: header
// lines with encoded words decoded, every line read by the rule of
// mailtext/shown_lines.h (the charset of the stored top-level header for
// lines that are not UTF-8), and flowed text joined into paragraphs when the
// JoinFlowedText switch is on. The stored bytes never change.
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "mailtext/flowed_form.h"

class ShownLineReader;
struct Summary;

// What showing a message depends on besides the bytes shown: read from its
// whole stored text, as the header filtering hides the lines that tell.
struct ShownForm {
  std::string charset;  // the charset parameter of the top-level Content-Type; empty without one
  FlowedForm flowed;    // joined when flowed (already off when the switch is)
};
// The form of a message from its whole text (every header line). `noted`:
// the flowed form its summary keeps for the parts of a multipart message.
// `joinFlowed`: the JoinFlowedText switch.
ShownForm ShownFormOf(std::string_view whole, FlowedForm noted, bool joinFlowed);

struct ShownText {
  QString text;             // as the window holds it: every line ends in "\n"
  qsizetype bodyStart = 0;  // where the body begins in `text`
  // Stored lines the header decoding folded into one, before the body: line
  // n of the shown body is line n + this of the stored (joined) text.
  int foldedHeaderLines = 0;
  // The text as UTF-8 with CR LF line ends (for replies, printing and
  // saving, which work on stored text).
  std::string Utf8() const;
};
// `text`: a stored message's text (header filtered or not) without its
// separator line. `reader` (when given) reads its lines: one made for
// `form.charset` and kept by a caller that shows many messages.
ShownText ShowStoredText(std::string_view text, const ShownForm& form, const ShownLineReader* reader = nullptr);

// A stored message read and shown: the header lines as ReadMessageText
// leaves them for `showAll`. None when it cannot be read (told to the user
// as ReadMessageText does).
struct ShownMessage {
  std::string stored;  // the text as ReadMessageText gives it
  ShownForm form;
  ShownText shown;
};
std::optional<ShownMessage> ReadShownMessage(const Summary* summary, int showAll);
// The form of a stored message, reading its whole text once more (for texts
// read before, such as an open window's).
ShownForm ReadShownForm(const Summary* summary);
