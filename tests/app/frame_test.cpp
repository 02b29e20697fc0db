/*
 * Checks the main window's frame logic: which commands are enabled, how menus and shortcut keys
 * lead to them, how child windows are stacked and placed, and when idle work runs. The tests share
 * one global state, reached through Frame(), and the fixture's window_. Most of them add TestChild
 * windows, set flags or hooks, call a frame function and then read the result back from the state,
 * the menus or the child. ChildWindows() is ordered from back to front, which many expectations
 * rely on. Where an effect waits for the event loop, Pump() has to run before it is checked.
 */
#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <set>

#include "app/frame.h"
#include "app/main_window.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "tests/app/frame_fixture.h"
#include "tests/support/utc_zone.h"

namespace {

using C = Command;

// The commands UpdateCommandStates greys before it looks at the window.
const std::vector<Command> kManaged = {
    C::Transfer, C::Open, C::Close, C::Save, C::SaveAs, C::Print, C::SendToBack, C::Undo, C::Cut, C::Copy,
    C::Paste, C::PasteAsQuotation, C::Clear, C::SelectAll, C::ShowInsertionPoint, C::InsertRecipient,
    C::EnterSelection, C::Sort, C::Reply, C::Forward, C::Redirect, C::SendAgain, C::ReplyTo, C::ForwardTo,
    C::RedirectTo, C::Queue, C::ChangeQueueing, C::AttachDocument, C::Delete, C::AddAsRecipient,
    C::MakeNickname, C::ChangeStatus};

// Commands that carry a sub-menu of recipients. The sub-menu has to hold an entry before the
// command can be enabled, so tests about the window's influence fill these first.
const Command kRecipientMenus[] = {C::InsertRecipient, C::NewMessageTo, C::ReplyTo,
                                   C::ForwardTo,       C::RedirectTo,   C::RemoveRecipient};

// An empty recipient list greys every recipient sub-menu, whatever the
// window; one name brings back those the window offers.
TEST_F(FrameTest, EmptyRecipientMenusAreGreyed) {
  AddChild(3);  // a message window: Reply To, Forward To and Redirect To
  UpdateCommandStates(false);
  for (Command command : kRecipientMenus) {
    // Asserted rather than expected, because the loop further down dereferences the same menus.
    ASSERT_NE(CommandMenu(command), nullptr);
    EXPECT_FALSE(IsCommandEnabled(command)) << static_cast<int>(command);
  }
  for (Command command : kRecipientMenus) CommandMenu(command)->addAction("ann");
  UpdateCommandStates(false);
  // Insert Recipient stays grey even with a name in its list, since a kind 3 window does not offer
  // it; the row for kind 3 in the table below leaves it out as well.
  for (Command command : kRecipientMenus)
    EXPECT_EQ(IsCommandEnabled(command), command != C::InsertRecipient) << static_cast<int>(command);
}

// One row of the table: the active child's kind and flags, and the commands that must then be
// enabled. Kind 0 stands for having no child at all.
struct KindCase {
  int kind;
  bool outMailbox;
  bool sent;
  // The set is exact for the commands in kManaged: one that is missing here is expected to be
  // grey. A command outside kManaged is not looked at, so listing it here alone checks nothing.
  std::set<Command> enabled;
};

// Joins the frame fixture to the parameter interface, so every row runs with a fixture of its own
// and no child is left over from the row before.
class CommandStateTest : public FrameTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CommandStateTest, EnablesExactlyTheCommandsOfTheKind) {
  const KindCase& c = GetParam();
  // Without a child ActiveWindowKind() must answer 0, which is why the kind 0 row skips this block
  // and still passes through the same checks.
  if (c.kind > 0) {
    TestChild* child = AddChild(c.kind);
    child->outMailbox = c.outMailbox;
    child->sent = c.sent;
  }
  // Recipients on the list: the sub-menus follow the window alone.
  for (Command command : kRecipientMenus)
    if (QMenu* menu = CommandMenu(command)) menu->addAction("ann");
  // Start from everything enabled so that a missed greying shows.
  for (Command command : kManaged) EnableCommand(command);
  // Has to come after the child, its flags and the menu entries are in place, because the states
  // are worked out from them at this moment.
  UpdateCommandStates(false);
  EXPECT_EQ(ActiveWindowKind(), c.kind);
  for (Command command : kManaged) {
    bool expected = c.enabled.count(command) > 0;
    EXPECT_EQ(IsCommandEnabled(command), expected) << "kind " << c.kind << " command " << static_cast<int>(command);
    // The command state and the menu's QAction are compared separately, so a state that never
    // reached the menu is noticed. Commands without an action are passed over.
    if (QAction* action = window_->ActionOf(command)) EXPECT_EQ(action->isEnabled(), expected);
  }
}

// Two kinds appear twice to show what a flag takes away. With outMailbox, kind 2 loses Reply,
// Redirect, Reply To, Redirect To and Change Status; with sent, kind 4 loses Queue and Change
// Queueing. Save and Send To Back are in no row, since a row has at most one child and none with
// unsaved changes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CommandStateTest,
    ::testing::Values(
        KindCase{0, false, false, {}},
        KindCase{1, false, false, {C::Close, C::SelectAll, C::Sort}},
        KindCase{2, false, false, {C::Open, C::Close, C::SaveAs, C::Print, C::Clear, C::SelectAll, C::Sort,
                                   C::Forward, C::SendAgain, C::ForwardTo, C::Delete, C::MakeNickname, C::Transfer,
                                   C::Reply, C::Redirect, C::ReplyTo, C::RedirectTo, C::ChangeStatus}},
        KindCase{2, true, false, {C::Open, C::Close, C::SaveAs, C::Print, C::Clear, C::SelectAll, C::Sort,
                                  C::Forward, C::SendAgain, C::ForwardTo, C::Delete, C::MakeNickname, C::Transfer}},
        KindCase{3, false, false, {C::Close, C::SaveAs, C::Print, C::SelectAll, C::Reply, C::Forward, C::Redirect,
                                   C::SendAgain, C::ReplyTo, C::ForwardTo, C::RedirectTo, C::Delete,
                                   C::ChangeStatus, C::MakeNickname, C::Transfer}},
        KindCase{4, false, false, {C::Close, C::SaveAs, C::Print, C::SelectAll, C::Forward, C::SendAgain,
                                   C::ForwardTo, C::AttachDocument, C::Delete, C::MakeNickname, C::Transfer,
                                   C::Queue, C::ChangeQueueing}},
        KindCase{4, false, true, {C::Close, C::SaveAs, C::Print, C::SelectAll, C::Forward, C::SendAgain,
                                  C::ForwardTo, C::AttachDocument, C::Delete, C::MakeNickname, C::Transfer}},
        KindCase{5, false, false, {C::Close, C::SelectAll}}, KindCase{6, false, false, {C::Close}},
        KindCase{7, false, false, {C::Close, C::SelectAll}},
        KindCase{8, false, false, {C::Close, C::SelectAll, C::MakeNickname}},
        KindCase{9, false, false, {C::Close, C::SaveAs, C::Print, C::SelectAll}}));

