#pragma once
// The small window toolkit the program's windows are built on: Qt widgets
// underneath, and on top the event codes every window's one event function
// understands. Qt signals and events are turned into these codes here.
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
enum class Command : int;
struct OpenWindowRecord;

namespace toolkit {

// The toolkit's cell: the application font's average character width and
// height in pixels, and the screen in cells. Computed on first use.
int CellWidth();
int CellHeight();
int ScreenColumns();  // screen width / cell width
int ScreenRows();     // screen height / cell height

class Window;
// Shows `window` as an application-modal window and dispatches events until
// it is closed (hidden or destroyed). Returns kClose.
int RunModal(QWidget* window);
// Sends the redisplay event to the window; nothing for null.
void Redisplay(Window* window);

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

class MdiChild;

// Keeps a list of MDI children (the frame): told by each child's destructor,
// so that the list never holds a dying child.
class ChildTracker {
 public:
  virtual void ForgetChild(MdiChild* child) = 0;

 protected:
  ~ChildTracker() = default;
};

// An MDI child: records its WindowKind (0 to 9) for the frame's command rules.
class MdiChild : public Window {
  Q_OBJECT
 public:
  explicit MdiChild(int kind, QWidget* parent = nullptr) : Window(parent), kind_(kind) {}
  // Leaves the list of its tracker.
  ~MdiChild() override;
  // The list the child is in (set by the frame when it lists the child);
  // null for none.
  void SetTracker(ChildTracker* tracker) { tracker_ = tracker; }
  int Kind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  // True when the window holds changes not yet saved (File > Save is
  // enabled while any child has some).
  virtual bool HasUnsavedChanges() const { return false; }

  // A chosen menu command or shortcut, offered to the active child before the
  // frame's handler: return true when the window took it.
  virtual bool HandleCommand(Command command);
  // Called by UpdateCommandStates after the kind table was applied: the
  // window enables what it alone knows about (Edit commands of its focused
  // field when `refreshEdit`, the queue commands of a selection, ...).
  virtual void UpdateCommands(bool refreshEdit);
  // For "Open Windows" at quit: fill `record` (kind, folder, mailbox,
  // position, signature; the frame fills the state bits) and return true, or
  // return false to leave the window out.
  virtual bool DescribeOpenWindow(OpenWindowRecord& record);
  // For the command table: a mailbox window showing the Out mailbox (its
  // selection decides the queue commands), a composition window whose
  // message was sent.
  virtual bool ShowsOutMailbox() const { return false; }
  virtual bool MessageWasSent() const { return false; }
  // True for windows that SaveOpenWindows closes in its walk, right after
  // they described themselves, instead of after all are recorded (a
  // composition window: its "Save changes" question may stop the quit).
  virtual bool CloseBeforeRecording() const { return false; }

  // The rectangle in MDI-area coordinates the window last had while neither
  // minimised nor maximised, and whether the user moved or sized it since
  // it was shown (the owners save it as their position setting).
  QRect SavedRect() const { return savedRect_; }
  bool MovedByUser() const { return movedByUser_; }
  void ClearMovedByUser() { movedByUser_ = false; }
  // The frame records a move or resize of the window's MDI sub-window.
  void TrackChildPosition(const QRect& rect, bool byUser);

 private:
  int kind_;
  ChildTracker* tracker_ = nullptr;
  QRect savedRect_;
  bool movedByUser_ = false;
};

}  // namespace toolkit
