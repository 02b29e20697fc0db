/*
 * Builds the main window around an MDI area, turns the menu table into actions and translates key
 * presses into shortcut codes. Command states and the child order are kept by the frame; the
 * window registers itself as Frame().view and copies those states onto its actions, so the menus
 * have to be built before the states are set. Work marked in Frame().flags is done in LoopTurn,
 * which is queued when the event loop is about to wait, while a timer restarted by user input
 * drives the idle pass. Free functions beside the class work out where the main window and its
 * children are placed. At the end, quitting_ tells a real close from a request to quit.
 */
#include "app/main_window.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>

#include <algorithm>

#include "app/icons.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// Keys, mouse buttons, mouse moves and the wheel restart this timer. It repeats, so a quiet
// program gets an idle pass every 15 seconds, not just one.
constexpr int kIdleMilliseconds = 15000;
// The screen the built-in window rectangles were made for.
constexpr int kOldScreenWidth = 640, kOldScreenHeight = 480;
// A saved main window smaller than this is no window the user made.
constexpr QSize kSmallestMain(200, 150);

// The menu bar, in order. A sub-menu runs from its Begin row to the next End.
enum class Row { Item, Separator, Begin, End, Menu };
// One step of the menu bar. Rows without a command carry Command::Count, which is also the size of
// the action and menu arrays and so never a valid index.
struct MenuRow {
  Row row;
  Command command;
  int textId;
};
constexpr MenuRow Menu(int textId) { return {Row::Menu, Command::Count, textId}; }
constexpr MenuRow Item(Command command, int textId) { return {Row::Item, command, textId}; }
constexpr MenuRow Begin(Command command, int textId) { return {Row::Begin, command, textId}; }
constexpr MenuRow End() { return {Row::End, Command::Count, 0}; }
constexpr MenuRow Sep() { return {Row::Separator, Command::Count, 0}; }