using FrameCommandsTest = FrameTest;

// These two commands depend on the whole list of children and not on the active one alone: Send To
// Back needs a second window, Save needs some window with unsaved changes.
TEST_F(FrameCommandsTest, SaveAndSendToBackFollowTheChildren) {
  TestChild* first = AddChild(6);
  UpdateCommandStates(false);
  EXPECT_FALSE(IsCommandEnabled(C::SendToBack));
  EXPECT_FALSE(IsCommandEnabled(C::Save));
  first->unsaved = true;  // a window behind the active one still counts
  AddChild(9);
  UpdateCommandStates(false);
  EXPECT_TRUE(IsCommandEnabled(C::SendToBack));
  EXPECT_TRUE(IsCommandEnabled(C::Save));
}

// The Undo text lasts only until the next state update, which puts the standard wording back. A
// renamed command shows its new text on the QAction at once, without an update in between.
TEST_F(FrameCommandsTest, UndoTextIsResetAndRenamesReachTheMenu) {
  RenameCommand(C::Undo, "Undo Typing");
  UpdateCommandStates(false);
  EXPECT_EQ(CommandText(C::Undo), "&Undo\tCtrl+Z");
  RenameCommand(C::Delete, "X");
  EXPECT_EQ(window_->ActionOf(C::Delete)->text(), "X");
}

TEST_F(FrameCommandsTest, MenuBarHasEveryMenuInOrder) {
  QStringList titles;
  for (QAction* menu : window_->menuBar()->actions()) titles << menu->text();
  // The whole list is compared, so an added, dropped or moved menu fails here too.
  EXPECT_EQ(titles, QStringList({"&File", "&Edit", "Mail&box", "&Message", "&Transfer", "&Special", "&Window",
                                 "&Help"}));
  EXPECT_EQ(window_->ActionOf(C::SendQueued)->text(), "Send Queued Messages\tCtrl+T");
  EXPECT_EQ(window_->ActionOf(C::Queue)->text(), "S&end Immediately\tCtrl+E");  // ImmediateSend is on
  EXPECT_EQ(window_->ActionOf(C::Reply)->text(), "&Reply\tCtrl+R");
  EXPECT_EQ(window_->ActionOf(C::ReplyToAll)->text(), "Reply to &All\tCtrl+Shift+R");
  // Reply to All stands next to Reply in the Message menu.
  QList<QAction*> message = window_->MenuOf(C::Reply)->actions();
  // indexOf() gives -1 for an action that is not in the menu. If both were absent this would
  // compare -1 with 0 and still fail.
  ASSERT_EQ(message.indexOf(window_->ActionOf(C::ReplyToAll)), message.indexOf(window_->ActionOf(C::Reply)) + 1);
  EXPECT_EQ(window_->ActionOf(C::About)->text(), "&About PC Vantor...");
  ASSERT_NE(CommandMenu(C::NewMessageTo), nullptr);
  EXPECT_EQ(CommandMenu(C::NewMessageTo)->title(), "New Message To");
  EXPECT_EQ(CommandMenu(C::Sort)->actions().size(), 6);
  // Sort By Conversation has to stay the last of the six entries.
  EXPECT_EQ(CommandMenu(C::Sort)->actions().back(), window_->ActionOf(C::SortByConversation));
  // Items of later issues are present; those that start greyed are.
  EXPECT_TRUE(window_->ActionOf(C::NewMessage)->isEnabled());
  EXPECT_TRUE(window_->ActionOf(C::Find)->isEnabled());
  EXPECT_FALSE(window_->ActionOf(C::FindAgain)->isEnabled());
  EXPECT_FALSE(window_->ActionOf(C::SendToBack)->isEnabled());
}

// A chosen command is offered to the active child, and the registered handler runs only when the
// child declines it.
TEST_F(FrameCommandsTest, ChosenCommandGoesToTheActiveChildFirstThenTheHandler) {
  int handled = 0;
  SetCommandHandler(C::Print, [&] { ++handled; });
  TestChild* child = AddChild(9);
  child->taken = {C::Print};
  EXPECT_TRUE(ChooseCommand(C::Print));
  // The child saw the command once and took it, so the handler's count stays at 0.
  EXPECT_EQ(child->received.size(), 1u);
  EXPECT_EQ(handled, 0);
  // With nothing in taken the child declines, and the same call now ends in the handler. The
  // result is true either way, so it does not tell who did the work.
  child->taken.clear();
  EXPECT_TRUE(ChooseCommand(C::Print));
  EXPECT_EQ(handled, 1);
  // Disabling blocks the command before the handler is reached: the call returns false and the
  // count stays at 1.
  DisableCommand(C::Print);
  EXPECT_FALSE(ChooseCommand(C::Print));
  EXPECT_EQ(handled, 1);
}

// A key with its modifiers and the code it must give; code 0 means the combination is no shortcut.
struct KeyCase {
  int key;
  Qt::KeyboardModifiers modifiers;
  int code;
};

