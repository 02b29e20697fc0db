/*
 * Drives the two-pane Mailboxes window over a real tree of mailbox files that is built afresh for
 * each test. A test opens the window by its command, picks items by their text, presses a pane's
 * button and compares what the lists show with the description files (descmap.pcv) and the files
 * on disk, which have to agree. Dialogs are replaced by runner functions and alerts take queued
 * answers; both must be in place before the click, which does not return until the whole action is
 * done. Work left to the event loop, such as rebuilding the menus, is seen only after a Pump.
 */
#include "ui/mailboxes_window.h"

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include "app/settings.h"
#include "app/text_format.h"
#include "net/imap_account.h"
#include "net/imap_folders.h"
#include "net/imap_journal.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/mailbox_menus.h"
#include "store/mailbox_window.h"
#include "store/register_windows.h"
#include "store/store_hooks.h"
#include "store/toc.h"
#include "tests/app/frame_fixture.h"
#include "ui/register_windows.h"
#include "tests/net/stored_imap_account.h"

namespace {

using Side = MailboxesWindow::Side;
constexpr Side kLeft = MailboxesWindow::kLeft;
constexpr Side kRight = MailboxesWindow::kRight;

std::string Message(const std::string& subject) {
  return "From ???@??? Tue Mar 15 10:05:02 1994\r\nFrom: a@example.org\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

// The root holds the mailboxes Alpha, Empty and Gamma and the folder Work,
// which holds the mailbox Projects and the folder Old with Archive.
class MailboxesWindowTest : public FrameTest {
 protected:
  // Builds the tree from the top down: a folder's directory and its empty description exist before
  // anything is entered in it. The window kinds are registered and the menus built once the tree
  // is complete, and startup is declared finished last.
  void SetUp() override {
    FrameTest::SetUp();
    RebuildDescription(dir_);
    for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(dir_, name, kEntrySystem);
    mkdir(PathOf("WORK.FOL").c_str(), 0755);
    mkdir(PathOf("WORK.FOL/OLD.FOL").c_str(), 0755);
    WriteFile("WORK.FOL/descmap.pcv", "");
    WriteFile("WORK.FOL/OLD.FOL/descmap.pcv", "");
    AddEntry(dir_, "Work", kEntryFolder, true, "WORK.FOL");
    // Alpha has two messages and Empty none; Remove words its question differently for the two.
    Mailbox("", "Alpha", "ALPHA.MBX", Message("a1") + Message("a2"));
    Mailbox("", "Empty", "EMPTY.MBX", "");
    Mailbox("", "Gamma", "GAMMA.MBX", Message("g1"));
    Mailbox("WORK.FOL/", "Projects", "PROJECTS.MBX", Message("p1"));
    AddEntry(dir_ + "WORK.FOL/", "Old", kEntryFolder, true, "OLD.FOL");
    Mailbox("WORK.FOL/OLD.FOL/", "Archive", "ARCHIVE.MBX", Message("o1"));
    RegisterStoreWindows();
    RegisterUiWindows();
    window_->RebuildMailboxMenus();
    Frame().flags.startupComplete = true;
  }
  // The runners, the tree handler and the store hooks are global and outlive a test. Some runners
  // capture locals of a test body by reference, so one left in place would point to dead variables
  // when the next test presses a button.
  void TearDown() override {
    FrameTest::TearDown();
    DestroyAllTocs();
    StoreHooks() = StoreHookTable{};
    SetRenameDialogRunner({});
    SetNewMailboxDialogRunner({});
    SetMailboxTreeChangedHandler({});
  }
  // Writes the mailbox file and then enters it in the description of its folder. The folder is
  // relative to the data directory and is either empty or ends in a slash, because it is joined to
  // the file name as it stands.
  void Mailbox(const std::string& folder, const std::string& name, const std::string& file,
               const std::string& text) {
    WriteFile(folder + file, text);
    AddEntry(dir_ + folder, name, kEntryMailbox, true, file);
  }
  // The command is checked with EXPECT because ASSERT can be used only in functions that return
  // void. The result is null when no window came up.
  MailboxesWindow* Open() {
    EXPECT_TRUE(ChooseCommand(Command::Mailboxes));
    Pump(0);
    return FindMailboxesWindow();
  }
  static QStringList Texts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
    return texts;
  }
  // Null when the pane has no item with exactly this text.
  static QListWidgetItem* Item(MailboxesWindow* window, Side side, const QString& text) {
    QList<QListWidgetItem*> found = window->List(side)->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
  }
  // Replaces the selection, so an empty list of texts leaves nothing selected. Each text must be
  // in the pane, since the item is used without a check.
  static void Select(MailboxesWindow* window, Side side, const QStringList& texts) {
    window->List(side)->clearSelection();
    for (const QString& text : texts) Item(window, side, text)->setSelected(true);
  }
  // lstat does not follow links, so a link counts as existing even when its target is gone.
  // Directories count too, which the check on a removed folder relies on.
  bool Exists(const std::string& name) const {
    struct stat info;
    return lstat(PathOf(name).c_str(), &info) == 0;
  }
  // The texts of a menu's items after its fixed head.
  static QStringList MenuTexts(QMenu* menu, int head) {
    QStringList texts;
    QList<QAction*> actions = menu->actions();
    for (int i = head; i < actions.size(); ++i) texts << actions[i]->text();
    return texts;
  }
};

// Checks the window as it first appears and that choosing the command a second time brings the
// same window forward.
TEST_F(MailboxesWindowTest, OpensOnceWithBothPanesOnTheDataDirectory) {
  MailboxesWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Kind(), 6);
  EXPECT_EQ(ActiveWindowKind(), 6);
  EXPECT_EQ(window->windowTitle(), "Mailboxes");
  for (Side side : {kLeft, kRight}) {
    EXPECT_EQ(window->Folder(side), dir_);
    EXPECT_EQ(window->Prompt(side)->text(), "Mail");
    // No "..", no system mailboxes; folders carry the folder picture.
    EXPECT_EQ(Texts(window->List(side)), QStringList({"Alpha", "Empty", "Gamma", "Work"}));
    EXPECT_TRUE(Item(window, side, "Alpha")->icon().isNull());
    EXPECT_FALSE(Item(window, side, "Work")->icon().isNull());
    EXPECT_EQ(window->List(side)->selectionMode(), QAbstractItemView::ExtendedSelection);
  }
  EXPECT_EQ(window->MoveButton(kLeft)->text(), ">> Move >>");
  EXPECT_EQ(window->MoveButton(kRight)->text(), "<< Move <<");
  // Another child takes the front first; otherwise the window would be active already and the
  // second command would prove nothing.
  AddChild(1, "other");
  EXPECT_EQ(Open(), window);
  EXPECT_EQ(ActiveChild(), window);
  int count = 0;
  // The comparison adds 1 for each window of kind 6, so a second Mailboxes window would make the
  // count 2.
  for (toolkit::MdiChild* child : ChildWindows()) count += child->Kind() == 6;
  EXPECT_EQ(count, 1);
}

