#include "app/frame.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTitleBar>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"

namespace {

constexpr int kStateMinimised = 128, kStateMaximised = 64;

FrameState::CommandState& StateOf(Command command) { return Frame().commands[static_cast<int>(command)]; }

QMdiSubWindow* SubWindowOf(toolkit::MdiChild* child) {
  return child ? qobject_cast<QMdiSubWindow*>(child->parentWidget()) : nullptr;
}

// A window other than the main window is in front: a modal dialog, an alert
// or the progress window.
bool ModalInFront() { return QApplication::activeModalWidget() != nullptr; }

using Busy = FrameBusy;

struct ShortcutEntry {
  int code;
  Command command;
};
constexpr ShortcutEntry kShortcuts[] = {
    {0x3000, Command::Open},           {0x3001, Command::Close},
    {0x3002, Command::Save},           {0x3003, Command::SendQueued},
    {0x3004, Command::CheckMail},      {0x3005, Command::Print},
    {0x3006, Command::SendToBack},     {0x3007, Command::Quit},
    {0x300C, Command::PasteAsQuotation}, {0x300D, Command::SelectAll},
    {0x300E, Command::FinishNickname}, {0x300F, Command::Find},
    {0x3010, Command::FindAgain},      {0x3011, Command::EnterSelection},
    {0x3012, Command::FindNext},       {0x3013, Command::MailboxIn},
    {0x3014, Command::NewMessage},     {0x3015, Command::Reply},
    {0x3016, Command::Queue},          {0x3017, Command::AttachDocument},
    {0x3018, Command::Delete},         {0x3019, Command::Ph},
    {0x301A, Command::Nicknames},      {0x301B, Command::MakeNickname},
    {0x301C, Command::Cascade},        {0x301D, Command::Tile},
    {0x301F, Command::HelpKey},        {0x3110, Command::Priority1},
    {0x3111, Command::Priority2},      {0x3112, Command::Priority3},
    {0x3113, Command::Priority4},      {0x3114, Command::Priority5},
};

}  // namespace

int ShortcutCode(Command command) {
  for (const auto& entry : kShortcuts)
    if (entry.command == command) return entry.code;
  return 0;
}

bool CommandOfShortcut(int code, Command& command) {
  for (const auto& entry : kShortcuts)
    if (entry.code == code) {
      command = entry.command;
      return true;
    }
  return false;
}

void SetCommandHandler(Command command, std::function<void()> handler) { StateOf(command).handler = std::move(handler); }

namespace {

// A tiled window narrower or lower than this many text cells is no use.
constexpr int kUsableColumns = 30, kUsableLines = 8;

// Close: the active child; with Shift every child, front first, stopping at
// the first that refuses.
void CloseCommand() {
  if (!IsShiftDown()) {
    if (toolkit::MdiChild* child = ActiveChild()) CloseChild(child);
    return;
  }
  std::vector<toolkit::MdiChild*> children = ChildWindows();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    QPointer<toolkit::MdiChild> child(*it);
    if (child && !CloseChild(child)) return;
  }
}

void CheckMailCommand() {
  if (IsShiftDown()) ScheduleNextCheck();
  if (Frame().hooks.checkMail) Frame().hooks.checkMail(false);
}

// Cascade: every window keeps most of the area, stepped by a title bar.
void CascadeChildren(QMdiArea* area) {
  std::vector<QMdiSubWindow*> windows;
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder))
    if (sub->isVisible() && !sub->isMinimized()) windows.push_back(sub);
  if (windows.empty()) return;
  QSize space = area->viewport()->size();
  QStyleOptionTitleBar option;
  option.initFrom(windows.front());
  int step = windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, windows.front()) +
             windows.front()->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, windows.front());
  step = std::max(step, toolkit::CellHeight());
  // Each window keeps at least two thirds of the area; further windows start
  // the steps again from the corner.
  int steps = std::max(1, std::min(static_cast<int>(windows.size()), space.height() / 3 / step + 1));
  QSize size(std::max(1, space.width() - (steps - 1) * step), std::max(1, space.height() - (steps - 1) * step));
  for (size_t i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* sub = windows[i];
    if (sub->isMaximized()) sub->showNormal();
    int offset = static_cast<int>(i % static_cast<size_t>(steps)) * step;
    sub->setGeometry(QRect(QPoint(offset, offset), size));
    sub->raise();
  }
  area->setActiveSubWindow(windows.back());
}

