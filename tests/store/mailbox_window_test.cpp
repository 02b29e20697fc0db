/*
 * Drives mailbox windows inside a real main window, with key presses, mouse drags, header clicks
 * and menu commands, and checks what reaches the Toc, the files and the other windows. The Toc is
 * the shared state: its summaries hold the selection and the order, the window shows them, and the
 * enabled commands follow from both. The fixture sets up the system mailboxes, and Work() makes a
 * mailbox whose statuses and priorities follow from the message number, so a test can tell which
 * message is in which row. Questions are answered from a list set beforehand, and Pump lets
 * pending events run before layout or closed windows are looked at. The later tests deal with
 * column widths, sorting by header and the conversation view.
 */
#include "store/mailbox_window.h"

#include <QHeaderView>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/mailbox_list.h"
#include "store/mailbox_menus.h"
#include "store/mailbox_ops.h"
#include "store/register_windows.h"
#include "store/store_hooks.h"
#include "tests/app/frame_fixture.h"

namespace {

class MailboxWindowTest : public FrameTest {
 protected:
  // The description file is rebuilt before the system mailboxes are added, since their entries go
  // into it.
  void SetUp() override {
    FrameTest::SetUp();
    RebuildDescription(dir_);
    for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(dir_, name, kEntrySystem);
    RegisterStoreWindows();
  }
  // The frame is torn down first, while the Tocs its windows point to still exist. The hooks and
  // runners are emptied so that no lambda of this test is left for the next one.
  void TearDown() override {
    FrameTest::TearDown();
    DestroyAllTocs();
    StoreHooks() = StoreHookTable{};
    SetNewMailboxDialogRunner({});
    SetMailboxTreeChangedHandler({});
  }
  // "Work" with n messages; status i % 10, priority i % 5 + 1, subject "s<i>".
  Toc* Work(int n) {
    // The mailbox file is written without a TOC, so FindMailbox has to build the Toc from the
    // messages. Status 0 is unread, which makes message 0, 10, 20 and so on the unread ones.
    std::string text;
    for (int i = 0; i < n; ++i)
      text += "From ???@??? Tue Mar 15 10:05:02 1994\r\nFrom: person" + std::to_string(i) +
              "@example.org\r\nSubject: s" + std::to_string(i) + "\r\n\r\nbody\r\n";
    WriteFile("WORK.MBX", text);
    AddEntry(dir_, "Work", kEntryMailbox, true, "WORK.MBX");
    Toc* toc = FindMailbox(dir_, "Work", false);
    for (int i = 0; i < n; ++i) {
      toc->summaries[static_cast<size_t>(i)]->status = static_cast<short>(i % 10);
      toc->summaries[static_cast<size_t>(i)]->priority = static_cast<short>(i % 5 + 1);
    }
    return toc;
  }
  // Replaces the selection with the rows first to last, both included. It goes through the
  // selection model, as a click would, but does not move the current row.
  static void Select(MailboxWindow* window, int first, int last) {
    QAbstractItemModel* model = window->List()->model();
    window->List()->selectionModel()->select(QItemSelection(model->index(first, 0), model->index(last, 0)),
                                             QItemSelectionModel::ClearAndSelect);
  }
  // sendEvent delivers the key at once, so its effect can be checked in the next line without
  // Pump.
  static void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
  }
};

TEST_F(MailboxWindowTest, OpensAtTheEndWithKindAndSizeLine) {
  Toc* toc = Work(300);
  // Marks everything read, as an unread message would become the current row instead of the last.
  for (Summary* summary : toc->summaries) summary->status = kStatusRead;
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Pump(0);
  EXPECT_EQ(window->List()->model()->rowCount(), 300);
  // Without unread messages the last one is the current row, selected so
  // that it shows.
  EXPECT_EQ(window->Kind(), 2);
  EXPECT_EQ(ActiveWindowKind(), 2);
  EXPECT_EQ(window->List()->currentIndex().row(), 299);
  EXPECT_TRUE(toc->summaries[299]->selected);
  EXPECT_EQ(SelectedCount(toc), 1);
  EXPECT_EQ(window->windowTitle(), "Work");
  // Messages, kilobytes used and kilobytes wasted; the used space is divided by 1024 and rounded
  // down.
  EXPECT_EQ(window->SizeButton()->text().toStdString(),
            "300/" + std::to_string(toc->usedSpace / 1024) + "K/0K");
  // With no wasted space there is nothing to compact, so the button is grey.
  EXPECT_FALSE(window->SizeButton()->isEnabled());
  EXPECT_TRUE(toc->windowFlag);
  EXPECT_EQ(OpenMailboxWindow(toc, 0), window);  // a second open brings it to the front
  EXPECT_EQ(ChildWindows().size(), 1u);
  // The last rows are on the screen.
  QRect last = window->List()->visualRect(window->List()->model()->index(299, 0));
  EXPECT_TRUE(window->List()->viewport()->rect().intersects(last));
}

