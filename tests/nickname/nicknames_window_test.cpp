// The Nicknames window, its naming dialog, Make Nickname and the recipient
// sub-menus, checked through the nickname files.
#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/settings.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "nickname/nickname_database.h"
#include "nickname/nickname_dialog.h"
#include "nickname/nicknames_window.h"
#include "nickname/recipient_list.h"
#include "nickname/recipient_menus.h"
#include "nickname/register_windows.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/nickname/index_records.h"
#include "tests/message/windows_fixture.h"

namespace {

// Drives the real window through its buttons and menu commands. Tests save nicknames with Saved,
// call Open, set the reply to the naming dialog with Answer before the click that brings it up,
// and then compare the lists, the menus and the files.
class NicknamesWindowTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    FreeNicknames();
    FreeRecipientList();
    RegisterNicknameWindows();
    // The user's own address; Make Nickname leaves it out of the addresses it collects from a
    // message.
    SetSettingText(kSettingPopAccount, "me@pop.org");
  }
  void TearDown() override {
    // The runner is global and would go on answering the dialogs of later tests.
    SetNicknameDialogRunner(nullptr);
    WindowsTest::TearDown();
    // Freed after the base fixture is torn down, because a window that is still open may show a
    // nickname from the list.
    FreeNicknames();
    FreeRecipientList();
  }
  // Saves the nicknames (name, addresses) and forgets them again.
  void Saved(std::initializer_list<std::pair<const char*, const char*>> nicknames) {
    for (const auto& [name, addresses] : nicknames) {
      auto made = NewNickname(name);
      SetNicknameAddresses(*made, addresses);
      Nicknames().push_back(std::move(made));
    }
    // With no nicknames given this still writes both files, empty.
    ASSERT_EQ(SaveNicknames(), 1);
    FreeNicknames();
  }
  NicknamesWindow* Open() {
    NicknamesWindow* window = OpenNicknamesWindow(0);
    // Lets pending events run, so that the window is up to date before a test looks at it.
    Pump();
    return window;
  }
  // The next dialog is answered with the name and the box; OK is pressed.
  void Answer(const std::string& name, bool box) {
    // Name and box are captured by value because the runner outlives this call; it stays in force
    // until another replaces it. Confirm applies the dialog's own checks, so an unfit name is
    // refused here as it would be for a user.
    SetNicknameDialogRunner([name, box](NicknameDialog& dialog) {
      dialog.NameField()->setText(QString::fromStdString(name));
      dialog.RecipientBox()->setChecked(box);
      dialog.Confirm();
    });
  }
  static std::vector<std::string> Items(NicknamesWindow* window) {
    std::vector<std::string> items;
    for (int row = 0; row < window->List()->count(); ++row) items.push_back(window->List()->item(row)->text().toStdString());
    return items;
  }
  // Each row is added with the Select flag, which keeps the rows chosen before it. The last row
  // given ends up as the current one.
  static void Select(NicknamesWindow* window, std::initializer_list<int> rows) {
    window->List()->clearSelection();
    for (int row : rows) {
      window->List()->setCurrentRow(row, QItemSelectionModel::Select);
    }
  }
  // Gives an empty list both for a menu without entries and for a command without a menu.
  static std::vector<std::string> MenuItems(Command command) {
    std::vector<std::string> items;
    if (QMenu* menu = CommandMenu(command))
      for (QAction* action : menu->actions()) items.push_back(action->text().toStdString());
    return items;
  }
};

