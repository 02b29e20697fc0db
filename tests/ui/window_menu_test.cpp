/*
 * Checks the window list at the end of the Window menu, and the About box in its two forms. Test
 * children of various kinds are added, the newest being the front-most, and the menu is then read
 * as texts with their shortcut digits. ListItems refreshes the menu before reading it, while
 * ListItem searches it as it stands, so a test reads the list before it triggers an item.
 */
#include "ui/window_menu.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "app/frame.h"
#include "tests/app/frame_fixture.h"
#include "ui/about_box.h"
#include "ui/register_windows.h"

namespace {

class WindowMenuTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    RegisterUiWindows();
  }
  void TearDown() override {
    // Done before the frame goes down: the splash has no parent that would delete it, and closing
    // hands the focus to the main window. With no box on the screen this does nothing.
    CloseAboutBox();
    FrameTest::TearDown();
  }
  // The menu is found by a command it contains.
  QMenu* WindowMenu() { return CommandMenu(Command::Cascade); }
  // The texts after the list anchor.
  QStringList ListItems() {
    UpdateCommandStates(true);
    QList<QAction*> actions = WindowMenu()->actions();
    // The last separator wins, as the window list follows it. Without a separator the anchor stays
    // -1 and the whole menu is returned.
    int anchor = -1;
    for (int i = 0; i < actions.size(); ++i)
      if (actions[i]->isSeparator()) anchor = i;
    QStringList texts;
    for (int i = anchor + 1; i < actions.size(); ++i) texts << actions[i]->text();
    return texts;
  }
  // The text includes the shortcut, as in "&2 In". Null when no item matches.
  QAction* ListItem(const QString& text) {
    for (QAction* action : WindowMenu()->actions())
      if (action->text() == text) return action;
    return nullptr;
  }
};

TEST_F(WindowMenuTest, TwelveWindowsListTheNineFrontMostThenMore) {
  // W12 is added last and so heads the list. Nine windows get the digits 1 to 9, down to W4, and
  // the tenth item leads to the remaining three.
  for (int i = 1; i <= 12; ++i) AddChild(i % 2 ? 1 : 3, QString("W%1").arg(i));
  EXPECT_EQ(ListItems(), QStringList({"&1 W12", "&2 W11", "&3 W10", "&4 W9", "&5 W8", "&6 W7", "&7 W6", "&8 W5",
                                      "&9 W4", "&0 More Windows..."}));
  // The dialog lists all twelve, front first; OK brings the current one up.
  QStringList listed;
  // Set before the item is triggered, because trigger does not return until the modal dialog is
  // closed. The timer fires inside the dialog's own event loop.
  QTimer::singleShot(50, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select Window");
    auto* list = dialog->findChild<QListWidget*>("WindowList");
    for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
    // Rows count from 0, so row 11 is the twelfth window, W1, the one furthest back.
    list->setCurrentRow(11);
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == "OK") button->click();
  });
  ListItem("&0 More Windows...")->trigger();
  ASSERT_EQ(listed.size(), 12);
  EXPECT_EQ(listed.front(), "W12");
  EXPECT_EQ(listed.back(), "W1");
  EXPECT_EQ(ActiveChild()->windowTitle(), "W1");
  EXPECT_EQ(ListItems().front(), "&1 W1");
}

// A window of kind 8 gets no line of its own, but with nine others in front of it "More Windows"
// must still appear, as it is the way to reach it from here.
TEST_F(WindowMenuTest, UtilityWindowBehindNineStillGivesMore) {
  AddChild(8, "Nicknames");
  for (int i = 1; i <= 9; ++i) AddChild(2, QString("M%1").arg(i));
  QStringList items = ListItems();
  ASSERT_EQ(items.size(), 10);
  EXPECT_EQ(items[8], "&9 M1");
  EXPECT_EQ(items[9], "&0 More Windows...");
  // Without anything behind the nine: no "More".
  for (toolkit::MdiChild* child : ChildWindows())
    if (child->Kind() == 8) {
      CloseChild(child);
      Pump(0);
    }
  EXPECT_EQ(ListItems().size(), 9);
}

// Kinds 6, 7 and 9 are left out and take no number, so Find and In are numbered without a gap.
// With fewer than nine listed, the hidden ones do not bring up "More Windows" either.
TEST_F(WindowMenuTest, UtilityWindowsAreNeverListed) {
  AddChild(6, "Mailboxes");
  AddChild(1, "In");
  AddChild(7, "Signature");
  AddChild(9, "Ph");
  AddChild(5, "Find");
  EXPECT_EQ(ListItems(), QStringList({"&1 Find", "&2 In"}));
}

// A minimised window keeps its line in the list. Choosing it must restore it as well as activate
// it.
TEST_F(WindowMenuTest, ChoosingAMinimisedWindowRestoresIt) {
  TestChild* first = AddChild(1, "In");
  AddChild(3, "Hello");
  auto* sub = qobject_cast<QMdiSubWindow*>(first->parentWidget());
  sub->showMinimized();
  Pump(0);
  QStringList items = ListItems();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[1], "&2 In");
  ListItem("&2 In")->trigger();
  EXPECT_FALSE(sub->isMinimized());
  EXPECT_EQ(ActiveChild(), first);
  EXPECT_EQ(ListItems().front(), "&1 In");
}

// B is in front because it was added last; sending it back leaves A active and swaps the numbers.
TEST_F(WindowMenuTest, SendToBackRenumbersTheList) {
  AddChild(1, "A");
  AddChild(3, "B");
  EXPECT_EQ(ListItems(), QStringList({"&1 B", "&2 A"}));
  UpdateCommandStates(false);
  EXPECT_TRUE(ChooseCommand(Command::SendToBack));
  EXPECT_EQ(ListItems(), QStringList({"&1 A", "&2 B"}));
}

TEST_F(WindowMenuTest, AboutBoxFromTheMenuAndAsSplash) {
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  Frame().hooks.showSplash();
  QDialog* splash = CurrentAboutBox();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(splash->size(), QSize(52 * cw, 16 * ch));
  EXPECT_TRUE(splash->findChildren<QPushButton*>().isEmpty());
  QStringList texts;
  for (QLabel* label : splash->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  EXPECT_TRUE(texts.contains("Version 1.4"));
  // The first alert closes it.
  Frame().hooks.closeAboutBox();
  Pump(0);
  EXPECT_EQ(CurrentAboutBox(), nullptr);

  EXPECT_TRUE(ChooseCommand(Command::About));
  QDialog* box = CurrentAboutBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "About PC Vantor");
  QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  // The position is in tenths of a cell: column 21.5, row 14.5.
  EXPECT_EQ(buttons[0]->geometry().topLeft(), QPoint(215 * cw / 10, 145 * ch / 10));
  buttons[0]->click();
  // The OK button closes the box directly, so the pointer is cleared by the deletion of the
  // dialog, which waits for the event loop.
  Pump(0);
  EXPECT_EQ(CurrentAboutBox(), nullptr);
}

}  // namespace
