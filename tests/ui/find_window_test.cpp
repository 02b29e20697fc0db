// The Find window in the frame: the field taken over by its buttons, a hit
// opened with its text selected, the switches written back, and the Edit
// command states of message, composition and mailbox windows.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPlainTextEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

#include "nickname/recipient_menus.h"
#include "nickname/recipient_names.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "resources/string_ids.h"
#include "store/mailbox_window.h"
#include "store/toc.h"
#include "tests/message/fetch_into_in.h"
#include "tests/message/windows_fixture.h"
#include "tests/ui/command_states.h"
#include "ui/find_all_window.h"
#include "ui/find_search.h"
#include "ui/find_window.h"
#include "ui/register_windows.h"

namespace {

class FindWindowTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    RegisterUiWindows();
    // The program's one search outlives a test: its text and place would
    // carry a search on where the test before left it.
    ProgramFindSearch().SetSearchText("");
    ProgramFindSearch().RequestReset();
  }
  // Opens the Find window and presses Next for `text`: the window, or null.
  FindWindow* FindNext(const QString& text) {
    if (!ChooseCommand(Command::Find)) return nullptr;
    FindWindow* find = TheFindWindow();
    if (!find) return nullptr;
    find->SearchField()->setText(text);
    find->Button(2)->click();  // Next
    Pump();
    return find;
  }
};

TEST_F(FindWindowTest, NextButtonOpensTheHitWithItsTextSelected) {
  WriteFile("IN.MBX", Message("a@example.org", "first", "nothing\r\n") +
                          Message("b@example.org", "second", "caf\xc3\xa9\r\nthe Needle is here\r\n"));
  FindWindow* find = FindNext("needle");
  ASSERT_NE(find, nullptr);
  std::vector<MessageWindow*> messages = MessageWindows();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->Body()->textCursor().selectedText(), "Needle");
  // Match Case ticked: no more instances, and the hit's window closes.
  find->MatchCaseBox()->setChecked(true);
  find->SearchField()->setText("Needle");
  ui().alerts.clear();
  find->Button(2)->click();
  Pump();
  ASSERT_EQ(MessageWindows().size(), 1u);
  find->Button(2)->click();
  Pump();
  ASSERT_FALSE(ui().alerts.empty());
  EXPECT_EQ(ui().alerts.back().text, "No more instances of 'Needle' found.");
  EXPECT_TRUE(MessageWindows().empty());
  // Closing writes the boxes back to the switches.
  find->SummariesOnlyBox()->setChecked(true);
  CloseChild(find);
  Pump();
  EXPECT_EQ(TheFindWindow(), nullptr);
  EXPECT_EQ(GetSettingNumber(kSwitchFindMatchCase), 1);
  EXPECT_EQ(GetSettingNumber(kSwitchFindSummariesOnly), 1);
}

// A hit in flowed text shown joined is selected where the window shows it.
TEST_F(FindWindowTest, FindAllListsEveryHitAndARowOpensItsMessageWithTheHitSelected) {
  WriteFile("IN.MBX", Message("a@example.org", "first", "a needle\r\n") +
                          Message("b@example.org", "second", "caf\xc3\xa9\r\nthe Needle is here\r\n"));
  ASSERT_TRUE(ChooseCommand(Command::Find));
  FindWindow* find = TheFindWindow();
  ASSERT_NE(find, nullptr);
  find->SearchField()->setText("needle");
  find->Button(5)->click();  // Find All
  Pump();
  FindAllWindow* list = nullptr;
  for (toolkit::MdiChild* child : ChildWindows())
    if (auto* window = dynamic_cast<FindAllWindow*>(child)) list = window;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->windowTitle(), "Find All: needle");
  ASSERT_EQ(list->List()->topLevelItemCount(), 2);
  EXPECT_EQ(list->List()->topLevelItem(1)->text(1), "b@example.org");
  EXPECT_EQ(list->List()->topLevelItem(1)->text(2), "second");
  EXPECT_EQ(list->List()->topLevelItem(1)->text(4), "the Needle is here");
  EXPECT_EQ(list->Status()->text(), "2 found.");
  EXPECT_TRUE(MessageWindows().empty());
  EXPECT_TRUE(ui().alerts.empty());
  // Enter on the second row.
  list->List()->setCurrentItem(list->List()->topLevelItem(1));
  emit list->List()->itemActivated(list->List()->topLevelItem(1), 0);
  Pump();
  std::vector<MessageWindow*> messages = MessageWindows();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->Body()->textCursor().selectedText(), "Needle");
}