// BuildMenus walks this from top to bottom, so the first row has to be a Menu row. User items of
// the Mailbox and Transfer menus are appended behind the rows given here; a new fixed row is
// counted automatically when the menus are built.
constexpr MenuRow kMenuBar[] = {
    Menu(kTextMenuFile),
    Item(Command::Open, kTextMenuOpen), Item(Command::Close, kTextMenuClose), Item(Command::Save, kTextMenuSave), Item(Command::SaveAs, kTextMenuSaveAs), Sep(),
    Item(Command::SendQueued, kTextMenuSendQueuedMessages), Item(Command::CheckMail, kTextMenuCheckMail), Sep(),
    Item(Command::PrintSetup, kTextMenuPrintSetup), Item(Command::Print, kTextMenuPrint), Sep(),
    Item(Command::Quit, kTextMenuQuit),
    Menu(kTextMenuEdit),
    Item(Command::Undo, kTextMenuUndo), Sep(),
    Item(Command::Cut, kTextMenuCut), Item(Command::Copy, kTextMenuCopy), Item(Command::Paste, kTextMenuPaste),
    Item(Command::PasteAsQuotation, kTextMenuPasteAsQuotation), Item(Command::Clear, kTextMenuClear), Sep(),
    Item(Command::SelectAll, kTextMenuSelectAll), Item(Command::ShowInsertionPoint, kTextMenuShowInsertionPoint),
    Begin(Command::InsertRecipient, kTextMenuInsertRecipient), End(), Sep(),
    Begin(Command::FindMenu, kTextMenuFindSubmenu),
    Item(Command::Find, kTextMenuFind), Item(Command::FindAgain, kTextMenuFindAgain), Item(Command::EnterSelection, kTextMenuEnterSelection), Sep(),
    Item(Command::FindNext, kTextMenuNext), Item(Command::NextMessage, kTextMenuNextMessage), Item(Command::NextMailbox, kTextMenuNextMailbox),
    End(),
    Begin(Command::Sort, kTextMenuSort),
    Item(Command::SortByStatus, kTextMenuSortByStatus), Item(Command::SortByPriority, kTextMenuSortByPriority), Item(Command::SortBySender, kTextMenuSortBySender),
    Item(Command::SortByDate, kTextMenuSortByDate), Item(Command::SortBySubject, kTextMenuSortBySubject),
    Item(Command::SortByConversation, kTextMenuSortByConversation),
    End(),
    Menu(kTextMenuMailbox),
    Item(Command::MailboxIn, kTextMenuMailboxIn), Item(Command::MailboxOut, kTextMenuMailboxOut), Item(Command::MailboxTrash, kTextMenuMailboxTrash), Sep(),
    Item(Command::MailboxNew, kTextMenuMailboxNew),
    Menu(kTextMenuMessage),
    Item(Command::NewMessage, kTextMenuNewMessage), Item(Command::Reply, kTextMenuReply),
    Item(Command::ReplyToAll, kTextMenuReplyToAllShifted), Item(Command::Forward, kTextMenuForward),
    Item(Command::Redirect, kTextMenuRedirect), Item(Command::SendAgain, kTextMenuSendAgain), Sep(),
    Begin(Command::NewMessageTo, kTextMenuNewMessageTo), End(), Begin(Command::ReplyTo, kTextMenuReplyTo), End(),
    Begin(Command::ForwardTo, kTextMenuForwardTo), End(), Begin(Command::RedirectTo, kTextMenuRedirectTo), End(), Sep(),
    Item(Command::Queue, kTextMenuQueueForDelivery), Item(Command::ChangeQueueing, kTextMenuChangeQueueing), Sep(),
    Item(Command::AttachDocument, kTextMenuAttachDocument), Sep(),
    Item(Command::Delete, kTextMenuDelete),
    Menu(kTextMenuTransfer),
    Item(Command::TransferIn, kTextMenuTransferIn), Item(Command::TransferTrash, kTextMenuTransferTrash), Sep(), Item(Command::TransferNew, kTextMenuTransferNew),
    Menu(kTextMenuSpecial),
    Item(Command::MakeNickname, kTextMenuMakeNickname), Sep(),
    Item(Command::AddAsRecipient, kTextMenuAddAsRecipient), Begin(Command::RemoveRecipient, kTextMenuRemoveRecipient), End(), Sep(),
    Item(Command::EmptyTrash, kTextMenuEmptyTrash), Item(Command::CompactMailboxes, kTextMenuCompactMailboxes), Sep(),
    Item(Command::Configuration, kTextMenuConfiguration), Item(Command::Switches, kTextMenuSwitches), Sep(),
    Item(Command::ForgetPassword, kTextMenuForgetPassword), Item(Command::ChangePassword, kTextMenuChangePassword),
    Menu(kTextMenuWindow),
    Item(Command::Cascade, kTextMenuCascade), Item(Command::Tile, kTextMenuTile), Item(Command::ArrangeIcons, kTextMenuArrangeIcons),
    Item(Command::SendToBack, kTextMenuSendToBack), Sep(),
    Item(Command::Mailboxes, kTextMenuMailboxes), Item(Command::Nicknames, kTextMenuNicknames), Item(Command::Ph, kTextMenuPh),
    Item(Command::Signature, kTextMenuSignature), Sep(),
    Menu(kTextMenuHelp),
    Item(Command::UsersGuide, kTextMenuUsersGuide), Item(Command::About, kTextMenuAboutPcVantor),
};

