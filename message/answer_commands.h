#pragma once
// The Message menu's commands that make a new message from existing ones:
// Reply (to all), Forward, Redirect and their "To" sub-menus, Send Again,
// New Message To, and Delete; each acts on the active window's messages.
#include <optional>
#include <string>

#include "message/answer_text.h"

class CompositionWindow;
struct Summary;

// Opens a composition answering `summary`: 1, or -1 when its text could not
// be read (reported). Marks the source's table of contents changed.
int BuildFromMessage(Summary* summary, AnswerType type, const std::optional<std::string>& recipient,
                     bool replyToAll);
// BuildFromMessage for the selected messages of the front mailbox window
// (one composition each, in list order), the front message window's message
// or the front composition's message; received sources get the status of
// `type` first, whether or not building succeeds.
void ApplyToActive(AnswerType type, const std::optional<std::string>& recipient, bool replyToAll);
// A new composition with the form of `summary` (not shown), or null
// (reported).
CompositionWindow* SendAgain(Summary* summary);
// A new composition addressed to the name, shown.
void NewMessageTo(const std::string& name);
// Fills the command handlers, the mailbox tool bar's actions and the store's
// move into Out.
void RegisterAnswerCommands();