// One pass through a whole editing session. The recipient list and its menus follow at once, while
// the nickname files change only with the Save command.
TEST_F(NicknamesWindowTest, NewEditRenameAndSaveGiveTheseFiles) {
  Saved({{"bob", "bob@x.org\r\n"}, {"ann", "ann@x.org\r\n"}});
  NicknamesWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Kind(), 8);
  // Sorted without regard to case, although bob was saved first.
  EXPECT_EQ(Items(window), (std::vector<std::string>{"ann", "bob"}));
  // The first nickname is shown on opening. Its CR LF appears as a line feed in the field, and the
  // final one is kept.
  EXPECT_EQ(window->AddressField()->toPlainText(), "ann@x.org\n");
  // No recipients yet: the recipient sub-menus are greyed, not empty.
  EXPECT_FALSE(IsCommandEnabled(Command::NewMessageTo));
  EXPECT_FALSE(IsCommandEnabled(Command::RemoveRecipient));

  Answer("Carl", true);
  // The runner answers the dialog during the click, so the new nickname is in place when click()
  // returns.
  window->Button(NicknamesWindow::kNew)->click();
  EXPECT_TRUE(IsCommandEnabled(Command::NewMessageTo));
  EXPECT_TRUE(IsCommandEnabled(Command::RemoveRecipient));
  EXPECT_EQ(Items(window), (std::vector<std::string>{"ann", "bob", "Carl"}));
  ASSERT_NE(window->Shown(), nullptr);
  EXPECT_EQ(window->Shown()->name, "Carl");
  EXPECT_TRUE(window->Shown()->onRecipientList);
  EXPECT_EQ(RecipientNames(), std::vector<std::string>{"Carl"});
  EXPECT_EQ(MenuItems(Command::NewMessageTo), std::vector<std::string>{"Carl"});
  EXPECT_EQ(MenuItems(Command::RemoveRecipient), std::vector<std::string>{"Carl"});
  // These texts belong to Carl, who is shown now. Moving on to bob must carry them over into
  // Carl's nickname, which the saved file proves further down.
  window->AddressField()->setPlainText("carl@x.org\nc2@x.org");
  window->NotesField()->setPlainText("Met in May.");
  EXPECT_TRUE(window->IsChanged());

  // Rename bob, now also on the list.
  Select(window, {1});
  Answer("Bert", true);
  window->Button(NicknamesWindow::kRename)->click();
  EXPECT_EQ(Items(window), (std::vector<std::string>{"ann", "Bert", "Carl"}));
  EXPECT_EQ(RecipientNames(), (std::vector<std::string>{"Bert", "Carl"}));

  ASSERT_TRUE(ChooseCommand(Command::Save));
  EXPECT_FALSE(window->IsChanged());
  const std::string text =
      "<ann>\r\n>ann@x.org\r\n"
      "<Bert>\r\n>bob@x.org\r\n"
      "<Carl>\r\n>carl@x.org\r\n>c2@x.org\r\n<Carl>\r\n>Met in May.\r\n";
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), text);
  // Nicknames are written in the sorted order of the window. The 11 for ann counts the line end
  // her text already had; Carl's 20 is 12 + 8, without the line end added by the save, and his
  // notes start at 47 + 24 + 8 = 79.
  EXPECT_EQ(ReadFile("NNDBASE.TOC"),
            Record("ann", 7, 11, -1, 0) + Record("Bert", 27, 11, -1, 0) + Record("Carl", 47, 20, 79, 11));
  EXPECT_EQ(ReadFile("RCPDBASE.TXT"), "Bert\r\nCarl\r\n");
}

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(NicknamesWindowTest, TheNamingDialogRefusesUnfitNames) {
  Saved({{"ann", "ann@x.org\r\n"}});
  NicknamesWindow* window = Open();
  ASSERT_NE(window, nullptr);
  const std::string fieldsRule = "Nicknames cannot contain leading or trailing spaces or a comma.";
  const std::string taken = "A nickname by this name already exists.\r\nPlease select another one.";
  struct Case {
    std::string name;
    bool renaming;
    std::string alert;  // empty: accepted
  } cases[] = {
      {"", false, "No nickname selected to modify."},
      {" lead", false, fieldsRule},
      {"trail ", false, fieldsRule},
      {"a,b", false, fieldsRule},
      {"ANN", false, taken},
      {"ann", true, taken},
      {"Ann", true, taken},
      {"two words", false, ""},
      {"\ttabbed\t", false, ""},
      {std::string(30, 'z'), false, ""},
      // Characters count, not bytes: 16 accented letters are 32 bytes.
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xA7\xC3\xB1"
       "\xC3\xA5\xC3\xB8\xC3\xA6\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\xC3\x89",
       false, ""},
      {Repeated("\xC3\xA9", 30), false, ""},
      {Repeated("\xF0\x9F\x93\xAE", 30), false, ""},  // outside the 16-bit range: still one each
      {Repeated("\xC3\xA9", 31), false, "Nicknames can be at most 30 characters long."},
      {std::string(31, 'z'), false, "Nicknames can be at most 30 characters long."},
  };
  for (const auto& c : cases) {
    ui().alerts.clear();
    Select(window, {0});
    Answer(c.name, false);
    window->Button(c.renaming ? NicknamesWindow::kRename : NicknamesWindow::kNew)->click();
    if (c.alert.empty()) {
      EXPECT_TRUE(ui().alerts.empty()) << c.name;
      EXPECT_NE(FindNickname(c.name), nullptr) << c.name;
    } else {
      ASSERT_EQ(ui().alerts.size(), 1u) << c.name;
      EXPECT_EQ(ui().alerts[0].text, c.alert) << c.name;
    }
  }
  EXPECT_EQ(Items(window).size(), 7u);
  // The field takes no 31st character, whatever its bytes.
  for (QChar letter : {QChar(u'y'), QChar(u'\u00E9')}) {
    NicknameDialog dialog(nullptr, nullptr);
    for (int typed = 0; typed < 31; ++typed) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
      QApplication::sendEvent(dialog.NameField(), &press);
    }
    EXPECT_EQ(dialog.NameField()->text(), QString(30, letter));
  }
}