// Tile, unless the tiles would be too small to use: then Cascade.
void TileChildren(QMdiArea* area) {
  int count = 0;
  for (QMdiSubWindow* sub : area->subWindowList())
    if (sub->isVisible() && !sub->isMinimized()) ++count;
  if (count == 0) return;
  // The grid Qt tiles with: as square as it goes.
  int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  int rows = (count + columns - 1) / columns;
  QSize space = area->viewport()->size();
  QSize usable(kUsableColumns * toolkit::CellWidth(), kUsableLines * toolkit::CellHeight());
  if (space.width() / columns < usable.width() || space.height() / rows < usable.height())
    CascadeChildren(area);
  else
    area->tileSubWindows();
}

void ArrangeCommand(Command command) {
  FrameView* view = Frame().view;
  if (!view) return;
  QMdiArea* area = view->MdiArea();
  if (command == Command::Cascade) {
    CascadeChildren(area);
  } else if (command == Command::Tile) {
    TileChildren(area);
  } else {
    // Arrange Icons: the minimised children in a row along the bottom edge.
    int x = 0;
    for (QMdiSubWindow* sub : area->subWindowList())
      if (sub->isMinimized()) {
        sub->move(x, area->viewport()->height() - sub->height());
        x += sub->width();
      }
  }
}

// What the frame does itself when no subsystem registered a handler.
bool RunBuiltIn(Command command) {
  switch (command) {
    case Command::Close: CloseCommand(); return true;
    case Command::CheckMail: CheckMailCommand(); return true;
    case Command::Quit: QuitProgram(); return true;
    case Command::Cascade:
    case Command::Tile:
    case Command::ArrangeIcons: ArrangeCommand(command); return true;
    case Command::SendToBack: SendToBack(); return true;
    case Command::HelpKey: return true;  // without the guide's windows: consumed without effect
    default: return false;
  }
}

}  // namespace

bool ChooseCommand(Command command) {
  if (!IsCommandEnabled(command) || ModalInFront()) return false;
  Busy busy;
  bool handled = false;
  if (toolkit::MdiChild* child = ActiveChild(); child && child->HandleCommand(command)) {
    handled = true;
  } else if (std::function<void()> handler = StateOf(command).handler) {
    // A copy: the handler may replace itself.
    handler();
    handled = true;
  } else {
    handled = RunBuiltIn(command);
  }
  // Save also writes a changed recipient list, whatever the window saved.
  if (command == Command::Save && Frame().hooks.writeRecipientList) {
    Frame().hooks.writeRecipientList();
    handled = true;
  }
  return handled;
}

bool HandleShortcutCode(int code) {
  Command command;
  if (code < 0x3000 || code > 0x3114 || !CommandOfShortcut(code, command)) return false;
  if (ModalInFront()) return false;
  UpdateCommandStates(false);
  // A greyed command swallows its key. An enabled one that nobody takes
  // (an Edit command the focused field does itself) leaves the key to the
  // field, so Ctrl+A still selects in a field of a window that has no
  // Select All of its own.
  if (command == Command::Reply && ReplyToAllNow()) command = Command::ReplyToAll;
  if (!IsCommandEnabled(command)) return true;
  return ChooseCommand(command);
}

bool ReplyToAllNow() { return (GetSettingNumber(kSwitchReplyToAll) != 0) != IsShiftDown(); }

void EnableCommand(Command command) {
  FrameState::CommandState& state = StateOf(command);
  state.enabled = !state.missing;
  if (FrameView* view = Frame().view; view && Frame().deferShowing == 0) view->ShowCommandState(command);
}

void DisableCommand(Command command) {
  StateOf(command).enabled = false;
  if (FrameView* view = Frame().view; view && Frame().deferShowing == 0) view->ShowCommandState(command);
}

void MarkCommandMissing(Command command) {
  StateOf(command).missing = true;
  DisableCommand(command);
}

bool IsCommandEnabled(Command command) { return StateOf(command).enabled; }

void RenameCommand(Command command, const std::string& text) {
  StateOf(command).text = text;
  if (FrameView* view = Frame().view; view && Frame().deferShowing == 0) view->ShowCommandState(command);
}

std::string CommandText(Command command) { return StateOf(command).text; }