// Goes down two levels and back up in the left pane while the right one stays put, then opens a
// mailbox.
TEST_F(MailboxesWindowTest, DoubleClicksWalkTheTree) {
  MailboxesWindow* window = Open();
  // OpenItem is called directly in place of a double click.
  window->OpenItem(kLeft, Item(window, kLeft, "Work"));
  EXPECT_EQ(window->Folder(kLeft), dir_ + "WORK.FOL/");
  // Each pane is labelled with the path of the folder it shows.
  EXPECT_EQ(window->Prompt(kLeft)->text(), "Mail / Work");
  EXPECT_EQ(window->Prompt(kRight)->text(), "Mail");
  // Mailboxes come before folders, so Projects stands ahead of Old in spite of the alphabet; ".."
  // is shown only below the data directory.
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"..", "Projects", "Old"}));
  EXPECT_FALSE(Item(window, kLeft, "..")->icon().isNull());
  window->OpenItem(kLeft, Item(window, kLeft, "Old"));
  EXPECT_EQ(window->Prompt(kLeft)->text(), "Mail / Work / Old");
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"..", "Archive"}));
  // Too narrow for the whole path, the label keeps its end.
  window->Prompt(kLeft)->setFont(QFont(window->Prompt(kLeft)->font().family(), 40));
  // Changing the font alone does not shorten the text. Making the window one pixel narrower causes
  // the resize that fits the label again, now with the 40-point font.
  window->resize(window->size() - QSize(1, 0));
  EXPECT_TRUE(window->Prompt(kLeft)->text().endsWith("Old")) << window->Prompt(kLeft)->text().toStdString();
  EXPECT_NE(window->Prompt(kLeft)->text(), "Mail / Work / Old");
  // The tool tip keeps the whole path when the label cannot show it.
  EXPECT_EQ(window->Prompt(kLeft)->toolTip(), "Mail / Work / Old");
  // The normal font has to be back before the next steps, which expect the full paths again.
  window->Prompt(kLeft)->setFont(window->font());
  window->OpenItem(kLeft, Item(window, kLeft, ".."));
  EXPECT_EQ(window->Folder(kLeft), dir_ + "WORK.FOL/");
  EXPECT_EQ(window->Prompt(kLeft)->text(), "Mail / Work");
  window->OpenItem(kLeft, Item(window, kLeft, ".."));
  EXPECT_EQ(window->Folder(kLeft), dir_);
  EXPECT_EQ(window->Prompt(kLeft)->text(), "Mail");
  // Each pane has a folder of its own; walking through one must not move the other.
  EXPECT_EQ(window->Folder(kRight), dir_);  // the other pane stays

  // A mailbox opens in its window.
  window->OpenItem(kRight, Item(window, kRight, "Gamma"));
  Pump(0);
  auto* mailbox = dynamic_cast<MailboxWindow*>(ActiveChild());
  ASSERT_NE(mailbox, nullptr);
  EXPECT_EQ(mailbox->windowTitle(), "Gamma");
}