TEST_F(FindWindowTest, TheReadingPanesTextIsCopiedAndEnteredAsAMessageWindowsIs) {
  SetSettingNumber(kSettingReadingPane, 1);
  WriteFile("IN.MBX", Message("a@example.org", "first", "the word zebra here\r\n"));
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  MailboxWindow* mailbox = OpenMailboxWindow(in, 0);
  Pump();
  mailbox->List()->selectionModel()->select(mailbox->List()->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect);
  Pump();
  ASSERT_NE(mailbox->Pane(), nullptr);
  auto* pane = static_cast<QPlainTextEdit*>(mailbox->Pane()->Widget());
  ASSERT_TRUE(pane->find("zebra"));
  pane->setFocus();
  Pump();
  UpdateCommandStates(false);
  // The message commands act on the list's selection, the Edit commands on the pane.
  EXPECT_TRUE(IsCommandEnabled(Command::Reply));
  EXPECT_TRUE(ChooseCommand(Command::Copy));
  EXPECT_EQ(QApplication::clipboard()->text(), "zebra");
  EXPECT_TRUE(ChooseCommand(Command::EnterSelection));
  EXPECT_EQ(ProgramFindSearch().SearchText(), "zebra");
  EXPECT_TRUE(MessageWindows().empty());
}

TEST_F(FindWindowTest, HitInJoinedFlowedTextIsSelectedWhereItIsShown) {
  SetSettingNumber(kSwitchJoinFlowedText, 1);
  WriteFile("IN.MBX", Message("b@example.org", "flowed\r\nContent-Type: text/plain; format=flowed",
                              "A paragraph that \r\n goes on with the needle \r\nin it.\r\n"));
  ASSERT_NE(FindNext("needle"), nullptr);
  std::vector<MessageWindow*> messages = MessageWindows();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0]->Body()->toPlainText().endsWith("A paragraph that goes on with the needle in it.\n"));
  EXPECT_EQ(messages[0]->Body()->textCursor().selectedText(), "needle");
}

// The same for flowed text that came as one part of a multipart message
// (its part header, which said it was flowed, is not stored). A word of its
// own: the program's search goes on from where the test before left it.
TEST_F(FindWindowTest, HitInAJoinedFlowedPartIsSelectedWhereItIsShown) {
  SetSettingNumber(kSwitchJoinFlowedText, 1);
  ASSERT_EQ(FetchIntoIn("From: b@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
                        "--a\r\nContent-Type: text/plain; format=flowed\r\n\r\n"
                        "A paragraph that \r\n goes on with the thimble \r\nin it.\r\n"
                        "--a\r\nContent-Type: text/html\r\n\r\n<p>A paragraph with the thimble in it.</p>\r\n"
                        "--a--\r\n"),
            1);
  ASSERT_NE(FindNext("thimble"), nullptr);
  std::vector<MessageWindow*> messages = MessageWindows();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0]->Body()->toPlainText().endsWith("A paragraph that goes on with the thimble in it.\n"));
  EXPECT_EQ(messages[0]->Body()->textCursor().selectedText(), "thimble");
}

TEST_F(FindWindowTest, EditStatesByWindowKindAndFocus) {
  // A name on the recipient list, so that Insert Recipient has a menu.
  InsertRecipientName("Ann Lee");
  RebuildRecipientMenus();
  WriteFile("IN.MBX", Message("a@example.org", "first", "some body text\r\n"));
  Toc* in = FindMailbox(dir_, "In", false);
  ASSERT_NE(in, nullptr);
  QApplication::clipboard()->setText("clip");

  // Mailbox window: Select All and Sort, no text commands.
  OpenMailboxWindow(in, 0);
  Pump();
  UpdateCommandStates(false);
  ExpectCommandStates({Command::SelectAll, Command::Sort}, {Command::Copy, Command::Paste});

  // Message window: its text can be selected and copied but not changed.
  ASSERT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);
  MessageWindow* message = MessageWindows().front();
  message->Body()->setFocus();
  message->Body()->selectAll();
  Pump();
  UpdateCommandStates(false);
  ExpectCommandStates({Command::Copy, Command::EnterSelection, Command::ShowInsertionPoint},
                      {Command::Cut, Command::Clear, Command::Paste, Command::Undo, Command::Sort});

  // Composition window: its body takes everything, Paste As Quotation too.
  CompositionWindow* composition = CreateComposition(CompositionText{});
  ASSERT_NE(composition, nullptr);
  ShowComposition(composition);
  composition->Body()->setFocus();
  Pump();
  UpdateCommandStates(false);
  ExpectCommandStates({Command::Paste, Command::PasteAsQuotation, Command::InsertRecipient},
                      {Command::Copy, Command::AddAsRecipient});
  QApplication::clipboard()->setText("line one\nline two");
  ASSERT_TRUE(ChooseCommand(Command::PasteAsQuotation));
  EXPECT_EQ(composition->Body()->toPlainText(), ">line one\n>line two");
  UpdateCommandStates(false);
  EXPECT_TRUE(IsCommandEnabled(Command::Undo));
  composition->DiscardChanges();
}

