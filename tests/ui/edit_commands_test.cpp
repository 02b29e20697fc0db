// The Edit commands on the focused field, by window kind and focus, and
// Paste As Quotation, in the Find window (kind 5) and without a field.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>

#include "nickname/recipient_menus.h"
#include "nickname/recipient_names.h"
#include "tests/message/windows_fixture.h"
#include "tests/ui/command_states.h"
#include "ui/edit_commands.h"
#include "ui/find_search.h"
#include "ui/find_window.h"
#include "ui/register_windows.h"

namespace {

// Checks the Edit commands against the search field of the Find window, which the tests open by
// choosing Find. They focus the field, set its text and selection, and call UpdateCommandStates so
// that the command states fit the field before one is checked or chosen. The search belongs to the
// program and not to a test, so SetUp empties it once the base fixture is up and the window kinds
// are registered.
class EditCommandsTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    RegisterUiWindows();
    // The program's one search outlives a test.
    ProgramFindSearch().SetSearchText("");
    // Clearing a text that is already empty is no change, so the reset is asked for separately to
    // drop a position left by an earlier test.
    ProgramFindSearch().RequestReset();
  }
};

TEST_F(EditCommandsTest, StatesFollowTheFocusedFieldOfTheFindWindow) {
  // A name on the recipient list, so that Insert Recipient has a menu.
  InsertRecipientName("Ann Lee");
  RebuildRecipientMenus();
  // No window: every Edit command but Find is greyed.
  UpdateCommandStates(false);
  ExpectCommandStates({Command::Find}, {Command::Undo, Command::Cut, Command::Copy, Command::Paste,
                                        Command::PasteAsQuotation, Command::Clear, Command::SelectAll,
                                        Command::ShowInsertionPoint, Command::EnterSelection});

  ASSERT_TRUE(ChooseCommand(Command::Find));
  FindWindow* find = TheFindWindow();
  ASSERT_NE(find, nullptr);
  find->SearchField()->setFocus();
  // Both paste commands are expected enabled for the empty field, so the clipboard must hold text
  // before the states are worked out.
  QApplication::clipboard()->setText("one\ntwo");
  Pump();
  struct Case {
    const char* name;
    const char* text;
    bool select;
    std::vector<Command> enabled, greyed;
  };
  // Without a selection the commands that take text out of the field are greyed, while those that
  // put text in stay enabled.
  const Case cases[] = {
      {"empty field", "", false, {Command::Paste, Command::PasteAsQuotation, Command::SelectAll,
                                  Command::ShowInsertionPoint, Command::InsertRecipient},
       {Command::Cut, Command::Copy, Command::Clear, Command::EnterSelection, Command::AddAsRecipient}},
      {"selection", "needle", true, {Command::Cut, Command::Copy, Command::Clear, Command::EnterSelection,
                                     Command::Paste, Command::SelectAll, Command::InsertRecipient,
                                     Command::AddAsRecipient},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    find->SearchField()->setText(c.text);
    // setText leaves nothing selected, so the selection has to be made after it.
    if (c.select) find->SearchField()->selectAll();
    UpdateCommandStates(false);
    ExpectCommandStates(c.enabled, c.greyed);
  }
}

TEST_F(EditCommandsTest, PasteAsQuotationReplacesTheSelectionWithMarkedLines) {
  ASSERT_TRUE(ChooseCommand(Command::Find));
  FindWindow* find = TheFindWindow();
  ASSERT_NE(find, nullptr);
  find->SearchField()->setFocus();
  find->SearchField()->setText("before OLD after");
  // "before " is 7 characters long, so this selects just OLD and the spaces on both sides stay in
  // the result.
  find->SearchField()->setSelection(7, 3);
  QApplication::clipboard()->setText("quoted");
  Pump();
  UpdateCommandStates(false);
  ASSERT_TRUE(ChooseCommand(Command::PasteAsQuotation));
  EXPECT_EQ(find->SearchField()->text(), "before >quoted after");
}

TEST_F(EditCommandsTest, AddAsRecipientAndInsertRecipientUseTheFocusedField) {
  ASSERT_TRUE(ChooseCommand(Command::Find));
  FindWindow* find = TheFindWindow();
  ASSERT_NE(find, nullptr);
  find->SearchField()->setFocus();
  find->SearchField()->setText("write to  Ann Lee  now");
  // Characters 8 to 17 are two spaces, "Ann Lee" and one more space, so the name added must have
  // been trimmed.
  find->SearchField()->setSelection(8, 10);
  Pump();
  UpdateCommandStates(false);
  ASSERT_TRUE(ChooseCommand(Command::AddAsRecipient));
  EXPECT_EQ(RecipientNames(), std::vector<std::string>{"Ann Lee"});
  // Adding the name also has to fill the menu; the check guards the front() below.
  ASSERT_EQ(CommandMenu(Command::InsertRecipient)->actions().size(), 1);
  // Choosing the name from Insert Recipient replaces the selection.
  find->SearchField()->setSelection(0, 5);
  UpdateCommandStates(false);
  CommandMenu(Command::InsertRecipient)->actions().front()->trigger();
  EXPECT_EQ(find->SearchField()->text(), "Ann Lee to  Ann Lee  now");
}

TEST_F(EditCommandsTest, EnterSelectionMakesTheSearchText) {
  ASSERT_TRUE(ChooseCommand(Command::Find));
  FindWindow* find = TheFindWindow();
  find->SearchField()->setFocus();
  find->SearchField()->setText("take this word");
  find->SearchField()->setSelection(5, 4);
  Pump();
  UpdateCommandStates(false);
  ASSERT_TRUE(ChooseCommand(Command::EnterSelection));
  EXPECT_EQ(ProgramFindSearch().SearchText(), "this");
  // The selected word becomes the whole content of the field, not only the search text.
  EXPECT_EQ(find->SearchField()->text(), "this");
  // No UpdateCommandStates comes in between, so the new search text itself must have enabled Find
  // Next.
  EXPECT_TRUE(IsCommandEnabled(Command::FindNext));
}

}  // namespace