// A new window shows at least 20 rows, and the keyboard works at once: the
// first unread message is the current row.
TEST_F(MailboxWindowTest, NewWindowShowsTwentyRowsFromTheFirstUnread) {
  // Makes the frame high enough for twenty rows before the window is opened.
  window_->resize(1000, 750);
  Pump(0);
  Toc* toc = Work(60);
  for (Summary* summary : toc->summaries) summary->status = kStatusRead;
  toc->summaries[30]->status = kStatusUnread;
  toc->summaries[45]->status = kStatusUnread;
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Pump(0);
  int line = QFontMetrics(window->List()->font()).height();
  // The height of a text line stands for the height of a row here.
  EXPECT_GE(window->List()->viewport()->height() / line, 20);
  // Of the unread messages 30 and 45 the earlier one is taken.
  EXPECT_EQ(window->List()->currentIndex().row(), 30);
  EXPECT_EQ(SelectedCount(toc), 1);
  EXPECT_TRUE(toc->summaries[30]->selected);
  QRect current = window->List()->visualRect(window->List()->model()->index(30, 0));
  // The row must be visible as a whole, not merely touch the visible part.
  EXPECT_TRUE(window->List()->viewport()->rect().contains(current));
  EXPECT_EQ(QApplication::focusWidget(), window->List());
  // No click comes first: the key works because opening the window has given the list the focus.
  Key(window->List(), Qt::Key_Down);
  EXPECT_EQ(window->List()->currentIndex().row(), 31);
  EXPECT_TRUE(toc->summaries[31]->selected);
  EXPECT_FALSE(toc->summaries[30]->selected);
}

// A selection made in the list must reach the summaries' flags, and one made on the Toc must reach
// the window. Kind is 2 while something is selected and 1 when nothing is, and commands such as
// Open follow it.
TEST_F(MailboxWindowTest, SelectionDrivesKindAndFlags) {
  Toc* toc = Work(300);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Select(window, 10, 12);
  EXPECT_EQ(window->Kind(), 2);
  EXPECT_EQ(SelectedCount(toc), 3);
  EXPECT_TRUE(toc->summaries[11]->selected);
  EXPECT_TRUE(IsCommandEnabled(Command::Open));
  EXPECT_TRUE(IsCommandEnabled(Command::Transfer));
  SetAllSelected(toc, true, true);
  EXPECT_EQ(SelectedCount(toc), 300);
  SetAllSelected(toc, true, false);
  EXPECT_EQ(window->Kind(), 1);
  EXPECT_FALSE(IsCommandEnabled(Command::Open));
}

// Row 20 is unread and row 21 is not, so one unread message in the selection is enough for the
// question.
TEST_F(MailboxWindowTest, DeleteKeyAsksForUnreadAndMovesToTrash) {
  Toc* toc = Work(300);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Select(window, 20, 21);  // statuses 0 and 1
  // Answer 1 leaves the messages alone, answer 2 below deletes them.
  ui().answers = {1};
  Key(window->List(), Qt::Key_Delete);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(toc->summaries.size(), 300u);
  ui().answers = {2};
  Key(window->List(), Qt::Key_Backspace);
  EXPECT_EQ(toc->summaries.size(), 298u);
  EXPECT_EQ(window->List()->model()->rowCount(), 298);
  // s20 and s21 are gone, so s22 has moved up into row 20.
  EXPECT_STREQ(toc->summaries[20]->Subject(), "s22");
  EXPECT_TRUE(toc->summaries[20]->selected);  // the message after the deleted ones
  EXPECT_EQ(window->List()->selectionModel()->selectedRows().size(), 1);
  // The deleted messages still take up space in the mailbox file, which makes the button live.
  EXPECT_TRUE(window->SizeButton()->isEnabled());
  Toc* trash = FindMailbox(dir_, "Trash", false);
  EXPECT_EQ(trash->summaries.size(), 2u);
  Select(window, 1, 1);  // status 1: no question
  ui().alerts.clear();
  Key(window->List(), Qt::Key_Delete);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(toc->summaries.size(), 297u);
}

// The selected messages are opened from the bottom up, and the first argument of the hook counts
// the windows from 0: s2 comes with 0, s1 with 1.
TEST_F(MailboxWindowTest, EnterOpensSelectedFromLastToFirst) {
  Toc* toc = Work(5);
  std::vector<std::pair<int, std::string>> opened;
  StoreHooks().openMessage = [&](int cascade, Summary* s) { opened.emplace_back(cascade, s->Subject()); };
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Select(window, 1, 2);
  Key(window->List(), Qt::Key_Return);
  EXPECT_EQ(opened, (std::vector<std::pair<int, std::string>>{{0, "s2"}, {1, "s1"}}));
  opened.clear();
  // The menu command opens the same two messages as the Enter key.
  EXPECT_TRUE(ChooseCommand(Command::Open));
  EXPECT_EQ(opened.size(), 2u);
}

// Subjects are compared as text, so s10 comes before s2. Of the thirty, s3 lands in row 23, behind
// s0, s1, s10 to s19, s2 and s20 to s29, and the selection has to move there with it.
TEST_F(MailboxWindowTest, SortKeepsSelectionAndWritesOrder) {
  Toc* toc = Work(30);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Select(window, 3, 3);  // "s3"
  EXPECT_TRUE(ChooseCommand(Command::SortBySubject));
  EXPECT_EQ(toc->sortOrder, 5);
  EXPECT_STREQ(toc->summaries[0]->Subject(), "s0");
  EXPECT_STREQ(toc->summaries[1]->Subject(), "s1");
  EXPECT_STREQ(toc->summaries[2]->Subject(), "s10");
  auto rows = window->List()->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_STREQ(toc->summaries[static_cast<size_t>(rows[0].row())]->Subject(), "s3");
}