TEST_F(FrameCommandsTest, KeyboardMapGivesTheShortcutCodes) {
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  // Shift matters for some keys and not for others: Ctrl+Shift+O gives the same code as Ctrl+O,
  // while Ctrl+Shift+S gives 0 although Ctrl+S has a code. Shift can also change the key Qt
  // reports, hence Key_Less beside Key_Comma for one code. The digits run on from 0x3110, so
  // Ctrl+5 is 0x3110 + 4 = 0x3114. Ctrl+Z gives 0 although the Undo text shows it.
  const KeyCase cases[] = {
      {Qt::Key_O, ctrl, 0x3000},      {Qt::Key_O, ctrlShift, 0x3000},  {Qt::Key_W, ctrl, 0x3001},
      {Qt::Key_W, ctrlShift, 0x3001}, {Qt::Key_S, ctrl, 0x3002},       {Qt::Key_S, ctrlShift, 0},
      {Qt::Key_T, ctrl, 0x3003},      {Qt::Key_M, ctrl, 0x3004},       {Qt::Key_M, ctrlShift, 0x3004},
      {Qt::Key_P, ctrl, 0x3005},      {Qt::Key_B, ctrl, 0x3006},       {Qt::Key_Q, ctrl, 0x3007},
      {Qt::Key_Q, ctrlShift, 0x3007}, {Qt::Key_Apostrophe, ctrl, 0x300C}, {Qt::Key_A, ctrl, 0x300D},
      {Qt::Key_Comma, ctrl, 0x300E},  {Qt::Key_Less, ctrlShift, 0x300E}, {Qt::Key_F, ctrl, 0x300F},
      {Qt::Key_G, ctrl, 0x3010},      {Qt::Key_Equal, ctrl, 0x3011},   {Qt::Key_Semicolon, ctrl, 0x3012},
      {Qt::Key_I, ctrl, 0x3013},      {Qt::Key_N, ctrl, 0x3014},       {Qt::Key_R, ctrl, 0x3015},
      {Qt::Key_R, ctrlShift, 0x3015}, {Qt::Key_E, ctrl, 0x3016},       {Qt::Key_E, ctrlShift, 0x3016},
      {Qt::Key_H, ctrl, 0x3017},      {Qt::Key_D, ctrl, 0x3018},       {Qt::Key_U, ctrl, 0x3019},
      {Qt::Key_L, ctrl, 0x301A},      {Qt::Key_K, ctrl, 0x301B},       {Qt::Key_F5, Qt::ShiftModifier, 0x301C},
      {Qt::Key_F4, Qt::ShiftModifier, 0x301D}, {Qt::Key_J, ctrl, 0x301E}, {Qt::Key_F1, Qt::NoModifier, 0x301F},
      {Qt::Key_F1, Qt::AltModifier, 0x301F}, {Qt::Key_1, ctrl, 0x3110},  {Qt::Key_5, ctrl, 0x3114},
      {Qt::Key_Z, ctrl, 0},           {Qt::Key_O, Qt::NoModifier, 0},  {Qt::Key_F5, Qt::NoModifier, 0},
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(MainWindow::ShortcutCodeOfKey(c.key, c.modifiers), c.code) << "key " << c.key;
}

TEST_F(FrameCommandsTest, ShortcutCodesReachTheirCommands) {
  // Each pair is checked in both directions, from code to command and back, so a code must not be
  // shared by two of these commands.
  const std::pair<int, Command> table[] = {
      {0x3000, C::Open},       {0x3001, C::Close},          {0x3002, C::Save},       {0x3003, C::SendQueued},
      {0x3004, C::CheckMail},  {0x3005, C::Print},          {0x3006, C::SendToBack}, {0x3007, C::Quit},
      {0x300C, C::PasteAsQuotation}, {0x300D, C::SelectAll}, {0x300E, C::FinishNickname}, {0x300F, C::Find},
      {0x3010, C::FindAgain},  {0x3011, C::EnterSelection}, {0x3012, C::FindNext},   {0x3013, C::MailboxIn},
      {0x3014, C::NewMessage}, {0x3015, C::Reply},          {0x3016, C::Queue},      {0x3017, C::AttachDocument},
      {0x3018, C::Delete},     {0x3019, C::Ph},             {0x301A, C::Nicknames},  {0x301B, C::MakeNickname},
      {0x301C, C::Cascade},    {0x301D, C::Tile},           {0x301F, C::HelpKey},    {0x3110, C::Priority1},
      {0x3114, C::Priority5}};
  for (const auto& [code, command] : table) {
    Command found;
    // Asserted because found holds no value until the lookup succeeds, and comparing it after a
    // failure would read an uninitialised variable.
    ASSERT_TRUE(CommandOfShortcut(code, found)) << code;
    EXPECT_EQ(found, command) << code;
    EXPECT_EQ(ShortcutCode(command), code);
  }
  Command none;
  EXPECT_FALSE(CommandOfShortcut(0x301E, none));  // Ctrl+J has no handler
  // The keyboard map does give Ctrl+J this code. Since no command belongs to it, the result is
  // false and the key counts as not handled.
  EXPECT_FALSE(HandleShortcutCode(0x301E));
  EXPECT_TRUE(HandleShortcutCode(0x301F));         // F1: consumed without effect
}

// HandleShortcutCode() answers whether the key was used up, not whether a command ran. The cases
// here are a command that runs, a greyed one, an enabled one that nobody takes, and a modal dialog
// in front.
TEST_F(FrameCommandsTest, KeyPressRunsTheCommandUnlessGreyedOrBehindADialog) {
  int nicknames = 0, deletes = 0;
  SetCommandHandler(C::Nicknames, [&] { ++nicknames; });
  SetCommandHandler(C::Delete, [&] { ++deletes; });
  // A kind 1 window enables just Close, Select All and Sort among the managed commands, which
  // gives the test both a greyed Delete and an enabled Select All.
  TestChild* child = AddChild(1);
  child->setFocus();
  QKeyEvent ctrlL(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier);
  // Sent to the child and not to the main window, as a real key press goes to the widget with the
  // focus.
  QApplication::sendEvent(child, &ctrlL);
  EXPECT_EQ(nicknames, 1);
  EXPECT_TRUE(ctrlL.isAccepted());
  // Delete is greyed for a mailbox window without a selection; the key is
  // still consumed.
  QKeyEvent ctrlD(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier);
  QApplication::sendEvent(child, &ctrlD);
  EXPECT_EQ(deletes, 0);
  // 0x3018 is the code for Delete. The result is true while the delete handler still has not run.
  EXPECT_TRUE(HandleShortcutCode(0x3018));
  // Select All is enabled here but nobody takes it: the key goes on to the
  // focused field.
  EXPECT_FALSE(HandleShortcutCode(0x300D));
  // Once the child takes the command the same code counts as handled, so the focused field would
  // no longer see the key.
  child->taken = {C::SelectAll};
  EXPECT_TRUE(HandleShortcutCode(0x300D));
  // A modal dialog in front: no command.
  QDialog dialog(window_.get());
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  // Lets the dialog's showing be processed before the next key is sent.
  Pump(0);
  QKeyEvent again(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier);
  QApplication::sendEvent(child, &again);
  // Behind the dialog the answer is false, unlike the true for a greyed command, and the count of
  // 1 comes from the first key press alone.
  EXPECT_FALSE(HandleShortcutCode(0x301A));
  EXPECT_EQ(nicknames, 1);
}

// With Shift held, Close works through the children from the front one backwards and ends at the
// first that refuses. Here front closes, middle refuses, and back is not reached although it would
// have agreed.
TEST_F(FrameCommandsTest, ShiftCloseClosesAllStoppingAtTheFirstRefusal) {
  ScopedRecordingUserInterface recording;
  TestChild* back = AddChild(1, "back");
  TestChild* middle = AddChild(3, "middle");
  // A QPointer turns null when its object is deleted, so the closed child can be tested without
  // touching a dangling pointer. The other two survive, and plain pointers do for them.
  QPointer<TestChild> front = AddChild(3, "front");
  middle->refuseClose = true;
  recording.ui.shiftDown = true;
  // The command counts as carried out even though one window refused to close.
  EXPECT_TRUE(ChooseCommand(C::Close));
  Pump(0);
  EXPECT_TRUE(front.isNull());
  std::vector<toolkit::MdiChild*> left = ChildWindows();
  // Both lists are sorted by address because only the set of survivors matters here, not their
  // stacking order.
  std::sort(left.begin(), left.end());
  std::vector<toolkit::MdiChild*> expected = {back, middle};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_FALSE(CloseChild(middle));
}

// The last entry of ChildWindows() is the front window and the first is the rearmost. SendToBack()
// turns {a, b} into {b, a} and makes a active; BringToFront(b) undoes that.
TEST_F(FrameCommandsTest, SendToBackCyclesTheFrontChild) {
  TestChild* a = AddChild(1, "a");
  TestChild* b = AddChild(3, "b");
  UpdateCommandStates(false);
  EXPECT_EQ(ChildWindows().back(), b);
  SendToBack();
  EXPECT_EQ(ChildWindows().back(), a);
  EXPECT_EQ(ChildWindows().front(), b);
  EXPECT_EQ(ActiveChild(), a);
  BringToFront(b);
  EXPECT_EQ(ActiveChild(), b);
  EXPECT_EQ(ChildWindows().back(), b);
}

TEST_F(FrameCommandsTest, ChildPositionIsRecordedInMdiCoordinates) {
  TestChild* child = AddChild(6);
  // The placement made when the child was created must not count as a move by the user.
  EXPECT_FALSE(child->MovedByUser());
  auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
  // The geometry is set on the QMdiSubWindow around the child, so the recorded rectangle is in the
  // coordinates of the MDI area and not relative to the child's own parent.
  sub->setGeometry(30, 40, 250, 150);
  EXPECT_EQ(child->SavedRect(), QRect(30, 40, 250, 150));
  EXPECT_TRUE(child->MovedByUser());
  // Maximising changes the geometry too, but the saved rectangle has to stay at the normal size,
  // or the window would later come back at its maximised one.
  sub->showMaximized();
  EXPECT_EQ(child->SavedRect(), QRect(30, 40, 250, 150));
}

// Minimising the front child hands activation to the next one and moves the minimised window to
// the back of the list, so the list's last entry and ActiveChild() still agree.
TEST_F(FrameCommandsTest, MinimisedFrontChildGivesWayAndGoesToTheBack) {
  TestChild* back = AddChild(1, "back");
  TestChild* front = AddChild(3, "front");
  qobject_cast<QMdiSubWindow*>(front->parentWidget())->showMinimized();
  Pump(0);
  EXPECT_EQ(ActiveChild(), back);
  EXPECT_EQ(ChildWindows().front(), front);
  EXPECT_EQ(ChildWindows().back(), back);
}

TEST_F(FrameCommandsTest, ArrangeCommandsPlaceTheChildren) {
  window_->resize(800, 600);
  TestChild* a = AddChild(1, "a");
  TestChild* b = AddChild(3, "b");
  TestChild* c = AddChild(3, "c");
  auto sub = [](TestChild* child) { return qobject_cast<QMdiSubWindow*>(child->parentWidget()); };
  EXPECT_TRUE(ChooseCommand(C::Cascade));
  // Cascade steps from back to front, so the children lie further right and further down in the
  // order they were added.
  EXPECT_LT(sub(a)->pos().x(), sub(b)->pos().x());
  EXPECT_LT(sub(b)->pos().y(), sub(c)->pos().y());
  EXPECT_TRUE(ChooseCommand(C::Tile));
  EXPECT_FALSE(sub(a)->geometry().intersects(sub(b)->geometry()));
  EXPECT_FALSE(sub(b)->geometry().intersects(sub(c)->geometry()));
  // Arrange Icons: the minimised ones in a row along the bottom edge.
  sub(a)->showMinimized();
  sub(b)->showMinimized();
  // Takes one icon away from the bottom edge, so that Arrange Icons has something to put right.
  sub(a)->move(100, 100);
  EXPECT_TRUE(ChooseCommand(C::ArrangeIcons));
  const int bottom = window_->MdiArea()->viewport()->height();
  // QRect::bottom() is y + height - 1, the last row inside the rectangle, so one is added to
  // compare it with the height of the viewport.
  EXPECT_EQ(sub(a)->geometry().bottom() + 1, bottom);
  EXPECT_EQ(sub(b)->geometry().bottom() + 1, bottom);
  EXPECT_NE(sub(a)->x(), sub(b)->x());
  EXPECT_FALSE(sub(c)->isMinimized());
}

// With many windows Cascade and Tile still leave each one usable: Cascade
// keeps most of the area for every window, Tile cascades when its tiles
// would be too small.
TEST_F(FrameCommandsTest, CascadeAndTileKeepManyWindowsUsable) {
  window_->resize(800, 600);
  Pump(0);
  std::vector<QMdiSubWindow*> subs;
  // Adds children on top of those already there and keeps their sub-windows in subs; the second
  // call continues the numbering and the checks then cover all of them.
  auto add = [&](int count) {
    for (int i = 0; i < count; ++i)
      subs.push_back(qobject_cast<QMdiSubWindow*>(AddChild(3, QString("m%1").arg(subs.size()))->parentWidget()));
  };
  const QSize area = window_->MdiArea()->viewport()->size();
  // The smallest tile that still counts as usable, in character cells, so the limit follows the
  // font and is not a fixed number of pixels.
  const QSize usable(30 * toolkit::CellWidth(), 8 * toolkit::CellHeight());
  // Cascaded: most of the area each, stepped, not one stack.
  auto expectCascaded = [&] {
    // Collects the distinct top-left corners. More than one proves the windows are stepped, while
    // equal corners remain allowed, because a long cascade in a limited area may have to start
    // over.
    std::set<std::pair<int, int>> corners;
    for (QMdiSubWindow* sub : subs) {
      EXPECT_FALSE(sub->isMaximized());
      EXPECT_GE(sub->width(), 2 * area.width() / 3);
      EXPECT_GE(sub->height(), 2 * area.height() / 3);
      EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(sub->geometry()));
      corners.insert({sub->x(), sub->y()});
    }
    EXPECT_GT(corners.size(), 1u);
  };
  add(12);
  // A maximised window would keep covering the area, so Cascade has to bring it back to normal
  // size first; expectCascaded() checks that for each one.
  subs.front()->showMaximized();
  EXPECT_TRUE(ChooseCommand(C::Cascade));
  expectCascaded();
  // Twelve tiles still hold 30 columns and 8 lines each: tiled.
  EXPECT_TRUE(ChooseCommand(C::Tile));
  // Every pair is compared, since a tile could overlap one that is not its neighbour in the list.
  for (QMdiSubWindow* sub : subs) {
    EXPECT_GE(sub->width(), usable.width());
    EXPECT_GE(sub->height(), usable.height());
    for (QMdiSubWindow* other : subs)
      if (other != sub) EXPECT_FALSE(sub->geometry().intersects(other->geometry()));
  }
  // Forty would not: Tile cascades them.
  add(28);
  // 12 + 28 = 40 windows. The command still succeeds, but the same check as for Cascade must now
  // hold, which allows overlapping.
  EXPECT_TRUE(ChooseCommand(C::Tile));
  expectCascaded();
}