// Commands that start greyed (before the first UpdateCommandStates): the
// Edit menu but Find, the Message menu but New Message and New Message To
// (nothing else would ever enable it, and a new message needs no window),
// Send To Back, the Find commands that need a search text, and Forget
// Password until a saved password is known.
constexpr Command kStartGreyed[] = {
    Command::Undo, Command::Cut, Command::Copy, Command::Paste, Command::PasteAsQuotation, Command::Clear,
    Command::SelectAll, Command::ShowInsertionPoint, Command::InsertRecipient, Command::FindAgain,
    Command::EnterSelection, Command::FindNext, Command::NextMessage, Command::NextMailbox, Command::Sort,
    Command::Reply, Command::ReplyToAll, Command::Forward, Command::Redirect, Command::SendAgain, Command::ReplyTo, Command::ForwardTo, Command::RedirectTo, Command::Queue, Command::ChangeQueueing,
    Command::AttachDocument, Command::Delete, Command::ChangeStatus, Command::SendToBack,
    Command::ForgetPassword, Command::AddAsRecipient, Command::SendQueued};

int Index(Command command) { return static_cast<int>(command); }

// An id that is not in the table, or one without a default text, gives false, so its value is
// treated as one that was really kept.
bool HoldsBuiltInDefault(int settingId) {
  for (int i = 0; i < SettingDefinitionCount(); ++i)
    if (SettingDefinitions()[i].id == settingId)
      return SettingDefinitions()[i].defaultText && CompareSetting(settingId, SettingDefinitions()[i].defaultText, -1) == 0;
  return false;
}

}  // namespace

// The cast gives null both when no view is set and when the view is some other FrameView, so
// callers have to test the result.
MainWindow* TheMainWindow() { return dynamic_cast<MainWindow*>(Frame().view); }

void AddChildAtSetting(toolkit::MdiChild* child, int settingId, int state) {
  QRect rect = ChildRectFromSetting(settingId);
  child->resize(rect.size());
  AddChildWindow(child, state);
  // AddChildWindow may have put the child into a sub-window, which then is its parent. The
  // rectangle is set on that sub-window, and not while it is minimised or maximised, since it
  // describes the normal state.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget())) {
    if (!sub->isMinimized() && !sub->isMaximized()) sub->setGeometry(rect);
    child->TrackChildPosition(sub->geometry(), false);
  }
  // Has to come last: setGeometry above runs with placingChild_ false, so the event filter reports
  // the move as the user's.
  child->ClearMovedByUser();
}

QRect MainWindowRect(const QRect& saved, const QRect& available) {
  // A null rectangle is not valid and lands here too. In a free area of 1920 x 1040 at 0,0 the
  // window becomes 1536 x 832 at 192,104.
  if (!saved.isValid() || saved.width() < kSmallestMain.width() || saved.height() < kSmallestMain.height()) {
    QSize size = available.size() * 4 / 5;
    return QRect(available.left() + (available.width() - size.width()) / 2,
                 available.top() + (available.height() - size.height()) / 2, size.width(), size.height());
  }
  // The size is cut first, so that the upper limits of the clamps below cannot fall under the
  // lower ones. With 1920 x 1040 free, a saved 1000 x 700 at 1500,-20 keeps its size and moves to
  // 920,0.
  QSize size = saved.size().boundedTo(available.size());
  int x = std::clamp(saved.left(), available.left(), available.left() + available.width() - size.width());
  int y = std::clamp(saved.top(), available.top(), available.top() + available.height() - size.height());
  return QRect(QPoint(x, y), size);
}

QRect StartingMainWindowRect() {
  int left = 0, top = 0, right = 0, bottom = 0;
  QRect saved;
  // The built-in default describes a 640 x 480 screen: it means "never kept".
  if (!HoldsBuiltInDefault(kSettingMainWindowPosition) &&
      GetSettingRect(kSettingMainWindowPosition, left, top, right, bottom))
    saved = QRect(left, top, right - left, bottom - top);
  // The centre decides which screen the window belongs to. It lies on none when, for example, that
  // monitor is no longer connected; the primary screen is then used and MainWindowRect moves the
  // window inside it.
  QScreen* screen = saved.isValid() ? QGuiApplication::screenAt(saved.center()) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  QRect available = screen ? screen->availableGeometry() : QRect(0, 0, kOldScreenWidth, kOldScreenHeight);
  return MainWindowRect(saved, available);
}

