/*
 * Fills the mailbox windows' reading pane by reading the chosen summary's message and handing it
 * to a MessageView.
 */
#include "message/reading_pane.h"

#include "message/message_view.h"
#include "message/shown_text.h"

// The view is created under `parent`; the destructor does not delete it.
MessageReadingPane::MessageReadingPane(QWidget* parent) : view_(new MessageView(parent)) {}

MessageReadingPane::~MessageReadingPane() = default;

QWidget* MessageReadingPane::Widget() { return view_; }

bool MessageReadingPane::ShowSummary(Summary* summary) {
  if (!summary) {
    view_->ShowNothing();
    return true;
  }
  // Failure empties the pane, so the previous message does not stay on show.
  std::optional<ShownMessage> message = ReadShownMessage(summary, -1);
  if (!message) {
    view_->ShowNothing();
    return false;
  }
  view_->ShowMessage(*message);
  return true;
}

void RegisterReadingPane() {
  WindowHooks().makeReadingPane = [](QWidget* parent) -> std::unique_ptr<ReadingPane> {
    return std::make_unique<MessageReadingPane>(parent);
  };
}