// Removing the last row shows the one before it. A removed nickname also leaves the recipient
// list.
TEST_F(NicknamesWindowTest, RemoveShowsTheNeighbourAndGreysTheButtonsWhenEmpty) {
  Saved({{"a", "a@x\r\n"}, {"b", "b@x\r\n"}, {"c", "c@x\r\n"}});
  NicknamesWindow* window = Open();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(AddRecipient("c"));
  Select(window, {2});
  window->Button(NicknamesWindow::kRemove)->click();
  EXPECT_EQ(Items(window), (std::vector<std::string>{"a", "b"}));
  ASSERT_NE(window->Shown(), nullptr);
  EXPECT_EQ(window->Shown()->name, "b");
  EXPECT_EQ(window->AddressField()->toPlainText(), "b@x\n");
  EXPECT_TRUE(RecipientNames().empty());

  // With two rows chosen one click removes both, and nothing is left to show.
  Select(window, {0, 1});
  window->Button(NicknamesWindow::kRemove)->click();
  EXPECT_TRUE(Items(window).empty());
  EXPECT_EQ(window->Shown(), nullptr);
  EXPECT_EQ(window->AddressField()->toPlainText(), "");
  EXPECT_EQ(window->NotesField()->toPlainText(), "");
  for (int button : {NicknamesWindow::kRename, NicknamesWindow::kRemove, NicknamesWindow::kTo, NicknamesWindow::kCc,
                     NicknamesWindow::kBcc})
    EXPECT_FALSE(window->Button(button)->isEnabled()) << button;
  // New needs no selection, so it is the one of these buttons that still works on an empty list.
  EXPECT_TRUE(window->Button(NicknamesWindow::kNew)->isEnabled());
  ASSERT_TRUE(ChooseCommand(Command::Save));
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), "");
  EXPECT_EQ(ReadFile("NNDBASE.TOC"), "");
}

TEST_F(NicknamesWindowTest, ToCcAndBccPutTheNamesIntoTheCompositionBehind) {
  Saved({{"a", "a@x\r\n"}, {"b", "b@x\r\n"}, {"c", "c@x\r\n"}});
  CompositionText text;
  // The text already ends in a comma, so the names follow after just a space.
  text.fields[kFieldTo] = "x@y.org,";
  CompositionWindow* composition = CreateComposition(text);
  ShowComposition(composition);
  Pump();
  NicknamesWindow* window = Open();
  ASSERT_NE(window, nullptr);
  Select(window, {0, 1, 2});
  window->Button(NicknamesWindow::kTo)->click();
  Pump();
  EXPECT_EQ(HeaderFieldText(composition, kFieldTo), "x@y.org, a, b, c");
  EXPECT_TRUE(composition->IsChanged());
  // Putting in the names also brings the composition to the front, which is why the Nicknames
  // window has to be raised again before each further click.
  EXPECT_EQ(ActiveChild(), composition);

  // Not right behind any more: a new composition gets the names.
  BringToFront(window);
  Select(window, {1});
  window->Button(NicknamesWindow::kBcc)->click();
  Pump();
  EXPECT_EQ(HeaderFieldText(composition, kFieldBcc), "b");
  BringToFront(window);
  // Row 1 is still selected from the click on Bcc, so Cc gets the same name.
  window->Button(NicknamesWindow::kCc)->click();
  Pump();
  EXPECT_EQ(HeaderFieldText(composition, kFieldCc), "b");
  // Bcc and Cc went into the composition made at the start, which was right behind the Nicknames
  // window each time; no second one was created.
  EXPECT_EQ(CompositionWindows().size(), 1u);
}

// The addresses come from the To line first and the sender last. The quotes around "Cy, Jr" keep
// its comma from splitting the address in two.
TEST_F(NicknamesWindowTest, MakeNicknameFromAMessage) {
  Saved({});
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: Ann <ann@x.org>\r\nTo: bob@x.org, me@pop.org, \"Cy, Jr\" <cy@x.org>\r\n"
                          "Subject: Hi\r\n\r\nBody\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);
  Pump();
  // Must be set before the command is chosen, because the dialog runs inside ChooseCommand.
  Answer("friends", false);
  ASSERT_TRUE(ChooseCommand(Command::MakeNickname));
  // The Nicknames window is closed: the files are written at once.
  // The quoted name keeps its comma.
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), "<friends>\r\n>bob@x.org\r\n>\"Cy, Jr\" <cy@x.org>\r\n>Ann <ann@x.org>\r\n");
  // "<friends>" and CR LF take 11 bytes. The three addresses take 11 + 21 + 15 = 47, the last one
  // counted without the line end that the save adds.
  EXPECT_EQ(ReadFile("NNDBASE.TOC"), Record("friends", 11, 47, -1, 0));

  // From the Nicknames window: the selected names, one a line.
  NicknamesWindow* window = Open();
  ASSERT_NE(window, nullptr);
  Answer("all", false);
  Select(window, {0});
  ASSERT_TRUE(ChooseCommand(Command::MakeNickname));
  ASSERT_NE(window->Shown(), nullptr);
  EXPECT_EQ(window->Shown()->name, "all");
  EXPECT_EQ(window->AddressField()->toPlainText(), "friends");
  // With the window open the new nickname is a pending change of the window and waits for Save.
  EXPECT_TRUE(window->IsChanged());
}