// Multiplies before dividing to keep the integer precision. A 320 x 240 rectangle at 64,48 in an
// area of 1280 x 960 becomes 640 x 480 at 128,96; with `needed` 700 x 300 it grows to 700 x 480.
QRect ScaleChildRect(const QRect& rect640, const QSize& needed, const QSize& area) {
  QRect scaled;
  if (!rect640.isNull())
    scaled = QRect(rect640.left() * area.width() / kOldScreenWidth, rect640.top() * area.height() / kOldScreenHeight,
                   rect640.width() * area.width() / kOldScreenWidth,
                   rect640.height() * area.height() / kOldScreenHeight);
  // The order gives the area the last word over `needed`. A null rectangle starts as 0 x 0 at 0,0,
  // and a default `needed` is -1 x -1, which enlarges nothing.
  QSize size = scaled.size().expandedTo(needed).boundedTo(area);
  int x = std::clamp(scaled.left(), 0, std::max(0, area.width() - size.width()));
  int y = std::clamp(scaled.top(), 0, std::max(0, area.height() - size.height()));
  return QRect(QPoint(x, y), size);
}

QRect DefaultChildRect(const QRect& rect640, const QSize& needed) {
  MainWindow* main = TheMainWindow();
  QSize area = main ? main->MdiArea()->viewport()->size() : QSize(kOldScreenWidth, kOldScreenHeight);
  return ScaleChildRect(rect640, needed, area);
}

QRect ChildRectFromSetting(int settingId) {
  int left = 0, top = 0, right = 0, bottom = 0;
  GetSettingRect(settingId, left, top, right, bottom);
  QRect rect(QPoint(left, top), QPoint(right, bottom));
  // A value that differs from the default is taken as it stands, without scaling. Without a main
  // window there is no area to scale to, so the default is returned unscaled as well.
  if (!TheMainWindow() || !HoldsBuiltInDefault(settingId)) return rect;
  return DefaultChildRect(rect);
}

MainWindow::MainWindow() : mdiArea_(new QMdiArea(this)) {
  Frame().view = this;
  setWindowTitle(QString::fromStdString(Text(kTextProductName)));
  setCentralWidget(mdiArea_);
  setGeometry(StartingMainWindowRect());

  // The actions must exist before the states are set, because ShowCommandState silently does
  // nothing for a command without one.
  BuildMenus();
  ResetCommandStates();

  connect(mdiArea_, &QMdiArea::subWindowActivated, this, &MainWindow::SubWindowActivated);
  // Ctrl+F6 is the MDI key for the next child, whatever the menu says.
  auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6), this);
  connect(next, &QShortcut::activated, mdiArea_, &QMdiArea::activateNextSubWindow);

  // A filter on the application sees the events of all its objects, so input in a dialog also
  // counts as activity and restarts the idle timer.
  qApp->installEventFilter(this);
  idleTimer_.setInterval(kIdleMilliseconds);
  connect(&idleTimer_, &QTimer::timeout, this, &MainWindow::IdleTimeout);
  idleTimer_.start();
  // The main loop's turn runs whenever the event loop is about to wait.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      // The signal comes before every wait; this keeps at most one turn queued at a time.
      if (loopTurnPending_) return;
      // A turn is queued only when there is work. Queuing one each time would wake the loop at
      // once, and it would never sleep.
      const FrameFlags& flags = Frame().flags;
      if (!flags.mailboxMenusDirty && !flags.nicknameMenusDirty && flags.postedEvent.type == toolkit::kNoEvent &&
          !flags.sendNowPending)
        return;
      loopTurnPending_ = true;
      QTimer::singleShot(0, this, &MainWindow::LoopTurn);
    });
  // nextCheckTime 0: the first idle work runs at once, without waiting.
  if (Frame().flags.nextCheckTime == 0) QTimer::singleShot(0, this, &MainWindow::IdleTimeout);
}

