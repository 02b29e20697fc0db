#pragma once
// The main MDI window: the menu bar with every command, the keyboard map of
// the program's shortcuts, the idle pass and the MDI children. The command
// states and the child order live in app/frame.h; this window shows them as
// the frame's FrameView.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>

#include "app/frame.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

class MainWindow : public QMainWindow, public FrameView {
  Q_OBJECT
 public:
  // Becomes Frame().view until destroyed.
  MainWindow();
  ~MainWindow() override;
  QMdiArea* MdiArea() const override { return mdiArea_; }

  // The menu action of a command (null when it has none).
  QAction* ActionOf(Command command) const;
  QMenu* MenuOf(Command command) const override;
  void ShowCommandState(Command command) override;
  bool ShowChild(toolkit::MdiChild* child, int state) override;
  void ActivateChildQuietly(toolkit::MdiChild* child) override;
  // Hides the window and calls what the program set (tests run without a
  // main loop).
  void EndMainLoop() override;
  void SetMainLoopEnd(std::function<void()> end) { endMainLoop_ = std::move(end); }

  // The keyboard map: the program's shortcut code of a key, 0 for none.
  static int ShortcutCodeOfKey(int key, Qt::KeyboardModifiers modifiers);
  // The idle pass runs after this many quiet milliseconds (15 000; tests
  // shorten it).
  void SetIdleInterval(int milliseconds);
  // Rebuilds the user items of the Mailbox and Transfer menus (hook) and
  // the nickname sub-menus.
  void RebuildMailboxMenus();
  void RebuildNicknameMenus();
  // MainWindowPosition = the window's normal (not minimised or maximised)
  // rectangle; done when the main loop ends.
  void SaveWindowRect();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void ResetCommandStates();
  void SubWindowActivated(QMdiSubWindow* sub);
  void TrackChildPosition(QMdiSubWindow* sub, QEvent* event);
  // The work of one main-loop turn when no event waits: menus marked out of
  // date, the posted event, messages to send now.
  void LoopTurn();
  void IdleTimeout();

  QMdiArea* mdiArea_;
  std::array<QAction*, static_cast<int>(Command::Count)> actions_{};
  std::array<QMenu*, static_cast<int>(Command::Count)> menus_{};
  int mailboxHeadCount_ = 0;
  int transferHeadCount_ = 0;
  QTimer idleTimer_;
  bool loopTurnPending_ = false;
  bool placingChild_ = false;
  bool quitting_ = false;
  std::function<void()> endMainLoop_;
};

// The main window of the frame (Frame().view), or null before it exists.
MainWindow* TheMainWindow();

// Where the main window goes at start-up, in `available` (the screen's
// free part). `saved` is the rectangle kept at the last quit, null when
// none was kept: then about 80% of `available`, centred. A saved rectangle
// keeps its size and place as far as the screen there now allows: shrunk to
// fit, then moved inside.
QRect MainWindowRect(const QRect& saved, const QRect& available);
// The main window's rectangle from MainWindowPosition and the primary
// screen (MainWindowRect); kept at quit by the main window itself.
QRect StartingMainWindowRect();

// A child window's first rectangle in an MDI area of size `area`: `rect640`
// describes a 640 x 480 screen and is scaled to the area (a null rectangle
// adds nothing); the result then grows to `needed`, the size the window
// needs to be usable, and is kept inside the area (the area wins when it is
// smaller than that). Every default child rectangle goes through here.
QRect ScaleChildRect(const QRect& rect640, const QSize& needed, const QSize& area);
// ScaleChildRect in the main window's MDI area (640 x 480 without one).
QRect DefaultChildRect(const QRect& rect640, const QSize& needed = QSize());
// A child window's rectangle in the MDI area from its position setting
// (`settingId`): while the setting holds its built-in default, which
// describes a 640 x 480 screen, scaled to the area (DefaultChildRect).
QRect ChildRectFromSetting(int settingId);
// Shows a new utility window in the main window at the rectangle of its
// position setting (ChildRectFromSetting); `state` uses the "Open Windows"
// bits (128 minimised, 64 maximised). The placing does not count as the
// user moving it.
void AddChildAtSetting(toolkit::MdiChild* child, int settingId, int state);