// The main window's rectangle at start-up.
TEST(MainWindowGeometryTest, StartingRectangleFitsTheScreen) {
  // The panel rectangle starts at y = 32, which shows that results are placed relative to the
  // available area and not to the screen's origin.
  const QRect large(0, 0, 1920, 1080), small(0, 0, 1024, 768), panel(0, 32, 1920, 1048);
  // Without a usable saved rectangle the size is 80% of the available area, rounded down, and
  // centred. For panel, 1048 gives a height of 838, and (1048 - 838) / 2 = 105 is added to the top
  // of 32. A saved rectangle is first cut to the available size and then shifted inside: 800 x 600
  // at (1800, 900) on 1920 x 1080 moves to 1920 - 800 = 1120 and 1080 - 600 = 480.
  struct Case {
    QRect saved, available, expected;
  } const cases[] = {
      {QRect(), large, QRect(192, 108, 1536, 864)},  // first start: 80%, centred
      {QRect(), small, QRect(102, 77, 819, 614)},
      {QRect(), panel, QRect(192, 32 + 105, 1536, 838)},
      {QRect(10, 10, 50, 40), large, QRect(192, 108, 1536, 864)},  // no window anybody made
      {QRect(100, 50, 800, 600), large, QRect(100, 50, 800, 600)},  // kept as it was
      {QRect(1800, 900, 800, 600), large, QRect(1120, 480, 800, 600)},  // moved back onto the screen
      {QRect(-300, -100, 800, 600), panel, QRect(0, 32, 800, 600)},
      {QRect(0, 0, 2560, 1440), large, QRect(0, 0, 1920, 1080)},  // a larger screen's window, shrunk
      {QRect(1500, 10, 1600, 1000), small, QRect(0, 0, 1024, 768)},
  };
  for (const Case& c : cases) {
    QRect got = MainWindowRect(c.saved, c.available);
    EXPECT_EQ(got, c.expected) << c.saved.x() << "," << c.saved.y() << " " << c.saved.width() << "x"
                               << c.saved.height() << " -> " << got.x() << "," << got.y() << " " << got.width()
                               << "x" << got.height();
  }
}