MainWindow::~MainWindow() {
  // The MDI area outlives this object's own part of the destruction and
  // still reports activations while its children go.
  disconnect(mdiArea_, nullptr, this, nullptr);
  idleTimer_.stop();
  qApp->removeEventFilter(this);
  // Another view may have been registered since; that one must stay.
  if (Frame().view == this) Frame().view = nullptr;
}

// `top` is the menu in the menu bar and `current` the one that receives items. They differ only
// between the Begin and End rows of Find and Sort.
void MainWindow::BuildMenus() {
  QMenu* current = nullptr;
  QMenu* top = nullptr;
  for (const MenuRow& row : kMenuBar) {
    switch (row.row) {
      case Row::Menu:
        top = current = menuBar()->addMenu(QString::fromStdString(Text(row.textId)));
        // What the Edit commands can do changes with every selection: the
        // states are brought up to date whenever a menu opens.
        connect(top, &QMenu::aboutToShow, this, [] {
          if (MainLoopIsFree()) UpdateCommandStates(true);
        });
        break;
      case Row::Separator:
        current->addSeparator();
        break;
      case Row::Begin: {
        QMenu* sub = current->addMenu(QString::fromStdString(Text(row.textId)));
        // The command's action is the sub-menu's own entry, so greying the command greys the whole
        // sub-menu.
        actions_[Index(row.command)] = sub->menuAction();
        menus_[Index(row.command)] = sub;
        // A sub-menu without fixed items is filled by a hook; it keeps its
        // own QMenu. The Find and Sort sub-menus hold items of their own.
        current = sub;
        if (row.command == Command::FindMenu || row.command == Command::Sort) break;
        // Items go to the parent menu again at once, and the End row that follows changes nothing.
        current = top;
        break;
      }
      case Row::End:
        current = top;
        break;
      case Row::Item: {
        QAction* action = current->addAction(QString::fromStdString(Text(row.textId)));
        Command command = row.command;
        actions_[Index(command)] = action;
        // For an item this is the menu that holds it, while for a Begin row it is the sub-menu
        // itself. RebuildMailboxMenus relies on this to find its menus through MailboxIn and
        // TransferIn.
        menus_[Index(command)] = current;
        connect(action, &QAction::triggered, this, [command] { ChooseCommand(command); });
        break;
      }
    }
  }
  // Transfer has no row of its own. It borrows the menu that holds TransferIn, so its state is
  // that of the title in the menu bar.
  menus_[Index(Command::Transfer)] = menus_[Index(Command::TransferIn)];
  actions_[Index(Command::Transfer)] = menus_[Index(Command::TransferIn)]->menuAction();
  // Separators count as actions: the table gives 5 for Mailbox and 4 for Transfer. This must be
  // taken before any user items are added, as everything from that index on is removed at a
  // rebuild.
  mailboxHeadCount_ = static_cast<int>(menus_[Index(Command::MailboxIn)]->actions().size());
  transferHeadCount_ = static_cast<int>(menus_[Index(Command::TransferIn)]->actions().size());
}

// Enables everything first and greys the exceptions last, so kStartGreyed wins. The special names
// for the reply and queue commands likewise have to follow the loop, which puts the table's texts
// back.
void MainWindow::ResetCommandStates() {
  for (const MenuRow& row : kMenuBar)
    if (row.row == Row::Item || row.row == Row::Begin) {
      EnableCommand(row.command);
      RenameCommand(row.command, Text(row.textId));
    }
  EnableCommand(Command::Transfer);
  NameReplyCommands();
  RenameCommand(Command::Queue,
                Text(GetSettingNumber(kSwitchImmediateSend) ? kTextMenuSendImmediately : kTextMenuQueueForDelivery));
  for (Command command : kStartGreyed) DisableCommand(command);
}

// Null for Command::Count, for values out of range and for commands without a menu row, such as
// ChangeStatus.
QAction* MainWindow::ActionOf(Command command) const {
  int index = Index(command);
  return index >= 0 && index < Index(Command::Count) ? actions_[index] : nullptr;
}