// Tries selections of several kinds in a folder below the root, where "..", a mailbox and a folder
// are all at hand.
TEST_F(MailboxesWindowTest, ButtonStatesFollowTheSelection) {
  MailboxesWindow* window = Open();
  window->OpenItem(kLeft, Item(window, kLeft, "Work"));
  struct StateCase {
    QStringList selected;
    bool rename, remove, move;
  };
  // Rename needs exactly one item, Remove at least one, and Move only mailboxes: Projects together
  // with Old can be removed but neither renamed nor moved. A selection that includes ".." turns
  // all three off, whatever else is in it. New does not depend on the selection.
  const StateCase cases[] = {
      {{}, false, false, false},
      {{"Projects"}, true, true, true},
      {{"Old"}, true, true, false},  // folders are never moved
      {{"Projects", "Old"}, false, true, false},
      {{".."}, false, false, false},
      {{"..", "Projects"}, false, false, false},
  };
  for (const StateCase& c : cases) {
    Select(window, kLeft, c.selected);
    QString what = c.selected.join(",");
    EXPECT_EQ(window->RenameButton(kLeft)->isEnabled(), c.rename) << what.toStdString();
    EXPECT_EQ(window->RemoveButton(kLeft)->isEnabled(), c.remove) << what.toStdString();
    EXPECT_EQ(window->MoveButton(kLeft)->isEnabled(), c.move) << what.toStdString();
    EXPECT_TRUE(window->NewButton(kLeft)->isEnabled());
  }
  // With both panes on the same folder nothing can move.
  window->OpenItem(kRight, Item(window, kRight, "Work"));
  Select(window, kLeft, {"Projects"});
  EXPECT_FALSE(window->MoveButton(kLeft)->isEnabled());
  // Only Move depends on the other pane's folder; Rename is still allowed.
  EXPECT_TRUE(window->RenameButton(kLeft)->isEnabled());
}