// Default child rectangles: made for 640 x 480, scaled to the MDI area, grown
// to what the window needs, kept inside the area.
TEST(MainWindowGeometryTest, DefaultChildRectanglesScaleToTheArea) {
  // The steps apply in order: scale, grow to needed, fit into area. 560 x 112 doubles to 1120 x
  // 224 in a 1280 x 960 area, and a needed height of 500 then replaces 224. In the last row 300 x
  // 300 at (600, 400) would leave a 640 x 480 area, so it moves to (340, 180). An invalid QSize()
  // asks for no minimum, and an empty rect640 leaves just the needed size at the origin.
  struct Case {
    QRect rect640;
    QSize needed, area;
    QRect expected;
  } const cases[] = {
      {QRect(80, 80, 485, 335), QSize(), QSize(640, 480), QRect(80, 80, 485, 335)},
      {QRect(80, 80, 485, 335), QSize(), QSize(1280, 960), QRect(160, 160, 970, 670)},
      {QRect(0, 0, 560, 112), QSize(400, 500), QSize(1280, 960), QRect(0, 0, 1120, 500)},
      {QRect(), QSize(600, 420), QSize(1280, 960), QRect(0, 0, 600, 420)},
      {QRect(), QSize(900, 700), QSize(800, 600), QRect(0, 0, 800, 600)},  // the area wins
      {QRect(600, 400, 40, 80), QSize(300, 300), QSize(640, 480), QRect(340, 180, 300, 300)},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleChildRect(c.rect640, c.needed, c.area), c.expected) << c.rect640.x();
}