QMenu* MainWindow::MenuOf(Command command) const {
  int index = Index(command);
  return index >= 0 && index < Index(Command::Count) ? menus_[index] : nullptr;
}

void MainWindow::ShowCommandState(Command command) {
  QAction* action = ActionOf(command);
  if (!action) return;
  action->setEnabled(IsCommandEnabled(command));
  std::string text = CommandText(command);
  // An empty text leaves the label from the table in place; for Check Mail alone it is shown even
  // when empty.
  if (!text.empty() || command == Command::CheckMail) action->setText(QString::fromStdString(text));
}

// Returns true when the child was new to the area. For one already there, `state` no longer
// changes how it is shown, only whether it is activated.
bool MainWindow::ShowChild(toolkit::MdiChild* child, int state) {
  auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
  bool added = !sub || sub->mdiArea() != mdiArea_;
  // While this is set, moves and resizes seen by the event filter are recorded as the program's,
  // not the user's.
  placingChild_ = true;
  if (added) {
    sub = mdiArea_->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->installEventFilter(this);
    // Once the sub-window is gone too; the area then has its next child.
    connect(child, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [] { UpdateCommandStates(true); }); });
    // Minimised is tested first, so a state of 192, with both bits set, gives a minimised window.
    if (state & 128)
      sub->showMinimized();
    else if (state & 64)
      sub->showMaximized();
    else
      sub->show();
    if (!sub->isMinimized()) child->TrackChildPosition(sub->geometry(), false);
    // A widget without an icon of its own reports the application's, so equal keys mean that none
    // was set.
    if (child->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey())
      sub->setWindowIcon(ProgramPixmap(kTextLetterIcon));
  }
  sub->raise();
  if (!(state & 128)) mdiArea_->setActiveSubWindow(sub);
  placingChild_ = false;
  return added;
}

void MainWindow::ActivateChildQuietly(toolkit::MdiChild* child) {
  auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
  if (!sub) return;
  // Keeps the area from reporting the activation, so SubWindowActivated neither reorders the
  // children nor updates the commands.
  QSignalBlocker block(mdiArea_);
  mdiArea_->setActiveSubWindow(sub);
}

// `sub` is null when no child is active any more; the commands still have to be updated then.
void MainWindow::SubWindowActivated(QMdiSubWindow* sub) {
  if (auto* child = sub ? qobject_cast<toolkit::MdiChild*>(sub->widget()) : nullptr) {
    bool added = frame_detail::MoveChildToFront(child);
    (void)added;
  }
  UpdateCommandStates(true);
}

void MainWindow::TrackChildPosition(QMdiSubWindow* sub, QEvent* event) {
  auto* child = qobject_cast<toolkit::MdiChild*>(sub->widget());
  if (!child) return;
  if (event->type() == QEvent::WindowStateChange) {
    // A minimised front child gives way to the one behind it and goes to
    // the back of the list.
    if (sub->isMinimized() && mdiArea_->activeSubWindow() == sub) {
      std::vector<toolkit::MdiChild*> children = ChildWindows();
      frame_detail::MoveChildToBack(child);
      children = ChildWindows();
      // The front child is last in the vector. With A, B, C and C being minimised, the move gives
      // C, A, B, and B is activated. A lone child has nothing to give way to.
      if (children.size() > 1 && children.back() != child) {
        if (auto* behind = qobject_cast<QMdiSubWindow*>(children.back()->parentWidget()))
          mdiArea_->setActiveSubWindow(behind);
      }
    }
    return;
  }
  // These geometries are not the normal one; recording them would overwrite the rectangle the
  // child should return to.
  if (sub->isMinimized() || sub->isMaximized() || !sub->isVisible()) return;
  child->TrackChildPosition(sub->geometry(), !placingChild_);
}

