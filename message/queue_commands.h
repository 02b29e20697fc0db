#pragma once
// The queueing commands of the frame: the Send/Queue button and Message menu
// command, Change Queueing with its dialog, Send Queued Messages, the
// questions at Quit, and the state of the Out mailbox that they keep.
#include <QDialog>

#include <cstdint>

class CompositionWindow;
class QDateEdit;
class QRadioButton;
class QTimeEdit;

// Recomputes Frame().flags.queuedFlags and greys or enables Send Queued Messages.
void ScanQueue();
// Queues the composition (1), or tells the user it has no recipient (0).
int QueueComposition(bool fromButton, CompositionWindow* window);
// The Message menu's queue command, for the active window.
void QueueCommand();
// The Change Queueing dialog for the active window's message(s).
void ChangeQueueing();
// Sends the queued messages of the mode (1 all, 2 due within 12 hours, 4 due
// now): 1 done or nothing to do, 0 stopped.
int SendQueued(int mode);
// The questions at Quit about delayed or waiting messages: false to stay.
bool QueueQuitQuestions();
void RegisterQueueing();

class ChangeQueueingDialog : public QDialog {
  Q_OBJECT
 public:
  // `when`: the message's scheduled time, 0 for none; `immediate`: whether
  // "Right Now" starts chosen.
  ChangeQueueingDialog(int32_t when, bool immediate, QWidget* parent = nullptr);
  int Choice() const { return choice_; }
  int32_t ChosenTime() const;
  QRadioButton* Option(int choice) const { return options_[choice]; }
  QTimeEdit* TimeField() const { return time_; }
  QDateEdit* DateField() const { return date_; }
  // OK: records the choice, unless the time lies in the past (then says so).
  void Confirm();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRadioButton* options_[5] = {};
  QTimeEdit* time_ = nullptr;
  QDateEdit* date_ = nullptr;
  int choice_ = 0;
};