// Without the superclose switch a closed mailbox stays loaded until the idle pass writes it; with
// the switch it is unloaded at once. In both cases the window's place must be kept in the Toc.
TEST_F(MailboxWindowTest, ClosingKeepsOrUnloadsTheToc) {
  Toc* toc = Work(10);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  window->TrackChildPosition(QRect(10, 20, 300, 200), true);
  EXPECT_TRUE(CloseChild(window));
  Pump(0);
  // The Toc is still loaded here, so its fields may be read after the window is gone.
  ASSERT_EQ(FindLoadedToc(PathOf("WORK.toc")), toc);
  EXPECT_FALSE(toc->windowFlag);
  EXPECT_EQ(toc->view, nullptr);
  EXPECT_EQ(toc->windowLeft, 10);
  // The right and bottom edges count as part of the window: 10 + 300 - 1 = 309, and 20 + 200 - 1 =
  // 219 for the bottom.
  EXPECT_EQ(toc->windowRight, 309);
  WriteChangedTocs();  // the idle pass writes it and unloads it
  EXPECT_EQ(FindLoadedToc(PathOf("WORK.toc")), nullptr);

  // The old pointer is dead after the unloading, so the Toc is read again from its file. That also
  // shows the edges were written.
  toc = FindMailbox(dir_, "Work", false);
  EXPECT_EQ(toc->windowBottom, 219);
  window = OpenMailboxWindow(toc, 0);
  auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
  // The four stored edges have to give back the same position and size, without losing a pixel.
  EXPECT_EQ(sub->geometry(), QRect(10, 20, 300, 200));
  SetSettingNumber(kSwitchMailboxSuperclose, 1);
  EXPECT_TRUE(CloseChild(window));
  Pump(0);
  EXPECT_EQ(FindLoadedToc(PathOf("WORK.toc")), nullptr);
  Toc* in = FindMailbox(dir_, "In", false);
  window = OpenMailboxWindow(in, 0);
  EXPECT_TRUE(CloseChild(window));  // superclose unloads In as well
  EXPECT_EQ(FindLoadedToc(PathOf("IN.toc")), nullptr);
}

// Ten messages of equal size, six of them deleted, make more than half of the file waste. That is
// over the limit of 50 percent set below, so closing the window compacts the file.
TEST_F(MailboxWindowTest, ClosingCompactsAWastefulMailbox) {
  Toc* toc = Work(10);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Select(window, 0, 5);
  SetSettingNumber(kSwitchEasyDelete, 1);  // EasyDelete: no question
  Key(window->List(), Qt::Key_Delete);
  ASSERT_GT(toc->wastedSpace, toc->totalSpace / 2);
  SetSettingNumber(kSettingCompactMailbox, 50);   // CompactMailbox%
  SetSettingNumber(kSettingCompactDisk, 100);  // CompactDisk%
  EXPECT_TRUE(CloseChild(window));
  Pump(0);
  // Superclose is off, so the Toc is still loaded after the closing and can be asked.
  EXPECT_EQ(toc->wastedSpace, 0);
  EXPECT_EQ(ReadFile("WORK.MBX").size(), static_cast<size_t>(toc->usedSpace));
}

// OpenTocs has the Toc of the window activated last at its front, so bringing a window up changes
// the order.
TEST_F(MailboxWindowTest, ActivationPutsTheTocFirstAndRenameRetitles) {
  Toc* work = Work(2);
  Toc* in = FindMailbox(dir_, "In", false);
  MailboxWindow* workWindow = OpenMailboxWindow(work, 0);
  OpenMailboxWindow(in, 0);
  EXPECT_EQ(OpenTocs.front(), in);
  BringToFront(workWindow);
  Pump(0);
  EXPECT_EQ(OpenTocs.front(), work);
  // RenameToc does not move files. It expects both to be at their new place already.
  ASSERT_EQ(rename(PathOf("WORK.MBX").c_str(), PathOf("JOBS.MBX").c_str()), 0);
  ASSERT_EQ(rename(PathOf("WORK.toc").c_str(), PathOf("JOBS.toc").c_str()), 0);
  RenameToc(work, "Jobs", PathOf("JOBS.toc"));
  // Only the new TOC path was given; the mailbox path is worked out from it.
  EXPECT_EQ(work->mailboxPath, PathOf("JOBS.MBX"));
  EXPECT_EQ(workWindow->windowTitle(), "Jobs");
  // The length 5 takes in the zero byte that ends the name. Without it the literal would stop at
  // "Jobs".
  EXPECT_EQ(ReadFile("JOBS.toc").substr(8, 5), std::string("Jobs\0", 5));
}

// Saving with true also closes the windows, so what opens afterwards comes from the record alone.
TEST_F(MailboxWindowTest, RecordedWindowsOpenAgain) {
  Toc* toc = Work(3);
  OpenMailboxWindow(toc, 0);
  ASSERT_EQ(SaveOpenWindows(true), 1);
  Pump(0);
  EXPECT_TRUE(ChildWindows().empty());
  EXPECT_EQ(RestoreOpenWindows(), 1);
  ASSERT_EQ(ChildWindows().size(), 1u);
  auto* window = dynamic_cast<MailboxWindow*>(ChildWindows()[0]);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(window->toc()->name, "Work");
}

// Rows 0 to 2 are read and 3 to 5 unread, so the run of new mail at the end starts at row 3.
TEST_F(MailboxWindowTest, NewMailSelectsTheFirstOfTheUnreadRun) {
  Toc* in = FindMailbox(dir_, "In", false);
  for (int i = 0; i < 6; ++i) AppendMessage(in, "Subject: m" + std::to_string(i) + "\r\n\r\n", 100);
  for (int i = 0; i < 3; ++i) in->summaries[static_cast<size_t>(i)]->status = kStatusRead;
  MailboxWindow* window = OpenMailboxWindow(in, 0);
  ShowNewMail(in);
  EXPECT_EQ(SelectedCount(in), 1);
  EXPECT_TRUE(in->summaries[3]->selected);
  EXPECT_EQ(window->Kind(), 2);
  // The current row is the last message while the selected one is row 3: the two are set apart
  // here.
  EXPECT_EQ(window->List()->currentIndex().row(), 5);
}