// Moves two mailboxes at once, one of them open with a change in memory, and then back again with
// one name in the way.
TEST_F(MailboxesWindowTest, MoveCarriesMailboxesAndKeepsMenusInStep) {
  MailboxesWindow* window = Open();
  Toc* alpha = FindMailbox(dir_, "Alpha", false);
  MailboxWindow* alphaWindow = OpenMailboxWindow(alpha, 0);
  // The new status exists only in memory at this point. If the move worked from the files alone,
  // it would be lost.
  SetStatus(alpha->summaries[0], kStatusRead);  // not yet written
  // The right pane's folder is the target of a move from the left pane.
  window->OpenItem(kRight, Item(window, kRight, "Work"));
  Select(window, kLeft, {"Alpha", "Gamma"});
  ASSERT_TRUE(window->MoveButton(kLeft)->isEnabled());
  window->MoveButton(kLeft)->click();
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"Empty", "Work"}));
  EXPECT_EQ(Texts(window->List(kRight)), QStringList({"..", "Alpha", "Gamma", "Projects", "Old"}));
  // A line holds the name, the file and a letter: S for a system mailbox, M for a mailbox and F
  // for a folder. The two moved entries are gone from here and appear in the description of Work.
  EXPECT_EQ(ReadFile("descmap.pcv"),
            "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nEmpty,EMPTY.MBX,M\r\nWork,WORK.FOL,F\r\n");
  // The moved files are named after the mailboxes, so ALPHA.MBX arrives as Alpha.MBX. Projects was
  // there before and keeps its file name.
  EXPECT_EQ(ReadFile("WORK.FOL/descmap.pcv"),
            "Alpha,Alpha.MBX,M\r\nGamma,Gamma.MBX,M\r\nProjects,PROJECTS.MBX,M\r\nOld,OLD.FOL,F\r\n");
  EXPECT_FALSE(Exists("ALPHA.MBX"));
  EXPECT_EQ(ReadFile("WORK.FOL/Gamma.MBX"), Message("g1"));
  // The open mailbox went along with its window and its change.
  EXPECT_EQ(WindowOfToc(alpha), alphaWindow);
  // The same Toc object now points to the new place; it was neither closed nor loaded again, so
  // pointers to it remain valid.
  EXPECT_EQ(alpha->mailboxPath, PathOf("WORK.FOL/Alpha.MBX"));
  EXPECT_EQ(alpha->summaries[0]->status, kStatusRead);
  EXPECT_TRUE(ui().alerts.empty());

  // The move only marks the menus as out of date, so they must be read after the event loop has
  // run.
  EXPECT_TRUE(Frame().flags.mailboxMenusDirty);
  Pump(50);  // the main loop's turn rebuilds the menus
  QMenu* mailboxMenu = CommandMenu(Command::MailboxIn);
  QStringList top = MenuTexts(mailboxMenu, 0);
  EXPECT_FALSE(top.contains("Alpha"));
  EXPECT_TRUE(top.contains("Empty"));
  QMenu* work = nullptr;
  for (QAction* action : mailboxMenu->actions())
    if (action->text() == "Work") work = action->menu();
  ASSERT_NE(work, nullptr);
  // The first item of a folder's submenu is a fixed one and is skipped.
  EXPECT_EQ(MenuTexts(work, 1), QStringList({"Alpha", "Gamma", "Projects", "Old"}));

  // Back again: a name that exists in the target is refused with a clear
  // message and the other one goes on.
  Mailbox("", "Gamma", "GAMMA2.MBX", Message("new g"));
  Select(window, kRight, {"Alpha", "Gamma"});
  window->MoveButton(kRight)->click();
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "The mailbox/folder 'Gamma' already exists.");
  // Alpha has come back, while the Gamma shown here is the one just added. The refused one stays
  // in Work, and the two contents checked below show that neither was overwritten.
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"Alpha", "Empty", "Gamma", "Work"}));
  EXPECT_EQ(ReadFile("GAMMA2.MBX"), Message("new g"));
  EXPECT_EQ(ReadFile("WORK.FOL/Gamma.MBX"), Message("g1"));
}