// The recipient list is not part of what the window saves or discards, so b stays on it after the
// nicknames have gone back to their saved state.
TEST_F(NicknamesWindowTest, DiscardRestoresTheFilesButNotTheRecipientList) {
  Saved({{"a", "a@x\r\n"}, {"b", "b@x\r\n"}});
  const std::string textBefore = ReadFile("NNDBASE.TXT"), indexBefore = ReadFile("NNDBASE.TOC");
  NicknamesWindow* window = Open();
  ASSERT_NE(window, nullptr);
  // Double-clicking puts b on the recipient list; the mark and menus follow.
  window->ToggleRecipient(window->List()->item(1));
  EXPECT_EQ(RecipientNames(), std::vector<std::string>{"b"});
  EXPECT_EQ(MenuItems(Command::ReplyTo), std::vector<std::string>{"b"});
  window->AddressField()->setPlainText("changed@x");
  Answer("c", false);
  window->Button(NicknamesWindow::kNew)->click();
  // Answer 2 to the question about saving discards the changes and lets the window close.
  ui().answers = {2};
  ASSERT_TRUE(CloseChild(window));
  Pump();
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Save changes to 'Nicknames'?");
  EXPECT_EQ(FindNicknamesWindow(), nullptr);
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), textBefore);
  EXPECT_EQ(ReadFile("NNDBASE.TOC"), indexBefore);
  // The nicknames in memory go back to the saved state as well, so c is gone while a can still be
  // found.
  EXPECT_EQ(FindNickname("c"), nullptr);
  ASSERT_NE(FindNickname("a"), nullptr);
  EXPECT_EQ(RecipientNames(), std::vector<std::string>{"b"});

  // Remove Recipient from its sub-menu.
  std::vector<std::string> before = MenuItems(Command::RemoveRecipient);
  ASSERT_EQ(before, std::vector<std::string>{"b"});
  // A disabled QAction does nothing when triggered, so the command is enabled first.
  EnableCommand(Command::RemoveRecipient);
  CommandMenu(Command::RemoveRecipient)->actions().front()->trigger();
  Pump();
  EXPECT_TRUE(RecipientNames().empty());
  EXPECT_TRUE(MenuItems(Command::RemoveRecipient).empty());
}

}  // namespace

namespace {

// Answers are used in the order the questions come. For this question 1 declines and 2 overwrites;
// when the window closes, 3 asks for a save.
TEST_F(NicknamesWindowTest, AFileChangedElsewhereIsOverwrittenOnlyWhenTheUserSaysSo) {
  Saved({{"a", "a@x\r\n"}});
  NicknamesWindow* window = Open();
  ASSERT_NE(window, nullptr);
  window->AddressField()->setPlainText("mine@x");
  const std::string theirs = "<a>\r\n>a@x\r\n<z>\r\n>theirs@x\r\n";
  WriteFile("NNDBASE.TXT", theirs);
  // Declining leaves the other program's file alone and keeps the edits pending in the window.
  ui().answers = {1};
  ASSERT_TRUE(ChooseCommand(Command::Save));
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text,
            "The nickname file was changed by another program while the Nicknames window was open.  "
            "Save your nicknames over it?");
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), theirs);
  EXPECT_TRUE(window->IsChanged());
  // Closing with Save asks again; declining keeps the window open.
  ui().answers = {3, 1};
  // The first answer asks for a save and the second declines to overwrite. The save is then not
  // done, so closing is called off and the edits are not lost.
  EXPECT_FALSE(CloseChild(window));
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), theirs);
  ui().answers = {2};
  ASSERT_TRUE(ChooseCommand(Command::Save));
  // The window's list replaces the whole file and is not merged with it, so the other program's
  // "z" is gone.
  EXPECT_EQ(ReadFile("NNDBASE.TXT"), "<a>\r\n>mine@x\r\n");
  EXPECT_FALSE(window->IsChanged());
  // Saved by the window itself, the file is as it last saw it.
  ui().alerts.clear();
  window->AddressField()->setPlainText("again@x");
  // The window must take note of the file again after its own save, or it would mistake what it
  // wrote itself for an outside change and ask once more.
  ASSERT_TRUE(ChooseCommand(Command::Save));
  EXPECT_TRUE(ui().alerts.empty());
}

}  // namespace