// The rectangle is kept at quit and the next start puts the window there,
// inside the screen that is there now.
TEST_F(FrameCommandsTest, MainWindowRectangleIsKeptAndRestoredOnTheScreen) {
  window_->setGeometry(QRect(30, 40, 500, 400));
  Pump(0);
  window_->SaveWindowRect();
  // The setting holds left, top, right and bottom, with right as left + width: 30 + 500 = 530 and
  // 40 + 400 = 440. The settings for child windows count their edges differently, see the test
  // after this one.
  EXPECT_EQ(Text(kSettingMainWindowPosition), "30,40,530,440");
  // The old window is destroyed first. Assigning make_unique() directly would construct the new
  // window while the old one still existed, and the two would meet in the shared frame state.
  window_.reset();
  window_ = std::make_unique<MainWindow>();
  EXPECT_EQ(window_->geometry(), QRect(30, 40, 500, 400));
  window_.reset();
  // A rectangle of 8000 x 8000, reaching past the available area on all sides, so both the size
  // and the position have to be corrected.
  SetSettingText(kSettingMainWindowPosition, "-4000,-4000,4000,4000");
  window_ = std::make_unique<MainWindow>();
  QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(available.contains(window_->geometry()));
  EXPECT_EQ(window_->geometry().size(), available.size());
  // A first start: about 80% of the screen, centred.
  window_.reset();
  // This value is treated as if nothing had been saved: the result equals the one for an empty
  // rectangle and not a window of 640 x 480.
  SetSettingText(kSettingMainWindowPosition, "0,0,640,480");
  window_ = std::make_unique<MainWindow>();
  EXPECT_EQ(window_->geometry(), MainWindowRect(QRect(), available));
}

// Utility windows at their built-in rectangles fill the same share of a
// large main window as of a 640 x 480 screen.
TEST_F(FrameCommandsTest, BuiltInChildRectanglesScaleToTheMainWindow) {
  window_->resize(1300, 1000);
  Pump(0);
  QSize area = window_->MdiArea()->viewport()->size();
  QRect rect = ChildRectFromSetting(kSettingMailboxesWindowPosition);  // "80,80,565,415", edges included
  // Both edges belong to the rectangle, so the width is 565 - 80 + 1 = 486 and the height 415 - 80
  // + 1 = 336. Multiplying before dividing matters, as 80 / 640 alone would be 0 in integers.
  EXPECT_EQ(rect, QRect(80 * area.width() / 640, 80 * area.height() / 480, 486 * area.width() / 640,
                        336 * area.height() / 480));
  // Any value other than the built-in one is taken as it stands and not scaled, or a window the
  // user placed would shift whenever the main window had another size.
  SetSettingText(kSettingMailboxesWindowPosition, "10,20,300,200");  // one the user made stays
  EXPECT_EQ(ChildRectFromSetting(kSettingMailboxesWindowPosition), QRect(QPoint(10, 20), QPoint(300, 200)));
}

TEST_F(FrameCommandsTest, RunModalReturnsWhenTheWindowCloses) {
  QDialog dialog(window_.get());
  bool modalWhileRunning = false;
  // The timer has to be started beforehand because RunModal() blocks; its callback runs inside the
  // modal loop and is what ends it.
  QTimer::singleShot(20, [&] {
    modalWhileRunning = QApplication::activeModalWidget() == &dialog;
    dialog.close();
  });
  EXPECT_EQ(toolkit::RunModal(&dialog), toolkit::kClose);
  EXPECT_TRUE(modalWhileRunning);
  TestChild* child = AddChild(3);
  toolkit::Redisplay(child);
  // A null window is accepted and has no effect.
  toolkit::Redisplay(nullptr);
  // Checked without a Pump(), so the event must have reached the child before Redisplay()
  // returned.
  EXPECT_EQ(child->events.back(), toolkit::kRedisplay);
}

// The records are written for all children, in back-to-front order, even when one of them then
// refuses to close. The result tells whether closing went through: 0 after a refusal, 1 once all
// have agreed.
TEST_F(FrameCommandsTest, SaveOpenWindowsRecordsAndClosesInOrder) {
  AddChild(6);
  TestChild* refusing = AddChild(8);
  AddChild(9);
  refusing->refuseClose = true;
  EXPECT_EQ(SaveOpenWindows(true), 0);
  std::vector<OpenWindowRecord> records = ReadOpenWindowRecords();
  // Asserted because the lines below index into the vector.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].kind, 6);
  EXPECT_EQ(records[1].kind, 8);
  EXPECT_EQ(records[2].kind, 9);
  refusing->refuseClose = false;
  EXPECT_EQ(SaveOpenWindows(true), 1);
  Pump(0);
  EXPECT_TRUE(ChildWindows().empty());
}

TEST_F(FrameCommandsTest, QuitEmptiesTheTrashOnlyWhenAsked) {
  int emptied = 0, questions = 0;
  bool answer = false;
  Frame().hooks.emptyTrash = [&] { ++emptied; };
  // The hook reads answer by reference, so changing the variable between the two attempts is
  // enough to change the reply.
  Frame().hooks.quitQuestions = [&] {
    ++questions;
    return answer;
  };
  // A no to the questions stops the quit before the trash is touched. The second attempt has to
  // ask again, hence two questions in the end.
  EXPECT_FALSE(QuitProgram());
  EXPECT_EQ(emptied, 0);
  answer = true;
  SetSettingNumber(kSwitchEmptyTrashOnQuit, 1);
  EXPECT_TRUE(QuitProgram());
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(emptied, 1);
}