// Renames an open mailbox with an unsaved change. Four names are tried in one run of the dialog,
// of which only the last is accepted.
TEST_F(MailboxesWindowTest, RenameThroughTheDialog) {
  MailboxesWindow* window = Open();
  Toc* alpha = FindMailbox(dir_, "Alpha", false);
  MailboxWindow* alphaWindow = OpenMailboxWindow(alpha, 0);
  SetStatus(alpha->summaries[1], kStatusReplied);
  // Opening the mailbox put its window in front, so the Mailboxes window is brought back before
  // its buttons are used.
  BringToFront(window);
  std::vector<bool> attempts;
  QString prompt, title, initial;
  // Takes the place of showing the dialog and waiting for it. It runs inside the click on Rename,
  // so the locals it captures by reference are alive, and its return value is the dialog's result.
  SetRenameDialogRunner([&](RenameEntryDialog& dialog) {
    title = dialog.windowTitle();
    initial = dialog.NameField()->text();
    for (QLabel* label : dialog.findChildren<QLabel*>())
      if (!label->text().isEmpty()) prompt = label->text();
    EXPECT_EQ(dialog.NameField()->maxLength(), 63);
    // The names are one that is taken, one with a tab, one of blanks only and a good one. A
    // refusal leaves the dialog usable, so the loop simply tries the next.
    for (const char* typed : {"Gamma", "Line\tbreak", "  ", "Beta & Co"}) {
      dialog.NameField()->setText(typed);
      bool renamed = dialog.TryRename();
      attempts.push_back(renamed);
      if (renamed) return static_cast<int>(QDialog::Accepted);
    }
    return static_cast<int>(QDialog::Rejected);
  });
  Select(window, kLeft, {"Alpha"});
  window->RenameButton(kLeft)->click();
  EXPECT_EQ(title, "Rename Dialog");
  EXPECT_EQ(prompt, "Rename 'Alpha' to:");
  EXPECT_EQ(initial, "Alpha");
  EXPECT_EQ(attempts, std::vector<bool>({false, false, false, true}));
  // Three names were refused but only two alerts came, so one of the tab and the blank name is
  // turned down without a message.
  ASSERT_EQ(ui().alerts.size(), 2u);
  EXPECT_EQ(ui().alerts[0].text, "The mailbox/folder 'Gamma' already exists.");
  EXPECT_EQ(ui().alerts[1].text, Text(kTextMailboxNameUnusable));
  for (Side side : {kLeft, kRight})
    EXPECT_EQ(Texts(window->List(side)), QStringList({"Beta   Co", "Empty", "Gamma", "Work"}));
  // The "&" turns into a space, which makes three in a row between "Beta" and "Co". The file name
  // leaves the spaces out altogether: BetaCo.MBX. The entry moves to its place in the alphabet,
  // ahead of Empty.
  EXPECT_EQ(ReadFile("descmap.pcv"), "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nBeta   Co,BetaCo.MBX,M\r\n"
                                     "Empty,EMPTY.MBX,M\r\nGamma,GAMMA.MBX,M\r\nWork,WORK.FOL,F\r\n");
  // The open window follows, with its change.
  EXPECT_EQ(WindowOfToc(alpha), alphaWindow);
  EXPECT_EQ(alphaWindow->windowTitle(), "Beta   Co");
  EXPECT_EQ(alpha->summaries[1]->status, kStatusReplied);
  EXPECT_EQ(alpha->tocPath, PathOf("BetaCo.toc"));
}

// The right pane stands two levels inside the folder that the left pane renames, so the directory
// it shows no longer exists under that path.
TEST_F(MailboxesWindowTest, RenamingAFolderMovesTheOtherPaneOutOfIt) {
  MailboxesWindow* window = Open();
  window->OpenItem(kRight, Item(window, kRight, "Work"));
  window->OpenItem(kRight, Item(window, kRight, "Old"));
  SetRenameDialogRunner([](RenameEntryDialog& dialog) {
    dialog.NameField()->setText("Jobs");
    return dialog.TryRename() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
  });
  Select(window, kLeft, {"Work"});
  window->RenameButton(kLeft)->click();
  // The pane goes to the folder that holds the renamed one, not to the same place under the new
  // name.
  EXPECT_EQ(window->Folder(kRight), dir_);
  EXPECT_EQ(window->Prompt(kRight)->text(), "Mail");
  EXPECT_EQ(Texts(window->List(kRight)), QStringList({"Alpha", "Empty", "Gamma", "Jobs"}));
  window->OpenItem(kRight, Item(window, kRight, "Jobs"));
  // The directory on disk takes the new name as well, with its contents unchanged.
  EXPECT_EQ(window->Folder(kRight), dir_ + "Jobs.FOL/");
  EXPECT_EQ(Texts(window->List(kRight)), QStringList({"..", "Projects", "Old"}));
}