TEST_F(FindWindowTest, ShowInsertionPointPutsTheCaretLineAtTheTop) {
  std::string body;
  for (int line = 0; line < 200; ++line) body += "line " + std::to_string(line) + "\r\n";
  WriteFile("IN.MBX", Message("a@example.org", "long", body));
  Toc* in = FindMailbox(dir_, "In", false);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);
  QPlainTextEdit* text = MessageWindows().front()->Body();
  text->setFocus();
  Pump();
  QTextCursor cursor(text->document()->findBlockByNumber(150));
  text->setTextCursor(cursor);
  text->verticalScrollBar()->setValue(0);
  Pump();
  UpdateCommandStates(false);
  ASSERT_TRUE(ChooseCommand(Command::ShowInsertionPoint));
  EXPECT_EQ(text->verticalScrollBar()->value(), 150);
  // A caret in sight stays where it is.
  text->verticalScrollBar()->setValue(145);
  ASSERT_TRUE(ChooseCommand(Command::ShowInsertionPoint));
  EXPECT_EQ(text->verticalScrollBar()->value(), 145);
}

TEST_F(FindWindowTest, ShowInsertionPointScrollsTheCompositionForm) {
  CompositionWindow* composition = CreateComposition(CompositionText{});
  ASSERT_NE(composition, nullptr);
  ShowComposition(composition);
  QString text;
  for (int line = 0; line < 200; ++line) text += QString("line %1\n").arg(line);
  composition->Body()->setPlainText(text);
  composition->Body()->setFocus();
  Pump();
  auto* form = composition->findChild<QScrollArea*>();
  ASSERT_NE(form, nullptr);
  QTextCursor cursor(composition->Body()->document()->findBlockByNumber(150));
  composition->Body()->setTextCursor(cursor);
  form->verticalScrollBar()->setValue(0);
  Pump();
  auto caretInForm = [&] {
    QRect caret = composition->Body()->cursorRect();
    return QRect(composition->Body()->viewport()->mapTo(form->viewport(), caret.topLeft()), caret.size());
  };
  ASSERT_FALSE(form->viewport()->rect().contains(caretInForm()));
  UpdateCommandStates(false);
  ASSERT_TRUE(ChooseCommand(Command::ShowInsertionPoint));
  Pump();
  EXPECT_TRUE(form->viewport()->rect().contains(caretInForm()));
  EXPECT_EQ(caretInForm().top(), 0);
  composition->DiscardChanges();
}

TEST_F(FindWindowTest, EnterInTheFieldFindsTheNextInstance) {
  WriteFile("IN.MBX", Message("a@example.org", "first", "a needle here\r\n"));
  ASSERT_TRUE(ChooseCommand(Command::Find));
  FindWindow* find = TheFindWindow();
  ASSERT_NE(find, nullptr);
  find->SearchField()->setText("needle");
  QTest::keyClick(find->SearchField(), Qt::Key_Return);
  Pump();
  std::vector<MessageWindow*> messages = MessageWindows();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->Body()->textCursor().selectedText(), "needle");
}

// Find again while the window is open brings it back with the focus in its
// field, so the Edit commands act on it; recorded at quit, it reopens at start
// where the built-in place puts it in the frame as it is now.
TEST_F(FindWindowTest, BroughtBackWithItsFieldFocusedAndReopenedFromTheRecord) {
  WriteFile("IN.MBX", Message("a@example.org", "first", "a haystack here\r\n"));
  ASSERT_TRUE(ChooseCommand(Command::Find));
  FindWindow* find = TheFindWindow();
  ASSERT_NE(find, nullptr);
  auto* sub = qobject_cast<QMdiSubWindow*>(find->parentWidget());
  ASSERT_NE(sub, nullptr);
  QSize area = window_->MdiArea()->viewport()->size();
  EXPECT_EQ(sub->pos(), QPoint(60 * area.width() / 640, 345 * area.height() / 480));

  find->SearchField()->setText("haystack");
  find->Button(2)->click();  // Next: the hit's message window comes to the front
  Pump();
  ASSERT_EQ(MessageWindows().size(), 1u);
  ASSERT_TRUE(ChooseCommand(Command::Find));
  Pump();
  EXPECT_EQ(QApplication::focusWidget(), find->SearchField());
  UpdateCommandStates(false);
  ExpectCommandStates({Command::ShowInsertionPoint, Command::SelectAll}, {});

  ASSERT_GE(SaveOpenWindows(false), 1);
  std::vector<OpenWindowRecord> records = ReadOpenWindowRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const OpenWindowRecord& r) { return r.kind == 5; }));
  window_->MdiArea()->closeAllSubWindows();
  Pump();
  ASSERT_EQ(TheFindWindow(), nullptr);
  WriteOpenWindowRecords({records.begin(), records.end()});
  RestoreOpenWindows();
  Pump();
  ASSERT_NE(TheFindWindow(), nullptr);
  EXPECT_EQ(TheFindWindow()->SearchField()->text(), "haystack");
}

}  // namespace
