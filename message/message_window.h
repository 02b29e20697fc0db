#pragma once
// The message window: one received message of a mailbox, read-only, with its
// priority and subject editable in a tool bar, and the arrow keys moving to
// the neighbouring messages when the switches ask for it.
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "message/flowed_text.h"
#include "message/message_view.h"
#include "message/shown_text.h"
#include "store/summary.h"

class PriorityList;
class QLineEdit;
class QPlainTextEdit;

class MessageWindow : public toolkit::MdiChild, public SummaryWindow {
  Q_OBJECT
 public:
  // The window with the message's text, or null after telling the user
  // (the text could not be read).
  static MessageWindow* Create(Summary* summary);
  ~MessageWindow() override;

  Summary* MessageSummary() const { return summary_; }
  // The text as shown (header filtered as it was opened).
  const std::string& StoredText() const { return text_; }
  // The text as the window shows it (decoded, read line by line, flowed
  // text joined when the JoinFlowedText switch was on when it opened).
  const ShownText& Displayed() const { return body_->Displayed(); }
  // How the message's stored header says it is shown.
  const ShownForm& Form() const { return form_; }
  QPlainTextEdit* Body() const { return body_; }
  QLineEdit* SubjectField() const { return subject_; }
  PriorityList* Priority() const { return priority_; }
  // Title bar, frame, tool bar and margins around the text.
  int ChromeHeight() const;
  // The same across: frame, scroll bar and margins beside the text.
  int ChromeWidth() const;
  // Shows the text in the screen font as the settings now give it.
  void ApplyScreenFont();

  // SummaryWindow
  bool CloseWindow() override;
  void PriorityChanged() override;

  // toolkit::MdiChild
  int HandleEvent(const toolkit::Event& event) override;
  bool HandleCommand(Command command) override;
  bool DescribeOpenWindow(OpenWindowRecord& record) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MessageWindow(Summary* summary, ShownMessage message);
  void LayOutToolBar();
  // The subject field's text becomes the summary's subject when it differs.
  void StoreSubject();
  void Leave();

  Summary* summary_;
  std::string text_;
  ShownForm form_;
  QWidget* toolBar_ = nullptr;
  PriorityList* priority_ = nullptr;
  QWidget* subjectLabel_ = nullptr;
  QLineEdit* subject_ = nullptr;
  MessageView* body_ = nullptr;
  bool left_ = false;
};

// The open message windows, most recently activated first.
std::vector<MessageWindow*> MessageWindows();

// Opens the message in its window (a message of the Out mailbox in a
// composition window); brings an open one to the front. `windowFlags`: the
// "Open Windows" state bits. 1 when a window is shown, else 0.
int OpenMessage(int continueCascade, int windowFlags, Summary* summary);