TEST_F(MailboxesWindowTest, RemoveAsksForEachItemUnlessRemoveAll) {
  MailboxesWindow* window = Open();
  window->OpenItem(kRight, Item(window, kRight, "Work"));
  window->OpenItem(kRight, Item(window, kRight, "Old"));
  // Remove It for Alpha, Cancel at Empty: Alpha goes, the rest stays.
  ui().answers = {3, 1};
  // The questions follow the order of the list, not the order of selecting: Alpha, then Empty.
  // Cancel at Empty ends the run, so Gamma is never asked about.
  Select(window, kLeft, {"Gamma", "Alpha", "Empty"});
  window->RemoveButton(kLeft)->click();
  ASSERT_EQ(ui().alerts.size(), 2u);
  EXPECT_EQ(ui().alerts[0].text,
            "'Alpha' has stuff in it.  You can't undo the removal.  Messages will NOT be put in the Trash.  "
            "Remove it anyway?");
  // The answers count along this list from 1, so the queued 3 is Remove It and 1 is Cancel.
  EXPECT_EQ(ui().alerts[0].buttons, std::vector<std::string>({"Cancel", "Remove All", "Remove It"}));
  EXPECT_EQ(ui().alerts[1].text, "Remove 'Empty'?");
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"Empty", "Gamma", "Work"}));
  EXPECT_FALSE(Exists("ALPHA.MBX"));
  // The table of contents is deleted along with the mailbox file.
  EXPECT_FALSE(Exists("ALPHA.toc"));
  EXPECT_TRUE(Exists("EMPTY.MBX"));
  EXPECT_EQ(window->Folder(kRight), dir_ + "WORK.FOL/OLD.FOL/");

  // Remove All on the first question takes the rest without asking; the
  // pane inside the removed folder goes up to the folder that held it.
  ui().alerts.clear();
  ui().answers = {2};
  // Gamma comes first and is answered with Remove All, so Work goes without a question of its own,
  // together with the mailboxes and the folder inside it.
  Select(window, kLeft, {"Gamma", "Work"});
  window->RemoveButton(kLeft)->click();
  EXPECT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"Empty"}));
  EXPECT_EQ(window->Folder(kRight), dir_);
  EXPECT_EQ(Texts(window->List(kRight)), QStringList({"Empty"}));
  EXPECT_FALSE(Exists("WORK.FOL"));
  EXPECT_FALSE(Exists("GAMMA.MBX"));
  EXPECT_EQ(ReadFile("descmap.pcv"), "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nEmpty,EMPTY.MBX,M\r\n");
  // The system mailboxes are never touched.
  for (const char* file : {"IN.MBX", "OUT.MBX", "TRASH.MBX"}) EXPECT_TRUE(Exists(file)) << file;
}

// The mailbox is open and has an unsaved status when it is removed. Closing its window must not
// write the files back to disk.
TEST_F(MailboxesWindowTest, RemovingAnOpenMailboxClosesItsWindow) {
  MailboxesWindow* window = Open();
  Toc* gamma = FindMailbox(dir_, "Gamma", false);
  OpenMailboxWindow(gamma, 0);
  SetStatus(gamma->summaries[0], kStatusRead);
  BringToFront(window);
  ui().answers = {3};
  Select(window, kLeft, {"Gamma"});
  window->RemoveButton(kLeft)->click();
  // Lets the window's closing finish before the remaining children are looked at.
  Pump(0);
  EXPECT_EQ(FindLoadedToc(PathOf("GAMMA.toc")), nullptr);
  for (toolkit::MdiChild* child : ChildWindows()) EXPECT_EQ(dynamic_cast<MailboxWindow*>(child), nullptr);
  EXPECT_FALSE(Exists("GAMMA.MBX"));
  EXPECT_FALSE(Exists("GAMMA.toc"));
  // The removal closes a window by itself and must not leave this switch turned on.
  EXPECT_EQ(GetSettingNumber(kSwitchMailboxSuperclose), 0);
}