// The queue commands need a selection in which each message can still be queued. Queued and
// sendable together allow them; taking in the sent message in row 2 turns Queue off.
TEST_F(MailboxWindowTest, OutSelectionDecidesQueueCommands) {
  Toc* out = FindMailbox(dir_, "Out", false);
  for (int status : {kStatusQueued, kStatusSendable, kStatusSent}) {
    Summary* s = AppendMessage(out, "To: a@b\r\n\r\n", 100);
    s->status = static_cast<short>(status);
  }
  MailboxWindow* window = OpenMailboxWindow(out, 0);
  Select(window, 0, 1);
  EXPECT_TRUE(IsCommandEnabled(Command::Queue));
  EXPECT_TRUE(IsCommandEnabled(Command::ChangeQueueing));
  // Reply stays off in Out even with messages selected.
  EXPECT_FALSE(IsCommandEnabled(Command::Reply));
  Select(window, 0, 2);
  EXPECT_FALSE(IsCommandEnabled(Command::Queue));
}

TEST_F(MailboxWindowTest, EmptyMailboxSizeLine) {
  MailboxWindow* window = OpenMailboxWindow(FindMailbox(dir_, "Trash", false), 0);
  EXPECT_EQ(window->SizeButton()->text(), "0/0K/0K");
  EXPECT_FALSE(window->SizeButton()->isEnabled());
}

// Qt reads a single ampersand in a menu text as the mark of a shortcut letter, so names have it
// doubled there. The window title has no such rule and shows the name as it is.
TEST_F(MailboxWindowTest, MenusMirrorTheTree) {
  WriteFile("descmap.pcv", ReadFile("descmap.pcv") + "Tom & Jerry,TOM.MBX,M\r\nWork,WORK.FOL,F\r\n");
  WriteFile("TOM.MBX", "");
  QMenu mailbox, transfer;
  BuildMailboxMenus(&mailbox, &transfer, dir_, 0);
  // Two entries only: the system mailboxes in the same description file are not listed here.
  ASSERT_EQ(mailbox.actions().size(), 2);
  EXPECT_EQ(mailbox.actions()[0]->text(), "Tom && Jerry");
  EXPECT_EQ(transfer.actions()[0]->text(), "-> Tom && Jerry");
  QMenu* folder = mailbox.actions()[1]->menu();
  ASSERT_NE(folder, nullptr);
  // A folder's menu starts with the command for a new mailbox, so its own entries begin at index
  // 1.
  EXPECT_EQ(folder->actions()[0]->text(), "&New...");
  EXPECT_EQ(transfer.actions()[1]->menu()->title(), "-> Work");
  mailbox.actions()[0]->trigger();
  ASSERT_EQ(ChildWindows().size(), 1u);
  EXPECT_EQ(ChildWindows()[0]->windowTitle(), "Tom & Jerry");
}

// Follows the counts through three transfers. Work goes from 4 to 3 to 2 messages and then stays,
// because the last transfer is a copy; the Trash goes from 0 to 1 to 2.
TEST_F(MailboxWindowTest, TransferMenuMovesTheSelection) {
  Toc* toc = Work(4);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Select(window, 1, 1);
  EXPECT_TRUE(ChooseCommand(Command::TransferIn));
  EXPECT_EQ(toc->summaries.size(), 3u);
  EXPECT_EQ(FindMailbox(dir_, "In", false)->summaries.size(), 1u);
  // s1 has gone to In, so row 1 now holds s2.
  Select(window, 1, 1);  // status 2: no question
  EXPECT_TRUE(ChooseCommand(Command::TransferTrash));
  EXPECT_TRUE(ui().alerts.empty());
  Toc* trash = FindMailbox(dir_, "Trash", false);
  ASSERT_EQ(trash->summaries.size(), 1u);
  MailboxWindow* trashWindow = OpenMailboxWindow(trash, 0);
  Select(trashWindow, 0, 0);
  ChooseCommand(Command::TransferTrash);  // "-> Trash" from the Trash: nothing, with or without Shift
  ui().shiftDown = true;
  ChooseCommand(Command::TransferTrash);
  ui().shiftDown = false;
  EXPECT_EQ(trash->summaries.size(), 1u);
  Select(window, 0, 0);  // Shift copies into the Trash without asking, though unread
  // Commands act on the active window, and that was the Trash window until here.
  BringToFront(window);
  ui().shiftDown = true;
  EXPECT_TRUE(ChooseCommand(Command::TransferTrash));
  ui().shiftDown = false;
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(trash->summaries.size(), 2u);
  EXPECT_EQ(toc->summaries.size(), 2u);
}

// The rows 1 and 2 have statuses 1 and 2, so moving them to the Trash asks nothing. The space they
// leave in Work is the waste that compacting then removes.
TEST_F(MailboxWindowTest, SpecialMenuEmptiesTheTrashAndCompacts) {
  Toc* toc = Work(4);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Select(window, 1, 2);
  ChooseCommand(Command::TransferTrash);
  EXPECT_TRUE(window->SizeButton()->isEnabled());
  EXPECT_TRUE(ChooseCommand(Command::CompactMailboxes));
  EXPECT_EQ(toc->wastedSpace, 0);
  EXPECT_FALSE(window->SizeButton()->isEnabled());
  EXPECT_EQ(ReadFile("WORK.MBX").size(), static_cast<size_t>(toc->usedSpace));
  Toc* trash = FindMailbox(dir_, "Trash", false);
  ASSERT_EQ(trash->summaries.size(), 2u);
  EXPECT_TRUE(ChooseCommand(Command::EmptyTrash));
  EXPECT_TRUE(trash->summaries.empty());
  // Emptying the Trash also cuts its file to nothing; no wasted bytes are left behind.
  EXPECT_EQ(ReadFile("TRASH.MBX"), "");
}