// Base for the tests of timed work. They replace Frame().clock with times made by At(), so no
// result depends on the real time of day.
class ScheduleTest : public FrameTest {
 protected:
  // Seconds of 2026-12-16 at hh:mm UTC.
  static std::time_t At(int hour, int minute) { return 1797379200 + hour * 3600 + minute * 60; }
  // Keeps the time zone at UTC for the length of a test, so the hour shown in the menu text
  // matches the hour given to At().
  ScopedUtcZone utc_;
};

TEST_F(ScheduleTest, CheckMailTextShowsTheNextCheckOnTheTwelveHourClock) {
  struct Case {
    // 0 turns the regular check off: the next check time becomes the largest int32_t value and the
    // menu text shows no time.
    int minutes;
    std::time_t now;
    int32_t next;
    const char* text;
  };
  // The rows cover the awkward hours of a twelve-hour clock: 23:55 plus 10 minutes passes midnight
  // and reads 12:05 AM, 12:45 stays 12:45 PM, and 1:30 has no leading zero.
  const Case cases[] = {
      {0, At(9, 0), 2147483647, "Check &Mail\tCtrl+M"},
      {10, At(23, 55), static_cast<int32_t>(At(23, 55) + 600), "Check &Mail (12:05 AM)\tCtrl+M"},
      {15, At(12, 30), static_cast<int32_t>(At(12, 45)), "Check &Mail (12:45 PM)\tCtrl+M"},
      {60, At(0, 30), static_cast<int32_t>(At(1, 30)), "Check &Mail (1:30 AM)\tCtrl+M"},
  };
  for (const Case& c : cases) {
    SetSettingNumber(kSettingCheckForMailEvery, c.minutes);
    Frame().clock = [&] { return c.now; };
    ScheduleNextCheck();
    EXPECT_EQ(Frame().flags.nextCheckTime, c.next) << c.text;
    EXPECT_EQ(CommandText(Command::CheckMail), c.text);
    // The stored text and the one on the menu's QAction are both compared, as the new time has to
    // reach the menu as well.
    EXPECT_EQ(window_->ActionOf(Command::CheckMail)->text().toStdString(), c.text);
  }
}

TEST_F(ScheduleTest, IdlePassChecksOnlyWithTheMainWindowInFront) {
  // Stores the argument of each call, so the test sees both how often a check was made and whether
  // it was marked as automatic.
  std::vector<bool> checks;
  int tocWrites = 0;
  Frame().hooks.checkMail = [&](bool automatic) { checks.push_back(automatic); };
  Frame().hooks.writeChangedTocs = [&] { ++tocWrites; };
  SetSettingNumber(kSettingCheckForMailEvery, 5);
  std::time_t now = At(10, 0);
  Frame().clock = [&] { return now; };
  // A time in the past, so a check is due from the start and only the dialog can hold it back.
  Frame().flags.nextCheckTime = 0;

  QDialog dialog(window_.get());
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  Pump(0);
  RunIdleWork();
  EXPECT_TRUE(checks.empty());
  // The time is left alone behind a dialog. Had it been advanced, the check that is due would be
  // lost and not just delayed until the dialog closes.
  EXPECT_EQ(Frame().flags.nextCheckTime, 0);
  EXPECT_EQ(tocWrites, 0);  // the main loop is not running behind a dialog

  dialog.close();
  Pump(0);
  RunIdleWork();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(checks[0]);
  EXPECT_EQ(tocWrites, 1);
  // Five minutes are 300 seconds, counted from the moment of this check.
  EXPECT_EQ(Frame().flags.nextCheckTime, static_cast<int32_t>(now + 300));

  // Not yet due: nothing; Offline: no check, but the time still advances.
  now += 299;
  RunIdleWork();
  EXPECT_EQ(checks.size(), 1u);
  // 299 + 1 = 300, so the clock now equals nextCheckTime exactly. The equal case counts as due,
  // which the advanced time below proves even though no check is made.
  now += 1;
  SetSettingNumber(kSettingOffline, 1);
  RunIdleWork();
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_EQ(Frame().flags.nextCheckTime, static_cast<int32_t>(now + 300));
}

TEST_F(ScheduleTest, ShiftCheckMailReschedulesPlainCheckMailDoesNot) {
  ScopedRecordingUserInterface recording;
  int checks = 0;
  // An automatic check would add 100 and a requested one adds 1, so a total of 2 proves both calls
  // were made as requested checks.
  Frame().hooks.checkMail = [&](bool automatic) { checks += automatic ? 100 : 1; };
  SetSettingNumber(kSettingCheckForMailEvery, 10);
  Frame().clock = [] { return At(8, 0); };
  // An arbitrary mark that plain Check Mail must leave unchanged; with Shift it is replaced by
  // 8:00 plus 10 minutes.
  Frame().flags.nextCheckTime = 12345;
  EXPECT_TRUE(ChooseCommand(Command::CheckMail));
  EXPECT_EQ(Frame().flags.nextCheckTime, 12345);
  recording.ui.shiftDown = true;
  EXPECT_TRUE(ChooseCommand(Command::CheckMail));
  EXPECT_EQ(Frame().flags.nextCheckTime, static_cast<int32_t>(At(8, 10)));
  EXPECT_EQ(checks, 2);
}

TEST_F(ScheduleTest, InputPutsTheIdleWorkOff) {
  int idle = 0;
  Frame().hooks.writeRecipientList = [&] { ++idle; };
  // Generous times: a loaded machine must not make a pause out of a pump.
  window_->SetIdleInterval(600);
  TestChild* child = AddChild(3);
  // Sixteen moves 40 ms apart take about 640 ms, longer than the interval of 600. Idle work would
  // run during the loop if each move did not start the wait again.
  for (int i = 0; i < 16; ++i) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5 + i, 5), QPointF(5 + i, 5), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(child, &move);
    Pump(40);
  }
  EXPECT_EQ(idle, 0);
  // Twice the interval without input. At least one pass is expected and not an exact number,
  // because timers may fire late.
  Pump(1200);
  EXPECT_GE(idle, 1);
}