// The panes show different folders, so the result tells which of them the new mailbox went to.
TEST_F(MailboxesWindowTest, NewFromAPaneCreatesInItsFolder) {
  MailboxesWindow* window = Open();
  window->OpenItem(kRight, Item(window, kRight, "Work"));
  SetNewMailboxDialogRunner([&](NewMailboxDialog& dialog) {
    dialog.NameField()->setText("Fresh");
    return dialog.TryCreate() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
  });
  window->NewButton(kRight)->click();
  EXPECT_EQ(Texts(window->List(kRight)), QStringList({"..", "Fresh", "Projects", "Old"}));
  EXPECT_TRUE(Exists("WORK.FOL/Fresh.MBX"));
  // The left pane shows the root, which gained nothing.
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"Alpha", "Empty", "Gamma", "Work"}));
}

// In an IMAP account's folder, New, Rename and Remove are kept for its
// server, and what the server cannot take is not done.
TEST_F(MailboxesWindowTest, NewRenameAndRemoveInAnAccountsFolderGoToItsServer) {
  ImapAccount account = StoredImapAccount("Office");
  ASSERT_GT(account.id, 0);
  // Two mailboxes as a server would list them. With '/' as the delimiter, a name containing a
  // slash cannot stand for a single mailbox, which the first attempt below makes use of.
  ImapFolder inbox, lists;
  inbox.name = "INBOX";
  lists.name = "Lists";
  inbox.delimiter = lists.delimiter = '/';
  ASSERT_EQ(MirrorFolderList(account, {inbox, lists}), 2);
  // With these hooks in place, changes in the account's folder are recorded for the server as well
  // as made on disk; the fixture's TearDown takes them out again.
  InstallImapFolderHooks();
  std::string office = AccountFolder(account, false);
  MailboxesWindow* window = Open();
  window->OpenItem(kLeft, Item(window, kLeft, "Office"));
  ASSERT_EQ(window->Folder(kLeft), office);

  std::string typed;
  // The runner reads typed by reference, so one runner serves both attempts.
  SetNewMailboxDialogRunner([&](NewMailboxDialog& dialog) {
    dialog.NameField()->setText(QString::fromStdString(typed));
    return dialog.TryCreate() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
  });
  typed = "a/b";
  window->NewButton(kLeft)->click();
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The refused name leaves the list as it was, and the journal read further down has no entry for
  // it either.
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"..", "Inbox", "Lists"})) << "not made";
  typed = "Fresh";
  window->NewButton(kLeft)->click();
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"..", "Fresh", "Inbox", "Lists"}));

  SetRenameDialogRunner([](RenameEntryDialog& dialog) {
    dialog.NameField()->setText("Groups");
    return dialog.TryRename() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
  });
  Select(window, kLeft, {"Lists"});
  window->RenameButton(kLeft)->click();
  // The inbox cannot be renamed or removed, so each attempt ends in an alert and the mailbox
  // stays.
  Select(window, kLeft, {"Inbox"});
  window->RenameButton(kLeft)->click();
  // One Remove It for Fresh and one for Inbox; the inbox is refused only after its question has
  // been answered.
  ui().answers = {3, 3};
  Select(window, kLeft, {"Fresh"});
  window->RemoveButton(kLeft)->click();
  Select(window, kLeft, {"Inbox"});
  window->RemoveButton(kLeft)->click();
  EXPECT_EQ(Texts(window->List(kLeft)), QStringList({"..", "Groups", "Inbox"}));
  // In order: the name with a slash, the refused rename, the question about Fresh, the question
  // about Inbox and the refused removal. That puts the two messages about the inbox at 1 and 4.
  ASSERT_EQ(ui().alerts.size(), 5u);
  EXPECT_EQ(ui().alerts[1].text, FormatText(kTextImapInboxStays, "Office")) << "rename";
  EXPECT_EQ(ui().alerts[4].text, FormatText(kTextImapInboxStays, "Office")) << "remove";

  std::vector<ImapChange> journal = ImapJournal(ImapJournal::PathFor(account.id)).Pending();
  // Three changes for the three actions that went through, in the order in which they were made.
  // Creating and then deleting Fresh stays in as two entries; they do not cancel each other out.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].kind, ImapChange::Kind::CreateFolder);
  EXPECT_EQ(journal[0].folder, "Fresh");
  EXPECT_EQ(journal[1].kind, ImapChange::Kind::RenameFolder);
  EXPECT_EQ(journal[1].folder, "Lists");
  EXPECT_EQ(journal[1].target, "Groups");
  EXPECT_EQ(journal[2].kind, ImapChange::Kind::DeleteFolder);
  EXPECT_EQ(journal[2].folder, "Fresh");
  std::vector<MirroredMailbox> mirrored = MirroredMailboxes(account);
  ASSERT_EQ(mirrored.size(), 2u);
  EXPECT_EQ(mirrored[1].serverName, "Groups");
  EXPECT_TRUE(MirrorOf(FindMailbox(office, "Groups", true)));

  // Moved out of the account, the mailbox is this computer's alone.
  Select(window, kLeft, {"Groups"});
  // The right pane is still on the data directory, so this takes the mailbox out of the account's
  // folder.
  window->MoveButton(kLeft)->click();
  EXPECT_EQ(Texts(window->List(kRight)), QStringList({"Alpha", "Empty", "Gamma", "Groups", "Office", "Work"}));
  EXPECT_FALSE(MirrorOf(FindMailbox(dir_, "Groups", true)));
  EXPECT_EQ(MirroredMailboxes(account).size(), 1u);
  // The count is still 3, so the move was not recorded as a deletion on the server.
  EXPECT_EQ(ImapJournal(ImapJournal::PathFor(account.id)).Pending().size(), 3u) << "nothing for the server";
}