TEST_F(MailboxWindowTest, NewMailboxDialogRules) {
  NewMailboxDialog dialog(1, dir_);
  dialog.NameField()->setText("  ");
  // A blank name fails without an alert, which is why only one alert is counted after the second
  // try.
  EXPECT_FALSE(dialog.TryCreate());
  dialog.NameField()->setText("In");
  EXPECT_FALSE(dialog.TryCreate());
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "The mailbox/folder 'In' already exists.");
  dialog.NameField()->setText("Friends, Family & Co");
  ASSERT_TRUE(dialog.TryCreate());
  // A comma or an ampersand becomes a blank: ", " gives two blanks and " & " three. The file name
  // is the first eight letters with the blanks left out, FriendsF.
  EXPECT_EQ(LookupFileName(dir_, "Friends  Family   Co"), "FriendsF.MBX");
  // The menus are marked for rebuilding, unless startup is not complete yet.
  EXPECT_TRUE(Frame().flags.mailboxMenusDirty || !Frame().flags.startupComplete);
  EXPECT_NE(FindLoadedToc(PathOf("FriendsF.toc")), nullptr);

  // A folder made from the Transfer menu: the dialog comes again inside it.
  std::vector<std::string> names = {"Projects", "Plans"};
  int runs = 0;
  // The runner stands in for showing the dialog and is called once for each dialog. The first run
  // makes the folder Projects, the second the mailbox Plans in it.
  SetNewMailboxDialogRunner([&](NewMailboxDialog& d) {
    EXPECT_EQ(d.DontTransferBox() != nullptr, true);
    d.NameField()->setText(QString::fromStdString(names[static_cast<size_t>(runs)]));
    d.FolderBox()->setChecked(runs == 0);
    // A folder cannot take messages, so the choice not to transfer is greyed once the folder box
    // is ticked.
    if (runs == 0) EXPECT_FALSE(d.DontTransferBox()->isEnabled());
    if (runs == 1) d.DontTransferBox()->setChecked(true);
    ++runs;
    // Accepted after making a folder is what makes NewMailbox ask again, now inside that folder.
    return d.TryCreate() ? QDialog::Accepted : QDialog::Rejected;
  });
  // Mode 2 is the call from the Transfer menu; the dialog then has the box for not transferring.
  NewMailbox(2, dir_);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(LookupFileName(dir_, "Projects"), "Projects.FOL");
  EXPECT_EQ(LookupFileName(dir_ + "Projects.FOL/", "Plans"), "Plans.MBX");
}

// The dialog names where the mailbox goes by the names the user knows: the
// top level, or the folder's own name (never the data directory's).
TEST_F(MailboxWindowTest, NewMailboxDialogSaysWhereTheMailboxGoes) {
  ASSERT_EQ(mkdir(PathOf("PROJECTS.FOL").c_str(), 0755), 0);
  AddEntry(dir_, "Projects", kEntryFolder, true, "PROJECTS.FOL");
  struct Case {
    std::string folder;
    QString text;
  } const cases[] = {{dir_, "Creating a mailbox at the top level"},
                     {PathOf("PROJECTS.FOL/"), "Creating a mailbox in folder \"Projects\""}};
  for (const Case& c : cases) {
    NewMailboxDialog dialog(1, c.folder);
    bool found = false;
    // Looks through all labels of the dialog for the text, so it does not depend on where the
    // label stands.
    for (QLabel* label : dialog.findChildren<QLabel*>()) found = found || label->text() == c.text;
    EXPECT_TRUE(found) << c.text.toStdString();
  }
}

// Every tool bar button says what it does; the size button what its three
// numbers are, greyed or not.
TEST_F(MailboxWindowTest, ToolBarButtonsHaveTips) {
  MailboxWindow* window = OpenMailboxWindow(Work(3), 0);
  Pump(0);
  // A set drops equal texts, so a size of six means that the six tips differ.
  std::set<QString> tips;
  for (int i = 0; i < 6; ++i) tips.insert(window->ToolButton(i)->toolTip());
  EXPECT_EQ(tips.size(), 6u);
  EXPECT_EQ(tips.count(QString()), 0u);
  EXPECT_FALSE(window->SizeButton()->isEnabled());
  EXPECT_TRUE(window->SizeButton()->toolTip().startsWith("Messages / kilobytes used / kilobytes wasted"));
}