void NameReplyCommands() {
  const bool toAll = GetSettingNumber(kSwitchReplyToAll) != 0;
  RenameCommand(Command::Reply, Text(toAll ? kTextMenuReplyShifted : kTextMenuReply));
  RenameCommand(Command::ReplyToAll, Text(toAll ? kTextMenuReplyToAll : kTextMenuReplyToAllShifted));
}

QMenu* CommandMenu(Command command) {
  FrameView* view = Frame().view;
  return view ? view->MenuOf(command) : nullptr;
}

void UpdateCommandStates(bool refreshMenus) {
  static constexpr Command kGreyedFirst[] = {
      Command::Transfer, Command::Open, Command::Close, Command::Save, Command::SaveAs, Command::Print,
      Command::SendToBack, Command::Undo, Command::Cut, Command::Copy, Command::Paste,
      Command::PasteAsQuotation, Command::Clear, Command::SelectAll, Command::ShowInsertionPoint,
      Command::InsertRecipient, Command::EnterSelection, Command::Sort, Command::Reply, Command::ReplyToAll, Command::Forward,
      Command::Redirect, Command::SendAgain, Command::ReplyTo, Command::ForwardTo, Command::RedirectTo,
      Command::Queue, Command::ChangeQueueing, Command::AttachDocument, Command::Delete,
      Command::AddAsRecipient, Command::MakeNickname, Command::ChangeStatus};
  // The menus show only the outcome: a menu bar item (Transfer) greyed and
  // enabled again in passing makes Qt close the menu that is opening, so
  // Alt and a letter opened no menu from a message window.
  struct ShowAtEnd {
    ShowAtEnd() { ++Frame().deferShowing; }
    ~ShowAtEnd() {
      if (--Frame().deferShowing != 0) return;
      if (FrameView* view = Frame().view)
        for (int i = 0; i < static_cast<int>(Command::Count); ++i) view->ShowCommandState(static_cast<Command>(i));
    }
  } showAtEnd;
  for (Command command : kGreyedFirst) DisableCommand(command);

  std::vector<toolkit::MdiChild*> children = ChildWindows();
  if (children.size() > 1) EnableCommand(Command::SendToBack);
  RenameCommand(Command::Undo, Text(kTextMenuUndo));
  for (toolkit::MdiChild* child : children)
    if (child->HasUnsavedChanges()) {
      EnableCommand(Command::Save);
      break;
    }

  auto enable = [](std::initializer_list<Command> commands) {
    for (Command command : commands) EnableCommand(command);
  };
  toolkit::MdiChild* active = ActiveChild();
  switch (active ? active->Kind() : 0) {
    case 1:
      enable({Command::Close, Command::SelectAll, Command::Sort});
      break;
    case 2:
      enable({Command::Open, Command::Close, Command::SaveAs, Command::Print, Command::Clear, Command::SelectAll,
              Command::Sort, Command::Forward, Command::SendAgain, Command::ForwardTo, Command::Delete,
              Command::MakeNickname, Command::Transfer});
      // In the Out mailbox the window itself decides the queue commands by
      // its selection (UpdateCommands below).
      if (!active->ShowsOutMailbox())
        enable({Command::Reply, Command::ReplyToAll, Command::Redirect, Command::ReplyTo, Command::RedirectTo,
                Command::ChangeStatus});
      break;
    case 3:
      enable({Command::Close, Command::SaveAs, Command::Print, Command::SelectAll, Command::Reply, Command::ReplyToAll, Command::Forward,
              Command::Redirect, Command::SendAgain, Command::ReplyTo, Command::ForwardTo, Command::RedirectTo,
              Command::Delete, Command::ChangeStatus, Command::MakeNickname, Command::Transfer});
      break;
    case 4:
      enable({Command::Close, Command::SaveAs, Command::Print, Command::SelectAll, Command::Forward,
              Command::SendAgain, Command::ForwardTo, Command::AttachDocument, Command::Delete,
              Command::MakeNickname, Command::Transfer});
      if (!active->MessageWasSent()) enable({Command::Queue, Command::ChangeQueueing});
      break;
    case 5:
    case 7:
      enable({Command::Close, Command::SelectAll});
      break;
    case 6:
      enable({Command::Close});
      break;
    case 8:
      enable({Command::Close, Command::SelectAll, Command::MakeNickname});
      break;
    case 9:
      enable({Command::Close, Command::SaveAs, Command::Print, Command::SelectAll});
      break;
    default:
      break;
  }
  if (Frame().hooks.editCommandStates) Frame().hooks.editCommandStates();
  if (active) active->UpdateCommands(refreshMenus);
  // The recipient sub-menus: New Message To and Remove Recipient are always
  // there to choose from, the others by the window; any of them is greyed
  // while the recipient list is empty, rather than opening on nothing.
  EnableCommand(Command::NewMessageTo);
  EnableCommand(Command::RemoveRecipient);
  for (Command command : {Command::InsertRecipient, Command::NewMessageTo, Command::ReplyTo, Command::ForwardTo,
                          Command::RedirectTo, Command::RemoveRecipient})
    if (QMenu* menu = CommandMenu(command); menu && menu->isEmpty()) DisableCommand(command);
  if (refreshMenus && Frame().hooks.rebuildWindowList)
    if (QMenu* windowMenu = CommandMenu(Command::Cascade)) Frame().hooks.rebuildWindowList(windowMenu);
}