// Follows the window's rectangle from the built-in default through a user's move to the reopened
// window.
TEST_F(MailboxesWindowTest, RecordedAtQuitAndReopened) {
  MailboxesWindow* window = Open();
  auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
  ASSERT_NE(sub, nullptr);
  EXPECT_FALSE(window->MovedByUser());
  // The built-in rectangle "80,80,565,415" is one of a 640 x 480 screen.
  QSize area = window_->MdiArea()->viewport()->size();
  // The edges are inclusive, so the width is 565 - 80 + 1 = 486 and the height 415 - 80 + 1 = 336.
  // Each value is scaled to the area with integer division: in an area 1280 wide, left becomes 160
  // and the width 972.
  EXPECT_EQ(sub->geometry(), QRect(80 * area.width() / 640, 80 * area.height() / 480, 486 * area.width() / 640,
                                   336 * area.height() / 480));
  // The records are written while the window is open; restoring further down relies on them after
  // the window has been closed.
  ASSERT_EQ(SaveOpenWindows(false), 1);
  std::vector<OpenWindowRecord> records = ReadOpenWindowRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, 6);
  EXPECT_EQ(FormatOpenWindowRecord(records[0]), "6,0");

  // Moved by the user: the rectangle is kept as its position at closing.
  window->TrackChildPosition(QRect(12, 34, 500, 300), true);
  ASSERT_TRUE(CloseChild(window));
  Pump(0);
  EXPECT_EQ(FindMailboxesWindow(), nullptr);
  int left = 0, top = 0, right = 0, bottom = 0;
  GetSettingRect(kSettingMailboxesWindowPosition, left, top, right, bottom);
  // A QRect made from two points includes both, so the stored right and bottom edges are 12 + 500
  // - 1 = 511 and 34 + 300 - 1 = 333.
  EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(12, 34, 500, 300));

  // The record brings the window back and the stored setting gives it its place, now unscaled.
  RestoreOpenWindows();
  Pump(0);
  MailboxesWindow* again = FindMailboxesWindow();
  ASSERT_NE(again, nullptr);
  auto* againSub = qobject_cast<QMdiSubWindow*>(again->parentWidget());
  EXPECT_EQ(againSub->geometry(), QRect(12, 34, 500, 300));
}

}  // namespace