// A data directory made elsewhere: mailbox files and a folder, no description
// files, no TOCs.
TEST_F(MailboxWindowTest, ForeignDataDirectoryOpens) {
  std::string message = "From ???@??? Tue Mar 15 10:05:02 1994\r\nFrom: a@b\r\nSubject: hello\r\n\r\nbody\r\n";
  // Two equal messages must stay two rows; nothing is merged because the text is the same.
  WriteFile("NOTES.MBX", message + message);
  ASSERT_EQ(mkdir(PathOf("OLD.FOL").c_str(), 0755), 0);
  WriteFile("OLD.FOL/ARCHIVE.MBX", message);
  unlink(PathOf("descmap.pcv").c_str());
  // With startup not yet complete, building the menus also has to make up the description files
  // for the data directory and for OLD.FOL.
  Frame().flags.startupComplete = false;
  QMenu mailbox, transfer;
  Frame().hooks.buildMailboxMenus(&mailbox, &transfer);
  Frame().flags.startupComplete = true;
  // The names come from the file names, and the lookup takes them in either letter case.
  EXPECT_EQ(LookupFileName(dir_, "In"), "IN.MBX");
  EXPECT_EQ(LookupFileName(dir_, "Notes"), "NOTES.MBX");
  EXPECT_EQ(LookupFileName(PathOf("OLD.FOL/"), "Archive"), "ARCHIVE.MBX");
  ASSERT_EQ(mailbox.actions().size(), 2);
  // Index 0 is "New...", so 1 is the first mailbox of the folder.
  mailbox.actions()[1]->menu()->actions()[1]->trigger();  // OLD > ARCHIVE
  ASSERT_EQ(ChildWindows().size(), 1u);
  auto* window = dynamic_cast<MailboxWindow*>(ChildWindows()[0]);
  EXPECT_EQ(window->List()->model()->rowCount(), 1);
  mailbox.actions()[0]->trigger();  // NOTES
  ASSERT_EQ(ChildWindows().size(), 2u);
  window = dynamic_cast<MailboxWindow*>(ChildWindows()[1]);
  EXPECT_EQ(window->List()->model()->rowCount(), 2);
  EXPECT_TRUE(ui().alerts.empty());

  // A damaged TOC: the question, the rebuild, the window lists the messages.
  EXPECT_TRUE(CloseChild(window));
  Pump(0);
  // Writes and unloads the Toc. If it stayed loaded, opening the mailbox would use the copy in
  // memory and never see the damaged file.
  WriteChangedTocs();
  WriteFile("NOTES.toc", ReadFile("NOTES.toc").substr(0, 200));
  // Two alerts come up one after the other, and the answers are used in this order.
  ui().answers = {2, 1};
  mailbox.actions()[0]->trigger();
  ASSERT_EQ(ui().alerts.size(), 2u);
  window = dynamic_cast<MailboxWindow*>(ChildWindows().back());
  EXPECT_EQ(window->List()->model()->rowCount(), 2);
}

// Priority 3 has no picture. Two points of the picture for priority 1 must be red, one of priority
// 4 dark blue, and the places outside the drawing must be transparent so that the row's own colour
// shows through.
TEST_F(MailboxWindowTest, PriorityPictures) {
  EXPECT_TRUE(PriorityImage(3).isNull());
  QImage highest = PriorityImage(1);
  ASSERT_EQ(highest.size(), QSize(9, 14));
  EXPECT_EQ(highest.pixelColor(4, 1), QColor(255, 0, 0));
  EXPECT_EQ(highest.pixelColor(1, 8), QColor(255, 0, 0));
  EXPECT_EQ(highest.pixelColor(0, 0).alpha(), 0);
  QImage low = PriorityImage(4);
  EXPECT_EQ(low.pixelColor(4, 10), QColor(0, 0, 128));
  EXPECT_EQ(low.pixelColor(4, 3).alpha(), 0);
}

// Each position is the right border of a column: the border before it, plus the text width, plus 7
// pixels. The second column defaults to 16 average characters. The last position is -1 because the
// final column has no right border.
TEST_F(MailboxWindowTest, ColumnLayout) {
  Toc toc;
  QFont font;
  ColumnLayout layout = LayoutColumns(&toc, font);
  EXPECT_EQ(layout.positions[0], layout.glyphMax + 19);
  EXPECT_EQ(layout.positions[1], layout.positions[0] + 16 * layout.averageCharWidth + 7);
  EXPECT_EQ(layout.positions[3],
            layout.positions[2] + std::max(2 * layout.averageCharWidth, QFontMetrics(font).horizontalAdvance("99999")) + 7);
  EXPECT_EQ(layout.positions[4], -1);
  toc.columnWidths[2] = 0;
  layout = LayoutColumns(&toc, font);
  // A width of 0 hides the text but leaves 4 pixels, so that the column's border can still be told
  // from the one before.
  EXPECT_EQ(layout.positions[2], layout.positions[1] + 4);
  // A width the Toc gives in characters is kept; a chosen one goes first.
  toc.columnWidths[1] = 10;
  // A width of -1 puts the column back to its default.
  toc.columnWidths[2] = -1;
  layout = LayoutColumns(&toc, font);
  EXPECT_EQ(ColumnTextWidth(layout, 1), 10 * layout.averageCharWidth);
  // A 0 in the chosen widths means that none was chosen for that column. The 123 pixels win over
  // the 10 characters in the Toc.
  layout = LayoutColumns(&toc, font, ChosenWidths{0, 123, 0, 0});
  EXPECT_EQ(ColumnTextWidth(layout, 1), 123);
}

// The date column holds a date text with a four-digit year and a zone in
// every font, whatever its average character width says.
TEST_F(MailboxWindowTest, DateColumnFitsFourDigitYears) {
  Toc toc;
  const char* dates[] = {"12:58 PM 12/28/2026 -0800", "11:13 AM 12/16/2026 +0100", "08:00 AM 2/3/1999"};
  QFont large;
  large.setPointSize(20);
  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  QFont bold;
  bold.setBold(true);
  // Four fonts with different ratios of average width to digit width. The large and the bold one
  // would show a column measured in average characters as too narrow.
  for (const QFont& font : {QFont(), large, fixed, bold}) {
    ColumnLayout layout = LayoutColumns(&toc, font);
    QFontMetrics metrics(font);
    for (const char* date : dates)
      EXPECT_GE(ColumnTextWidth(layout, 2), metrics.horizontalAdvance(date)) << date << " " << font.toString().toStdString();
    EXPECT_GE(ColumnTextWidth(layout, 3), metrics.horizontalAdvance("12345"));
  }
}

