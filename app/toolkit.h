#pragma once
// The small window toolkit the program's windows are built on: Qt widgets
// underneath, and on top the event codes every window's one event function
// understands. Qt signals and events are turned into these codes here.
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace toolkit {

enum EventCode {
  kRawMessage = 1,
  kNoEvent = -2,
  kPopupCreated = -9,
  kCreated = -10,
  kClose = -11,
  kRedisplay = -17,
  kLeaveScreen = -20,
  kControlsExist = -200,
  kItemCurrent = -204,
  kAddComponent = -400,
  kRemoveComponent = -401,
  kExit = 1000,
  kChosen = 1002,
  kDoubleClick = 1012,
  kPreviousItem = 1054,
  kNextItem = 1055,
};

struct Event {
  int type = kNoEvent;
  QObject* component = nullptr;  // the component the event concerns, if any
  int number = 0;                // the component's user number
};

// Base of every program window: one event function receives the toolkit
// codes. Returning -1 from kClose keeps the window open.
class Window : public QWidget {
  Q_OBJECT
 public:
  explicit Window(QWidget* parent = nullptr);
  virtual int HandleEvent(const Event& event);
  // Sends `type` for `component` to the event function.
  int Send(int type, QObject* component = nullptr, int number = 0);
  // Makes the button deliver kChosen with `number` to the event function.
  void ConnectChosen(QAbstractButton* button, int number);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// An MDI child: records its WindowKind (0 to 9) for the frame's command rules.
class MdiChild : public Window {
  Q_OBJECT
 public:
  explicit MdiChild(int kind, QWidget* parent = nullptr) : Window(parent), kind_(kind) {}
  int Kind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  // True when the window holds changes not yet saved.
  virtual bool HasUnsavedChanges() const { return false; }

 private:
  int kind_;
};

}  // namespace toolkit
