#pragma once
// The reading pane of mailbox windows: the selected message's text as its
// message window would show it (header lines filtered alike, attachments
// opened from their lines), for reading without opening a window.
#include <memory>

#include "store/mailbox_window.h"

class MessageView;

class MessageReadingPane : public ReadingPane {
 public:
  explicit MessageReadingPane(QWidget* parent);
  ~MessageReadingPane() override;
  QWidget* Widget() override;
  bool ShowSummary(Summary* summary) override;
  MessageView* View() const { return view_; }

 private:
  MessageView* view_;
};

// Installs the pane's maker for the mailbox windows.
void RegisterReadingPane();