TEST_F(ScheduleTest, MainLoopRunsIdleWorkAfterQuietTimeAndHandlesTheFlags) {
  int tocWrites = 0, sends = 0, menuBuilds = 0, nicknameBuilds = 0;
  Frame().hooks.writeChangedTocs = [&] { ++tocWrites; };
  Frame().hooks.sendQueuedNow = [&] { ++sends; };
  // Adds one item to each menu, so the sizes checked at the end show whether old user items were
  // removed before a rebuild.
  Frame().hooks.buildMailboxMenus = [&](QMenu* mailbox, QMenu* transfer) {
    ++menuBuilds;
    mailbox->addAction("Work");
    transfer->addAction("-> Work");
  };
  Frame().hooks.buildNicknameMenus = [&] { ++nicknameBuilds; };
  window_->SetIdleInterval(30);
  TestChild* child = AddChild(3);
  Frame().flags.mailboxMenusDirty = true;
  Frame().flags.nicknameMenusDirty = true;
  Frame().flags.sendNowPending = true;
  Frame().flags.postedEvent = toolkit::Event{toolkit::kRedisplay, child, 0};
  // Set a second time before the loop runs: it is a flag and not a count, so the menus must still
  // be built once.
  Frame().flags.mailboxMenusDirty = true;
  // Room for several quiet intervals of 30 ms. Changed tables of contents may therefore be written
  // more than once, while work asked for by a flag must happen exactly once.
  Pump(150);
  EXPECT_GE(tocWrites, 1);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(menuBuilds, 1);
  EXPECT_EQ(nicknameBuilds, 1);
  EXPECT_FALSE(Frame().flags.mailboxMenusDirty || Frame().flags.nicknameMenusDirty || Frame().flags.sendNowPending);
  // The posted event is taken out of its slot when delivered, or the next pass would deliver it
  // again.
  EXPECT_EQ(Frame().flags.postedEvent.type, toolkit::kNoEvent);
  EXPECT_NE(std::find(child->events.begin(), child->events.end(), toolkit::kRedisplay), child->events.end());
  // A second rebuild replaces the user items instead of adding more.
  Frame().flags.mailboxMenusDirty = true;
  Pump(50);
  // If the second build had kept the earlier user item, each menu would hold one more than this.
  EXPECT_EQ(CommandMenu(Command::MailboxIn)->actions().size(), 6);
  EXPECT_EQ(CommandMenu(Command::Transfer)->actions().size(), 5);
}

}  // namespace

namespace {

using FrameTeardownTest = FrameTest;

// The children are left open on purpose, so they are torn down together with the window and may
// still report changes while that happens.
TEST_F(FrameTeardownTest, DestroyingTheMainWindowWithChildrenStillOpenIsSafe) {
  AddChild(1, "first");
  AddChild(3, "second");
  window_.reset();  // under UBSan, a late activation report would abort here
  EXPECT_EQ(TheMainWindow(), nullptr);
}

}  // namespace

namespace {

using FrameScopeTest = FrameTest;

TEST_F(FrameScopeTest, AScopeStartsAfreshAndGivesTheFrameBack) {
  // Kept as a reference so that the state's identity can be compared after the inner scope ends,
  // not just its values.
  FrameState& outer = Frame();
  outer.flags.sendNowPending = true;
  outer.hooks.checkMail = [](bool) {};
  SetCommandHandler(Command::Find, [] {});
  // The flag, the hook, the handler and this greyed command are all changed from their defaults,
  // so that anything leaking into the inner scope shows up there.
  DisableCommand(Command::Find);
  {
    // From here Frame() returns the state owned by this object; its destructor makes the outer
    // state current again.
    FrameScope inner;
    EXPECT_EQ(&Frame(), &inner.State());
    EXPECT_FALSE(Frame().flags.sendNowPending);
    EXPECT_EQ(Frame().flags.nextCheckTime, 0);
    EXPECT_FALSE(Frame().hooks.checkMail);
    EXPECT_TRUE(IsCommandEnabled(Command::Find));
    EXPECT_EQ(Frame().view, nullptr);
    EXPECT_TRUE(ChildWindows().empty());
    // Written to the inner state, so it has to vanish with it; the outer flag is checked further
    // down.
    Frame().flags.mailboxMenusDirty = true;
  }
  EXPECT_EQ(&Frame(), &outer);
  EXPECT_TRUE(Frame().flags.sendNowPending);
  EXPECT_FALSE(Frame().flags.mailboxMenusDirty);
  EXPECT_TRUE(Frame().hooks.checkMail);
  EXPECT_FALSE(IsCommandEnabled(Command::Find));
  EXPECT_EQ(Frame().view, TheMainWindow());
}

TEST_F(FrameScopeTest, AChildOutlivingItsFrameLeavesNothingBehind) {
  // Created directly and not by AddChild(), because it must outlive the inner frame and be deleted
  // by hand.
  auto* child = new TestChild(5, "outliving");
  {
    FrameScope inner;
    // Puts the child on the list of the frame that is current now, so its later destruction
    // concerns a frame that is already gone.
    frame_detail::MoveChildToFront(child);
    EXPECT_EQ(ChildWindows(), std::vector<toolkit::MdiChild*>{child});
  }
  // Under AddressSanitizer a child reporting to the gone frame would abort.
  delete child;
  // The outer frame never listed the child, and deleting it must not leave an entry there.
  EXPECT_TRUE(ChildWindows().empty());
}

TEST_F(FrameScopeTest, AClosedChildLeavesTheListOfItsFrame) {
  TestChild* first = AddChild(5, "first");
  TestChild* second = AddChild(7, "second");
  EXPECT_EQ(ChildWindows(), (std::vector<toolkit::MdiChild*>{first, second}));
  ASSERT_TRUE(CloseChild(second));
  // The list is read after the event loop has run, so a removal that waits for the child's
  // deletion is included.
  Pump(0);
  EXPECT_EQ(ChildWindows(), std::vector<toolkit::MdiChild*>{first});
}

}  // namespace