int MainWindow::ShortcutCodeOfKey(int key, Qt::KeyboardModifiers modifiers) {
  // Drops the keypad flag, so Ctrl+1 on the number pad gives 0x3110 like the 1 in the main row.
  // The remaining modifiers must match exactly: Ctrl+Alt+Q gives 0.
  modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  const bool ctrl = modifiers == Qt::ControlModifier;
  const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
  // Ctrl+Shift+O gives 0x3000 just as Ctrl+O does, while Ctrl+Shift+S gives 0 because its row has
  // withShift false.
  struct KeyRow {
    int key;
    int code;
    bool withShift;  // Ctrl+Shift gives the same code
  };
  static constexpr KeyRow kCtrlKeys[] = {
      {Qt::Key_O, 0x3000, true},  {Qt::Key_W, 0x3001, true},  {Qt::Key_S, 0x3002, false},
      {Qt::Key_T, 0x3003, false}, {Qt::Key_M, 0x3004, true},  {Qt::Key_P, 0x3005, false},
      {Qt::Key_B, 0x3006, false}, {Qt::Key_Q, 0x3007, true},  {Qt::Key_Apostrophe, 0x300C, false},
      {Qt::Key_A, 0x300D, false}, {Qt::Key_Comma, 0x300E, true}, {Qt::Key_Less, 0x300E, true},
      {Qt::Key_F, 0x300F, false}, {Qt::Key_G, 0x3010, false}, {Qt::Key_Equal, 0x3011, false},
      {Qt::Key_Semicolon, 0x3012, false}, {Qt::Key_I, 0x3013, false}, {Qt::Key_N, 0x3014, false},
      {Qt::Key_R, 0x3015, true},  {Qt::Key_E, 0x3016, true},  {Qt::Key_H, 0x3017, false},
      {Qt::Key_D, 0x3018, false}, {Qt::Key_U, 0x3019, false}, {Qt::Key_L, 0x301A, false},
      {Qt::Key_K, 0x301B, false}, {Qt::Key_J, 0x301E, false}, {Qt::Key_1, 0x3110, false},
      {Qt::Key_2, 0x3111, false}, {Qt::Key_3, 0x3112, false}, {Qt::Key_4, 0x3113, false},
      {Qt::Key_5, 0x3114, false},
  };
  if (ctrl || ctrlShift)
    for (const KeyRow& row : kCtrlKeys)
      // Ctrl+Shift+comma arrives as "<" on most layouts.
      if (row.key == key && (ctrl ? row.key != Qt::Key_Less : row.withShift)) return row.code;
  if (modifiers == Qt::ShiftModifier && key == Qt::Key_F5) return 0x301C;
  if (modifiers == Qt::ShiftModifier && key == Qt::Key_F4) return 0x301D;
  if (key == Qt::Key_F1 && (modifiers == Qt::NoModifier || modifiers == Qt::AltModifier)) return 0x301F;
  return 0;
}

void MainWindow::SetIdleInterval(int milliseconds) { idleTimer_.setInterval(milliseconds); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(watched);
      sub && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
              event->type() == QEvent::WindowStateChange)) {
    // Only observes: returning false lets the sub-window handle its own event.
    TrackChildPosition(sub, event);
    return false;
  }
  switch (event->type()) {
    case QEvent::KeyPress: {
      idleTimer_.start();
      auto* widget = qobject_cast<QWidget*>(watched);
      // Dialogs are windows of their own, so their keys are not taken as shortcuts. Qt also
      // delivers a key to the native window object first; that is no QWidget and is passed over,
      // so one press is not handled twice.
      if (!widget || widget->window() != this) break;
      auto* key = static_cast<QKeyEvent*>(event);
      int code = ShortcutCodeOfKey(key->key(), key->modifiers());
      // The key is swallowed only when the code was handled; otherwise the focused widget still
      // receives it.
      if (code && HandleShortcutCode(code)) return true;
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyRelease:
      idleTimer_.start();
      break;
    default:
      break;
  }
  return false;
}