int ActiveWindowKind() {
  toolkit::MdiChild* child = ActiveChild();
  return child ? child->Kind() : 0;
}

toolkit::MdiChild* ActiveChild() {
  FrameView* view = Frame().view;
  if (!view) return nullptr;
  QMdiSubWindow* sub = view->MdiArea()->activeSubWindow();
  if (!sub) return nullptr;
  // Only children still alive are in the list; a dying one is not cast.
  for (toolkit::MdiChild* child : Frame().children)
    if (static_cast<QWidget*>(child) == sub->widget()) return child;
  return nullptr;
}

std::vector<toolkit::MdiChild*> ChildWindows() { return Frame().children; }

namespace frame_detail {

// Moves `child` to the front end of the list (appending it when new).
// Returns true when it was not in the list before.
bool MoveChildToFront(toolkit::MdiChild* child) {
  FrameState& frame = Frame();
  auto& list = frame.children;
  child->SetTracker(&frame);
  auto it = std::find(list.begin(), list.end(), child);
  bool added = it == list.end();
  if (!added) list.erase(it);
  list.emplace_back(child);
  return added;
}

void MoveChildToBack(toolkit::MdiChild* child) {
  FrameState& frame = Frame();
  auto& list = frame.children;
  child->SetTracker(&frame);
  auto it = std::find(list.begin(), list.end(), child);
  if (it != list.end()) list.erase(it);
  list.insert(list.begin(), child);
}

}  // namespace frame_detail