// Dragging a column's border sizes it; the width is kept in the settings
// and every mailbox window takes it.
TEST_F(MailboxWindowTest, ColumnBordersDragAndTheWidthsAreKept) {
  MailboxWindow* work = OpenMailboxWindow(Work(5), 0);
  MailboxWindow* in = OpenMailboxWindow(FindMailbox(dir_, "In", false), 0);
  Pump(0);
  auto layoutOf = [](MailboxWindow* window) { return window->Columns(); };
  // Clears the selection made on opening, so that a row selected by the drag would show in the
  // count below.
  SetAllSelected(work->toc(), true, false);
  ColumnLayout before = layoutOf(work);
  QWidget* viewport = work->List()->viewport();
  // The right border of the date column, which is column 2.
  int border = before.positions[2];
  int row = work->List()->visualRect(work->List()->model()->index(1, 0)).center().y();
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(border + 1, row));  // near enough
  QTest::mouseMove(viewport, QPoint(border + 20, row));
  // The width follows from where the mouse ends, not from how far it went: pressed 1 pixel beside
  // the border and let go 40 beyond it, the column grows by 40 and not 39.
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(border + 40, row));
  int width = ColumnTextWidth(before, 2) + 40;
  EXPECT_EQ(ChosenColumnWidths()[2], width);
  // The setting holds the columns 1 to 3, and 0 means none chosen there.
  EXPECT_EQ(Text(kSettingMailboxColumnWidths), "0," + std::to_string(width) + ",0");
  EXPECT_EQ(ColumnTextWidth(layoutOf(in), 2), width);
  EXPECT_EQ(ColumnTextWidth(layoutOf(work), 2), width);
  // The size column behind it keeps its width and only moves along.
  EXPECT_EQ(layoutOf(in).positions[3] - layoutOf(in).positions[2], before.positions[3] - before.positions[2]);
  // The drag selected no row.
  EXPECT_EQ(SelectedCount(work->toc()), 0);
  // Narrower than two characters it does not go.
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(border + 40, row));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(0, row));
  // The mouse ends at the left edge, far past the column's start, yet the width stops at two
  // average characters.
  EXPECT_EQ(ChosenColumnWidths()[2], 2 * before.averageCharWidth);
}

// The list draws its columns itself, so the header has to be kept in step with them in both
// directions: its sections follow the layout, and dragging a section changes the layout, the
// settings and the Toc.
TEST_F(MailboxWindowTest, HeaderClicksSortAsTheEditMenuDoesAndDraggedWidthsStayInTheToc) {
  Toc* toc = Work(12);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Pump(0);
  QHeaderView* header = window->Header();
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->count(), 6);
  // The sections stand over the drawn columns.
  const ColumnLayout& layout = window->Columns();
  // Sections 0 and 1 are status and priority, so section n + 2 begins at border n.
  EXPECT_EQ(header->sectionPosition(2), layout.positions[0]);
  EXPECT_EQ(header->sectionPosition(3), layout.positions[1]);
  EXPECT_EQ(header->sectionPosition(5), layout.positions[3]);
  auto order = [&] {
    std::vector<std::string> subjects;
    for (Summary* s : toc->summaries) subjects.push_back(s->Subject());
    return subjects;
  };
  // Each header against the Edit menu's command on a copy of the same order.
  struct Case {
    int section;
    Command command;
    int key;
  };
  // Section 4, the size, is left out because it has no sort; section 5 therefore goes with key 5.
  const Case cases[] = {{0, Command::SortByStatus, 1}, {1, Command::SortByPriority, 2}, {2, Command::SortBySender, 3},
                        {3, Command::SortByDate, 4},   {5, Command::SortBySubject, 5}};
  for (const Case& c : cases) {
    // The order before the click is kept, since rows with equal keys could otherwise end up
    // differently for the header and the menu.
    std::vector<std::string> start = order();
    header->sectionClicked(c.section);
    EXPECT_EQ(toc->sortOrder, c.key) << c.section;
    EXPECT_EQ(header->sortIndicatorSection(), c.section);
    std::vector<std::string> byHeader = order();
    // Back to the same start order, then the menu.
    for (size_t i = 0; i < start.size(); ++i)
      for (size_t j = i; j < toc->summaries.size(); ++j)
        if (start[i] == toc->summaries[j]->Subject()) std::swap(toc->summaries[i], toc->summaries[j]);
    // The subjects s0 to s11 differ from each other, so the swaps above find exactly one message
    // for each place.
    ASSERT_EQ(order(), start);
    // The menu command sorts forwards again although the order is already set to this key. Only a
    // second click on the header reverses it.
    EXPECT_TRUE(ChooseCommand(c.command));
    EXPECT_EQ(order(), byHeader) << c.section;
    // Again: reversed, as Shift with the menu command.
    header->sectionClicked(c.section);
    // Reversed orders are the key plus 5: status 1 becomes 6, subject 5 becomes 10.
    EXPECT_EQ(toc->sortOrder, c.key + 5);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  }
  // Size has no sort: nothing changes.
  std::vector<std::string> before = order();
  header->sectionClicked(4);
  EXPECT_EQ(order(), before);
  EXPECT_EQ(toc->sortOrder, 10);
  // Qt moves the arrow to the clicked section by itself, so it must be put back to the subject.
  EXPECT_EQ(header->sortIndicatorSection(), 5);
  // Dragging the date border: the width every window uses, and this TOC's.
  const int textWidth = ColumnTextWidth(window->Columns(), 2);
  // Section 3 is column 2 of the layout, the date.
  header->resizeSection(3, header->sectionSize(3) + 30);
  EXPECT_EQ(ColumnTextWidth(window->Columns(), 2), textWidth + 30);
  EXPECT_EQ(ChosenColumnWidths()[2], textWidth + 30);
  const int character = window->Columns().averageCharWidth;
  // The Toc holds the width in characters, rounded to the nearest: with 8 pixels to a character,
  // 125 pixels give (125 + 4) / 8 = 16.
  EXPECT_EQ(toc->columnWidths[2], (textWidth + 30 + character / 2) / character);
  EXPECT_TRUE(toc->dirty);
}