void MainWindow::RebuildMailboxMenus() {
  QMenu* mailbox = menus_[Index(Command::MailboxIn)];
  QMenu* transfer = menus_[Index(Command::TransferIn)];
  for (auto [menu, head] : {std::pair{mailbox, mailboxHeadCount_}, std::pair{transfer, transferHeadCount_}}) {
    // A copy of the list, so removing actions does not shift the indexes. With 5 fixed and 3 user
    // items in the Mailbox menu, 5 to 7 go.
    QList<QAction*> items = menu->actions();
    for (int i = head; i < items.size(); ++i) {
      menu->removeAction(items[i]);
      // removeAction only detaches. Deletion waits for the event loop, since a menu or action may
      // still be in use further up the call stack.
      if (QMenu* sub = items[i]->menu()) sub->deleteLater();
      items[i]->deleteLater();
    }
  }
  if (Frame().hooks.buildMailboxMenus) Frame().hooks.buildMailboxMenus(mailbox, transfer);
}

void MainWindow::RebuildNicknameMenus() {
  if (Frame().hooks.buildNicknameMenus) Frame().hooks.buildNicknameMenus();
}

void MainWindow::LoopTurn() {
  // Cleared even when the turn gives up below, so that a later wait can queue another; the frame's
  // flags stay set until then.
  loopTurnPending_ = false;
  // Nested loops (alerts, dialogs, network waits inside a command) leave
  // the main loop's work for later.
  if (!MainLoopIsFree()) return;
  FrameBusy busy;
  FrameFlags& flags = Frame().flags;
  if (flags.mailboxMenusDirty) {
    RebuildMailboxMenus();
    flags.mailboxMenusDirty = false;
  }
  if (flags.nicknameMenusDirty) {
    // Cleared before the rebuild, so a mark set while it runs is kept for the next turn.
    flags.nicknameMenusDirty = false;
    RebuildNicknameMenus();
  }
  if (flags.postedEvent.type != toolkit::kNoEvent) {
    toolkit::Event event = flags.postedEvent;
    // The slot is emptied before the event is handled, so the handler can post a new one without
    // it being wiped afterwards.
    flags.postedEvent = toolkit::Event{};
    auto* target = qobject_cast<toolkit::Window*>(event.component);
    // An event whose component is no toolkit window goes to the active child; without one it is
    // dropped.
    if (!target) target = ActiveChild();
    if (target) target->HandleEvent(event);
  }
  if (flags.sendNowPending) {
    flags.sendNowPending = false;
    if (Frame().hooks.sendQueuedNow) Frame().hooks.sendQueuedNow();
  }
}

void MainWindow::IdleTimeout() {
  // A zero-delay call queued by the constructor can still arrive after quitting has begun.
  if (quitting_) return;
  RunIdleWork();
}

void MainWindow::SaveWindowRect() {
  QRect rect = isMaximized() || isMinimized() || isFullScreen() ? normalGeometry() : geometry();
  if (!rect.isValid()) return;
  // Right and bottom are stored one past the last pixel, as StartingMainWindowRect expects: left
  // 100 and width 800 are kept as 100 and 900 and read back as 800 wide. QRect::right() would lose
  // one pixel at every run.
  SetSettingRect(kSettingMainWindowPosition, rect.left(), rect.top(), rect.left() + rect.width(),
                 rect.top() + rect.height());
}

void MainWindow::EndMainLoop() {
  // Must be set before close(), whose closeEvent would otherwise refuse and ask to quit again.
  quitting_ = true;
  SaveWindowRect();
  idleTimer_.stop();
  close();
  if (endMainLoop_) endMainLoop_();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Only EndMainLoop sets this. Until then a close is refused and turned into a quit request, so
  // the window stays open if the quit does not go through.
  if (quitting_) {
    event->accept();
    return;
  }
  // Closing the main window is Quit.
  event->ignore();
  QuitProgram();
}
