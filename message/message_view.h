#pragma once
// A message's text as the program shows it for reading: read-only and
// selectable, in the screen font, and a line naming an attachment opens the
// attachment on a double-click or Enter. The message window and the
// mailbox window's reading pane both show messages through it.
#include <QPlainTextEdit>
#include <string>

#include "message/flowed_text.h"
#include "message/shown_text.h"

class MessageView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit MessageView(QWidget* parent = nullptr);
  // Shows a message read with ReadShownMessage.
  void ShowMessage(const ShownMessage& message);
  // Shows nothing.
  void ShowNothing();
  // The text as shown (decoded, read line by line, flowed text joined when
  // the JoinFlowedText switch says so).
  const ShownText& Displayed() const { return displayed_; }
  // The line of the stored (joined) text that shown line `shownLine` came from.
  int StoredLineNumber(int shownLine) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The stored line the shown line `shownLine` names, as the attachment opener reads it.
  std::string StoredLineOf(int shownLine) const;
  JoinedText joined_;  // the stored text joined as shown, for the lines naming attachments
  ShownText displayed_;
};