// Each size uses a mailbox that has not been opened, since a Toc with a recorded place would open
// there instead of at the default size.
TEST_F(MailboxWindowTest, ANewWindowOnALargeScreenTakesTheFramesWidthAndMostOfItsHeight) {
  struct Case {
    QSize frame;
    bool fillsWidth;
    const char* mailbox;  // one never opened before
  };
  for (const Case& c : {Case{{1920, 1080}, true, "In"}, Case{{1024, 768}, false, "Trash"}}) {
    window_->resize(c.frame);
    Pump(0);
    Toc* toc = FindMailbox(dir_, c.mailbox, false);
    ASSERT_NE(toc, nullptr);
    MailboxWindow* window = OpenMailboxWindow(toc, 0);
    Pump(0);
    auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The room for child windows, which is smaller than the frame by its menus and bars.
    const QSize area = window_->MdiArea()->viewport()->size();
    if (c.fillsWidth) {
      EXPECT_EQ(sub->width(), area.width());
      EXPECT_GE(sub->height(), area.height() * 3 / 4);
    } else {
      EXPECT_LT(sub->width(), area.width());
    }
    EXPECT_LE(sub->height(), area.height());
    // Closed before the frame is resized for the next case, so only one window is open at a time.
    CloseChild(window);
    Pump(0);
  }
}

// The reply headers, not the subjects, link the messages: the third names the first, and the
// fourth names both. The view changes the order of the rows and hides those of a closed
// conversation, without removing them from the model.
TEST_F(MailboxWindowTest, SortByConversationThreadsTheListAndConversationsOpenAndClose) {
  auto message = [](int day, const std::string& subject, const std::string& headers) {
    return "From ???@??? Tue Mar " + std::to_string(day) + " 10:05:02 1994\r\nFrom: p@example.org\r\nSubject: " +
           subject + "\r\n" + headers + "\r\nbody\r\n";
  };
  WriteFile("WORK.MBX", message(10, "Plan", "Message-ID: <plan@x>\r\n") + message(11, "Other", "Message-ID: <o@x>\r\n") +
                            message(12, "Re: Plan", "Message-ID: <r1@x>\r\nIn-Reply-To: <plan@x>\r\n") +
                            message(13, "Re: Plan", "Message-ID: <r2@x>\r\nReferences: <plan@x> <r1@x>\r\n"));
  AddEntry(dir_, "Work", kEntryMailbox, true, "WORK.MBX");
  Toc* toc = FindMailbox(dir_, "Work", false);
  ASSERT_NE(toc, nullptr);
  MailboxWindow* window = OpenMailboxWindow(toc, 0);
  Pump(0);
  auto subjects = [&] {
    // Puts the subjects in row order into one text, with hidden rows in brackets, so one
    // comparison checks both order and visibility.
    std::string text;
    for (int row = 0; row < static_cast<int>(toc->summaries.size()); ++row)
      text += std::string(window->List()->isRowHidden(row) ? "(" : "") + toc->summaries[static_cast<size_t>(row)]->Subject() +
              (window->List()->isRowHidden(row) ? ") " : " ");
    return text;
  };
  EXPECT_TRUE(ChooseCommand(Command::SortByConversation));
  EXPECT_TRUE(window->ShowsConversations());
  // The replies of days 12 and 13 move up behind Plan, ahead of Other from day 11.
  EXPECT_EQ(subjects(), "Plan Re: Plan Re: Plan Other ");
  // The view is no sort of its own in the Toc: the order stays 0.
  EXPECT_EQ(toc->sortOrder, 0);
  // The first row's mark closes it; Right opens it again.
  EXPECT_TRUE(window->ToggleConversation(0));
  EXPECT_EQ(subjects(), "Plan (Re: Plan) (Re: Plan) Other ");
  EXPECT_FALSE(window->ToggleConversation(3));  // a conversation of one has no mark
  // Left and Right work on the conversation of the current row, so row 0 is made current first.
  window->List()->setCurrentIndex(window->List()->model()->index(0, 0));
  Key(window->List(), Qt::Key_Right);
  EXPECT_EQ(subjects(), "Plan Re: Plan Re: Plan Other ");
  Key(window->List(), Qt::Key_Left);
  EXPECT_EQ(subjects(), "Plan (Re: Plan) (Re: Plan) Other ");
  // New mail joins its conversation.
  AppendMessage(toc, "From: q@example.org\r\nSubject: Re: Plan\r\nMessage-ID: <r3@x>\r\nIn-Reply-To: <r2@x>\r\n\r\nmore\r\n",
                763800000);
  Pump(0);
  EXPECT_EQ(toc->summaries.size(), 5u);
  EXPECT_STREQ(toc->summaries[0]->Subject(), "Plan");
  // The reply joins the closed conversation as its fourth row, so it is hidden at once and Other
  // moves to row 4.
  EXPECT_TRUE(window->List()->isRowHidden(3));
  // Another sort ends the view and shows every row.
  EXPECT_TRUE(ChooseCommand(Command::SortBySubject));
  EXPECT_FALSE(window->ShowsConversations());
  for (int row = 0; row < 5; ++row) EXPECT_FALSE(window->List()->isRowHidden(row)) << row;
}

}  // namespace