void FrameState::ForgetChild(toolkit::MdiChild* child) {
  children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

FrameState::~FrameState() {
  for (toolkit::MdiChild* child : children) child->SetTracker(nullptr);
}

namespace {
FrameState* currentFrame = nullptr;
}  // namespace

FrameState& Frame() {
  if (currentFrame) return *currentFrame;
  static FrameState programFrame;
  return programFrame;
}

FrameScope::FrameScope() : previous_(currentFrame) { currentFrame = &state_; }

FrameScope::~FrameScope() { currentFrame = previous_; }

void AddChildWindow(toolkit::MdiChild* child, int state) {
  FrameView* view = Frame().view;
  if (!view || !child) return;
  bool added = view->ShowChild(child, state & (kStateMinimised | kStateMaximised));
  frame_detail::MoveChildToFront(child);
  if (added) child->Send(toolkit::kItemCurrent);
  UpdateCommandStates(false);
}

void BringToFront(toolkit::MdiChild* child) {
  QMdiSubWindow* sub = SubWindowOf(child);
  if (sub && sub->isMinimized()) sub->showNormal();
  AddChildWindow(child);
  if (sub && Frame().view) Frame().view->MdiArea()->setActiveSubWindow(sub);
}

void SendToBack() {
  if (!IsCommandEnabled(Command::SendToBack)) return;
  std::vector<toolkit::MdiChild*> children = ChildWindows();
  FrameView* view = Frame().view;
  if (children.size() < 2 || !view) return;
  toolkit::MdiChild* front = children.back();
  frame_detail::MoveChildToBack(front);
  if (QMdiSubWindow* sub = SubWindowOf(front)) sub->lower();
  view->ActivateChildQuietly(ChildWindows().back());
  UpdateCommandStates(false);
}

bool CloseChild(toolkit::MdiChild* child) {
  QMdiSubWindow* sub = SubWindowOf(child);
  if (!sub) return child ? child->close() : true;
  return sub->close();
}

int SaveOpenWindows(bool close) {
  short superclose = GetSettingNumber(kSwitchMailboxSuperclose);
  SetSettingNumber(kSwitchMailboxSuperclose, 0);
  PushCursor(CursorShape::Busy);
  auto finish = [&](int result) {
    SetSettingNumber(kSwitchMailboxSuperclose, superclose);
    PopCursor();
    return result;
  };
  std::vector<OpenWindowRecord> records;
  for (toolkit::MdiChild* child : ChildWindows()) {
    QMdiSubWindow* sub = SubWindowOf(child);
    int state = 0;
    if (sub && sub->isMinimized()) state |= kStateMinimised;
    if (sub && sub->isMaximized()) state |= kStateMaximised;
    QPointer<toolkit::MdiChild> guard(child);
    if (close && child->CloseBeforeRecording()) {
      // The window describes itself while closing: ask first, close after.
      OpenWindowRecord record;
      bool describe = child->DescribeOpenWindow(record);
      if (!CloseChild(child)) return finish(0);
      if (describe) {
        record.state = state;
        records.push_back(record);
      }
      continue;
    }
    OpenWindowRecord record;
    if (!child->DescribeOpenWindow(record)) continue;
    record.state = state;
    records.push_back(record);
  }
  WriteOpenWindowRecords(records);
  if (close)
    for (toolkit::MdiChild* child : ChildWindows())
      if (!CloseChild(child)) return finish(0);
  return finish(1);
}

std::time_t FrameNow() {
  const std::function<std::time_t()>& clock = Frame().clock;
  return clock ? clock() : std::time(nullptr);
}

void ScheduleNextCheck() {
  int minutes = GetSettingNumber(kSettingCheckForMailEvery);
  int32_t& nextCheckTime = Frame().flags.nextCheckTime;
  std::string text;
  if (minutes == 0) {
    nextCheckTime = 2147483647;
    text = Text(kTextMenuCheckMail);
  } else {
    nextCheckTime = static_cast<int32_t>(static_cast<uint32_t>(FrameNow()) + static_cast<uint32_t>(minutes) * 60u);
    std::time_t when = nextCheckTime;
    std::tm local{};
    if (localtime_r(&when, &local)) {
      int hour = local.tm_hour % 12;
      text = FormatText(kTextMenuCheckMailAt, hour == 0 ? 12 : hour, local.tm_min,
                        Text(local.tm_hour < 12 ? kTextAm : kTextPm).c_str());
    }
  }
  RenameCommand(Command::CheckMail, text);
}

// Qt dispatches timers inside the nested loops of alerts and network waits;
// the main loop's own work must not run there, in the middle of an
// operation that holds mailboxes.
FrameBusy::FrameBusy() { ++Frame().busyDepth; }
FrameBusy::~FrameBusy() { --Frame().busyDepth; }

bool MainLoopIsFree() { return Frame().busyDepth == 0 && !ModalInFront(); }

void RunIdleWork() {
  // Behind a dialog or inside a running command the main loop is not
  // where control is: nothing happens until it is.
  if (!MainLoopIsFree()) return;
  Busy busy;
  FrameHooks& hooks = Frame().hooks;
  std::time_t now = FrameNow();
  if (static_cast<int32_t>(now) >= Frame().flags.nextCheckTime && Frame().view) {
    if (GetSettingNumber(kSettingCheckForMailEvery) != 0 && GetSettingNumber(kSettingOffline) == 0 && hooks.checkMail)
      hooks.checkMail(true);
    ScheduleNextCheck();
  }
  if (hooks.writeChangedTocs) hooks.writeChangedTocs();
  if (hooks.writeRecipientList) hooks.writeRecipientList();
}

bool QuitProgram() {
  FrameHooks& hooks = Frame().hooks;
  if (hooks.quitQuestions && !hooks.quitQuestions()) return false;
  if (!SaveOpenWindows(true)) return false;
  if (GetSettingNumber(kSwitchEmptyTrashOnQuit) != 0 && hooks.emptyTrash) hooks.emptyTrash();
  if (hooks.writeRecipientList) hooks.writeRecipientList();
  if (hooks.unloadMailboxes) hooks.unloadMailboxes();
  if (FrameView* view = Frame().view) view->EndMainLoop();
  return true;
}
