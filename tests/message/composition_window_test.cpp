/*
 * Drives composition windows as a user would, with keys, clicks, drops and menu commands, and
 * checks the widgets, the Summary in the Out mailbox and the bytes of OUT.MBX. A window gets its
 * Summary when it is created; SaveComposition, or a close answered with Save, then moves the shown
 * text and tool bar options into the mailbox, and OpenMessage builds a window from them again.
 * Alerts are answered from ui().answers, which must be filled before the call that asks: 1 is
 * Cancel, 2 Discard, 3 Save.
 */
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <sys/resource.h>

#include <csignal>

#include "app/settings.h"
#include "mailtext/message_options.h"
#include "message/composition.h"
#include "message/composition_window.h"
#include "message/message_text.h"
#include "message/message_window.h"
#include "message/own_address.h"
#include "message/save_as_command.h"
#include "resources/string_ids.h"
#include "app/files.h"
#include "store/mailbox_ops.h"
#include "store/toc.h"
#include "tests/message/windows_fixture.h"

namespace {

// Shared steps for the tests below. The tests do not touch a window pointer again once CloseChild
// has returned true; they go on with the Summary, which outlives the window if the message was
// saved.
class CompositionWindowTest : public WindowsTest {
 protected:
  CompositionWindow* New(const CompositionText& text = {}) {
    CompositionWindow* window = CreateComposition(text);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a pointer.
    EXPECT_NE(window, nullptr);
    ShowComposition(window);
    Pump();
    return window;
  }
  // A composition to one recipient whose options word has `bits` in the
  // place of `mask`, as a message that chose them would.
  CompositionWindow* NewWithOptions(unsigned short mask, unsigned short bits) {
    CompositionText text;
    text.fields[kFieldTo] = "ann@x.org";
    CompositionWindow* window = New(text);
    // Clears the masked bits, then sets the wanted ones, so the other options keep the values New
    // gave them. The cast is needed because the operators work on int.
    window->ApplyOptions(static_cast<unsigned short>((window->MessageSummary()->options & ~mask) | bits));
    return window;
  }
  // Sends key events instead of setting the text, so the window's own key handling runs and the
  // composition becomes changed as it does under a user's hands.
  static void Type(QTextEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
  }
  Toc* Out() { return SystemMailbox(kMailboxOut); }
};

TEST_F(CompositionWindowTest, NewMessageHasAnOutSummaryUntilClosedUntouched) {
  // Set before the command because the From field is filled from these two as the window opens:
  // address, then the name in parentheses.
  SetSettingText(kSettingPopAccount, "me@pop.org");
  SetSettingText(kSettingRealName, "Me");
  ASSERT_TRUE(ChooseCommand(Command::NewMessage));
  Pump();
  std::vector<CompositionWindow*> windows = CompositionWindows();
  ASSERT_EQ(windows.size(), 1u);
  CompositionWindow* window = windows[0];
  EXPECT_EQ(window->Kind(), 4);
  EXPECT_EQ(window->Field(kFieldFrom)->toPlainText(), "me@pop.org (Me)");
  EXPECT_TRUE(window->Field(kFieldTo)->hasFocus());
  Toc* out = Out();
  // The summary is there before any save, and is unsendable as there is no recipient yet. The
  // untouched close below has to take it away again.
  ASSERT_EQ(out->summaries.size(), 1u);
  EXPECT_EQ(out->summaries[0]->status, kStatusUnsendable);
  EXPECT_FALSE(window->IsChanged());
  ASSERT_TRUE(CloseChild(window));
  Pump();
  EXPECT_TRUE(ui().alerts.empty());  // nothing to save
  EXPECT_TRUE(out->summaries.empty());
  EXPECT_EQ(ReadFile("OUT.MBX"), "");
}

// Each toggle of the tool bar says which choice it is: the switch's name.
TEST_F(CompositionWindowTest, ToolBarTogglesHaveTips) {
  CompositionWindow* window = New();
  // The order is that of the Toggle indexes, which also index kOptionToggles; a later test relies
  // on 1 being Word Wrap.
  const char* tips[5] = {"May Use QP", "Word Wrap", "Tabs In Body", "Keep Copies", "Text as Document"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(window->Toggle(i)->toolTip(), tips[i]) << i;
}

TEST_F(CompositionWindowTest, TypedMessageIsSavedAndReopened) {
  CompositionWindow* window = New();
  Type(window->Field(kFieldTo), "ann@x.org");
  Type(window->Field(kFieldSubject), "Gr");
  // These bytes are UTF-8 for two non-ASCII letters. The "e" is a separate literal because a hex
  // escape would otherwise take it in as a further digit.
  window->Field(kFieldSubject)->textCursor().insertText(QString::fromUtf8("\xC3\xBC\xC3\x9F" "e"));
  Type(window->Body(), "Hello Ann,");
  QTest::keyClick(window->Body(), Qt::Key_Return);
  // A body line that merely starts with "From " is stored as typed; a line in the full form of a
  // separator gets a ">" in front, as the copy test shows.
  Type(window->Body(), "From here on.");
  EXPECT_TRUE(window->IsChanged());
  EXPECT_TRUE(window->HasUnsavedChanges());
  ASSERT_TRUE(ChooseCommand(Command::Save));
  EXPECT_FALSE(window->IsChanged());
  Summary* summary = window->MessageSummary();
  EXPECT_EQ(summary->status, kStatusSendable);
  EXPECT_STREQ(summary->Subject(), "Gr\xC3\xBC\xC3\x9F" "e");
  std::string stored = ReadFile("OUT.MBX");
  EXPECT_NE(stored.find("\r\nTo: ann@x.org\r\n"), std::string::npos);
  EXPECT_NE(stored.find("\r\nSubject: Gr\xC3\xBC\xC3\x9F" "e\r\n"), std::string::npos);
  EXPECT_NE(stored.find("\r\n\r\nHello Ann,\r\nFrom here on.\r\n"), std::string::npos);
  EXPECT_EQ(window->windowTitle().toStdString(), SummaryTitle(summary));
  ASSERT_TRUE(CloseChild(window));
  Pump();
  EXPECT_TRUE(ui().alerts.empty());
  ASSERT_EQ(Out()->summaries.size(), 1u);

  // Opening an Out message gives a composition with the stored texts.
  ASSERT_EQ(OpenMessage(0, 0, summary), 1);
  Pump();
  // Opening sets summary->window. The cast tells a composition window from another kind of message
  // window.
  auto* again = dynamic_cast<CompositionWindow*>(summary->window);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Field(kFieldTo)->toPlainText(), "ann@x.org");
  // Saving ended the last line, so the body has one line end more than was typed. That must not
  // count as a change.
  EXPECT_EQ(again->Body()->toPlainText(), "Hello Ann,\nFrom here on.\n");
  EXPECT_FALSE(again->IsChanged());
  EXPECT_TRUE(again->SavedOnce());
}

TEST_F(CompositionWindowTest, ClosingAsksToSaveChanges) {
  CompositionWindow* window = New();
  Type(window->Field(kFieldCc), "cc@x.org");
  // Cancel makes CloseChild return false, and the window with its text has to stay.
  ui().answers = {1};  // Cancel
  EXPECT_FALSE(CloseChild(window));
  Pump();
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("Save changes"), std::string::npos);
  EXPECT_EQ(CompositionWindows().size(), 1u);
  ui().answers = {3};  // Save
  // Fetched before the close, since the window cannot be asked afterwards. The saved summary stays
  // in the Out mailbox.
  Summary* summary = window->MessageSummary();
  EXPECT_TRUE(CloseChild(window));
  Pump();
  EXPECT_TRUE(CompositionWindows().empty());
  ASSERT_EQ(Out()->summaries.size(), 1u);
  EXPECT_EQ(summary->status, kStatusUnsendable);  // only a Cc
  // The link to the window is cleared on closing, so that no one follows it to a window that is
  // gone.
  EXPECT_EQ(summary->window, nullptr);

  CompositionWindow* other = New();
  Type(other->Field(kFieldTo), "x@y");
  ui().answers = {2};  // Discard: never saved, so no summary either
  EXPECT_TRUE(CloseChild(other));
  Pump();
  // The count is still 1 from the message saved above; the discarded one has left no summary.
  EXPECT_EQ(Out()->summaries.size(), 1u);
}

// The save question names the composition by what its To and Subject say
// now, before and after a first save alike.
TEST_F(CompositionWindowTest, TheSaveQuestionNamesTheCurrentRecipientAndSubject) {
  CompositionWindow* window = New();
  Type(window->Field(kFieldTo), "Ann Lee <ann@x.org>");
  Type(window->Field(kFieldSubject), "Budget");
  // One answer for each of the three closes: Cancel, then Save, then Cancel on the reopened
  // window.
  ui().answers = {1, 3, 1};
  EXPECT_FALSE(CloseChild(window));
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text.find("No Recipient"), std::string::npos) << ui().alerts[0].text;
  EXPECT_EQ(ui().alerts[0].text.find("No Subject"), std::string::npos) << ui().alerts[0].text;
  EXPECT_NE(ui().alerts[0].text.find("Ann Lee"), std::string::npos) << ui().alerts[0].text;
  EXPECT_NE(ui().alerts[0].text.find("Budget"), std::string::npos) << ui().alerts[0].text;
  ASSERT_TRUE(CloseChild(window));  // Save
  Pump();
  Summary* summary = Out()->summaries.at(0);
  ASSERT_EQ(OpenMessage(0, 0, summary), 1);
  Pump();
  auto* again = dynamic_cast<CompositionWindow*>(summary->window);
  ASSERT_NE(again, nullptr);
  // Selected first so that typing replaces the old subject instead of adding to it.
  again->Field(kFieldSubject)->selectAll();
  Type(again->Field(kFieldSubject), "Budget 2027");
  EXPECT_FALSE(CloseChild(again));
  ASSERT_EQ(ui().alerts.size(), 3u);
  // The third question. The recipient appears by name, without the address, and the subject is the
  // one typed but not yet saved.
  EXPECT_NE(ui().alerts[2].text.find("'Ann Lee, Budget 2027'"), std::string::npos) << ui().alerts[2].text;
  EXPECT_STREQ(summary->Subject(), "Budget");  // the stored one until a save
}

TEST_F(CompositionWindowTest, SaveOntoAFullDiskKeepsTheWindowAndOldCopy) {
  CompositionWindow* window = New();
  Type(window->Field(kFieldTo), "ann@x.org");
  // This first save provides the old copy that the failed one must leave whole.
  ASSERT_EQ(SaveComposition(false, window), 1);
  std::string before = ReadFile("OUT.MBX");
  window->Body()->setPlainText(QString(9000, QLatin1Char('y')));
  // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
  // it lets the write fail with an error instead, much as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Leaves room for 100 bytes beyond the present file, far less than the 9000 characters of the
  // new body.
  small.rlim_cur = before.size() + 100;
  setrlimit(RLIMIT_FSIZE, &small);
  ui().answers = {3};
  bool closed = CloseChild(window);
  // Limit and signal are put back before Pump and the checks, so that nothing else in the test
  // process runs under them. The result waits in a variable.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  Pump();
  EXPECT_FALSE(closed);
  EXPECT_TRUE(window->IsChanged());
  // Whatever part of the new copy was written must be gone again, so the file is compared byte for
  // byte.
  EXPECT_EQ(ReadFile("OUT.MBX"), before);
}

TEST_F(CompositionWindowTest, TabInBodyTypesSpacesToTheNextStop) {
  SetSettingNumber(kSwitchTabsInBody, 1);
  CompositionWindow* window = New();
  Type(window->Body(), "abc");
  QTest::keyClick(window->Body(), Qt::Key_Tab);
  EXPECT_EQ(window->Body()->toPlainText(), "abc     ");  // 5 spaces to column 8
  // With a tab stop of 0 there is no column to fill to. The key must then add nothing, and must
  // not move the focus out of the body either.
  SetSettingNumber(kSettingTabStop, 0);
  QTest::keyClick(window->Body(), Qt::Key_Tab);
  EXPECT_EQ(window->Body()->toPlainText(), "abc     ");
  EXPECT_TRUE(window->Body()->hasFocus());

  SetSettingNumber(kSwitchTabsInBody, 0);
  CompositionWindow* plain = New();
  plain->Field(kFieldTo)->setFocus();
  // With the switch off, Tab goes from To through Subject, Cc and Bcc to the body, passing over
  // From and Attachments, which cannot be typed into.
  QTest::keyClick(plain->Field(kFieldTo), Qt::Key_Tab);
  EXPECT_TRUE(plain->Field(kFieldSubject)->hasFocus());  // From is skipped the other way too
  QTest::keyClick(plain->Field(kFieldSubject), Qt::Key_Tab);
  QTest::keyClick(plain->Field(kFieldCc), Qt::Key_Tab);
  QTest::keyClick(plain->Field(kFieldBcc), Qt::Key_Tab);
  EXPECT_TRUE(plain->Body()->hasFocus());
}

TEST_F(CompositionWindowTest, FromAndAttachmentsAreNotTypedInto) {
  CompositionWindow* window = New();
  QTest::keyClick(window->Field(kFieldFrom), Qt::Key_A);
  QTest::keyClick(window->Field(kFieldAttachments), Qt::Key_A);
  // One beep for each refused key.
  EXPECT_EQ(ui().beeps, 2);
  EXPECT_FALSE(window->IsChanged());

  AttachDocument(true, window, {"/tmp/a.txt", "/tmp/b c.bin"});
  // Each path is closed by a semicolon, so a path with a blank in it needs no quotes.
  EXPECT_EQ(window->Field(kFieldAttachments)->toPlainText(), "/tmp/a.txt;/tmp/b c.bin;");
  EXPECT_TRUE(window->IsChanged());
  EXPECT_TRUE(window->ToolBarOptions() & kOptionHasAttachments);

  // A click selects the whole entry; Delete removes it.
  QTextEdit* field = window->Field(kFieldAttachments);
  QTextCursor cursor = field->textCursor();
  // "/tmp/a.txt;" takes positions 0 to 10 and the second entry starts at 11, so 14 is three
  // characters into it. The cursor is set just to learn where on the screen to click.
  cursor.setPosition(14);  // inside "/tmp/b c.bin"
  field->setTextCursor(cursor);
  QPoint inside = field->cursorRect().center();
  // The click goes to the viewport, the child widget that receives a QTextEdit's mouse events.
  QTest::mouseClick(field->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  // The semicolon is part of the selection; if it stayed behind, Delete would leave an empty entry
  // in the list.
  EXPECT_EQ(field->textCursor().selectedText(), "/tmp/b c.bin;");
  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_EQ(field->toPlainText(), "/tmp/a.txt;");
}

TEST_F(CompositionWindowTest, DroppedFilesBecomeAttachments) {
  CompositionWindow* window = New();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/one.txt"), QUrl::fromLocalFile("/tmp/two.pdf")});
  QPoint where(window->width() / 2, window->height() / 2);
  // The drag events are built by hand and sent straight to the window. The enter event has to be
  // accepted, as Qt delivers a drop only after that.
  QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  EXPECT_EQ(HeaderFieldText(window, kFieldAttachments), "/tmp/one.txt;/tmp/two.pdf;");
  EXPECT_TRUE(window->IsChanged());
  SetHeaderFieldText(window, kFieldTo, "x@y\r\nz@w");
  // The text comes back with CRLF line ends, although a QTextEdit's plain text separates lines
  // with \n.
  EXPECT_EQ(HeaderFieldText(window, kFieldTo), "x@y\r\nz@w");
}

TEST_F(CompositionWindowTest, SentMessageIsReadOnly) {
  CompositionWindow* window = New();
  Type(window->Field(kFieldTo), "ann@x.org");
  Type(window->Body(), "text");
  ASSERT_EQ(SaveComposition(false, window), 1);
  Summary* summary = window->MessageSummary();
  ASSERT_TRUE(CloseChild(window));
  Pump();
  // Set while no window is open, so the window opened next takes its read-only state from the
  // stored status.
  SetStatus(summary, kStatusSent);
  ASSERT_EQ(OpenMessage(0, 0, summary), 1);
  Pump();
  auto* sent = dynamic_cast<CompositionWindow*>(summary->window);
  ASSERT_NE(sent, nullptr);
  EXPECT_TRUE(sent->MessageWasSent());
  QTest::keyClick(sent->Field(kFieldTo), Qt::Key_B);
  QTest::keyClick(sent->Body(), Qt::Key_B);
  // Both keys were refused, one in a field and one in the body.
  EXPECT_EQ(ui().beeps, 2);
  EXPECT_EQ(sent->Field(kFieldTo)->toPlainText(), "ann@x.org");
  EXPECT_FALSE(sent->SendButton()->isEnabled());
  EXPECT_FALSE(sent->Toggle(0)->isEnabled());
  EXPECT_FALSE(sent->SignatureChoice()->isEnabled());
  AttachDocument(true, sent, {"/tmp/x"});
  // Attaching from code is refused as well, not just typing.
  EXPECT_EQ(sent->Field(kFieldAttachments)->toPlainText(), "");
}

TEST_F(CompositionWindowTest, ToolBarShowsAndStoresTheOptions) {
  SetSettingNumber(kSwitchImmediateSend, 1);
  CompositionWindow* window = New();
  EXPECT_EQ(window->SendButton()->text(), "Send");
  SetSettingNumber(kSwitchImmediateSend, 0);
  // The window is already open, so its button is brought up to date through this call after the
  // switch has changed.
  RefreshSendButtons();
  EXPECT_EQ(window->SendButton()->text(), "Queue");
  Summary* summary = window->MessageSummary();
  unsigned short initial = summary->options;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(window->Toggle(i)->isChecked(), (initial & kOptionToggles[i]) != 0);
  window->Toggle(1)->setChecked(!window->Toggle(1)->isChecked());
  window->EncodingChoice()->setCurrentIndex(1);  // BinHex
  window->SignatureChoice()->setCurrentIndex(0);
  EXPECT_TRUE(window->IsChanged());
  ASSERT_EQ(SaveComposition(false, window), 1);
  // The XOR turns the expected bit round: if word wrap was set at first the result is 0, if it was
  // clear the result is the bit.
  EXPECT_EQ(summary->options & kOptionWordWrap, (initial & kOptionWordWrap) ^ kOptionWordWrap);
  EXPECT_EQ(summary->options & (kOptionMime | kOptionUuencode), 0);
  EXPECT_EQ(summary->options & kOptionSignatureMask, 0);
  EXPECT_TRUE(ChooseCommand(Command::Priority2));
  // The priority command reaches the summary at once, without another save.
  EXPECT_EQ(summary->priority, 2);
}

TEST_F(CompositionWindowTest, LongFieldsGrowAndTheFormScrollsAsAWhole) {
  CompositionWindow* window = New();
  QTextEdit* to = window->Field(kFieldTo);
  int oneLine = to->height();
  to->setPlainText("a@x,\nb@y,\nc@z");
  Pump();
  // Three lines need about three times the height; the 6 pixels allow for the part of the height
  // that does not grow with the lines.
  EXPECT_GE(to->height(), 3 * oneLine - 6);
  // The fields below must move down, or the grown one would cover them.
  EXPECT_GT(window->Field(kFieldFrom)->y(), to->y() + to->height());
  QString body;
  for (int i = 0; i < 200; ++i) body += QString("line %1\n").arg(i);
  window->Body()->setPlainText(body);
  Pump();
  QScrollBar* bar = window->ScrollArea()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  // The caret at the end brings the form down to it.
  window->Body()->setFocus();
  window->Body()->moveCursor(QTextCursor::End);
  Pump();
  EXPECT_GT(bar->value(), 0);
  // The form comes to rest on a whole number of scroll steps, except at the very end, where the
  // maximum need not be a multiple of the step.
  EXPECT_TRUE(bar->value() % bar->singleStep() == 0 || bar->value() == bar->maximum()) << bar->value();

  // Selecting with the mouse past the bottom edge scrolls the form on.
  bar->setValue(0);
  QWidget* viewport = window->Body()->viewport();
  // A point 5 pixels below the visible part of the form, converted to the body's coordinates
  // because the event is sent to the body.
  QPoint below = viewport->mapFrom(window->ScrollArea()->viewport(),
                                   QPoint(10, window->ScrollArea()->viewport()->height() + 5));
  // In a move event no button is newly pressed, so the button is NoButton while LeftButton is
  // among those held down.
  QMouseEvent drag(QEvent::MouseMove, below, viewport->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &drag);
  // The form scrolls by the 5 pixels of overshoot and at least one step more, so that holding the
  // mouse there keeps revealing text.
  EXPECT_GE(bar->value(), 5 + bar->singleStep());
}

TEST_F(CompositionWindowTest, SaveAsTextWithAndWithoutHeaders) {
  CompositionText text;
  text.fields[kFieldTo] = "  ann@x.org";
  text.fields[kFieldSubject] = "Hi";
  text.fields[kFieldAttachments] = "/tmp/a;";
  text.body = "Body\r\n";
  // Unlike the stored form, this one leaves out the empty From, Cc and Bcc lines and uses the
  // label "Attachments:".
  EXPECT_EQ(SaveAsText(text, true), "To: ann@x.org\r\nSubject: Hi\r\nAttachments: /tmp/a;\r\n\r\nBody\r\n");
  EXPECT_EQ(SaveAsText(text, false), "Body\r\n");
}

TEST_F(CompositionWindowTest, OpenWindowsRecordAndReopen) {
  CompositionWindow* unsaved = New();
  OpenWindowRecord record;
  // A record names a mailbox and a position in it, and an unsaved composition has no stored
  // message there to open again.
  EXPECT_FALSE(unsaved->DescribeOpenWindow(record));  // never stored
  Type(unsaved->Field(kFieldTo), "ann@x.org");
  ASSERT_EQ(SaveComposition(false, unsaved), 1);
  ASSERT_TRUE(unsaved->DescribeOpenWindow(record));
  EXPECT_EQ(record.kind, 4);
  EXPECT_EQ(record.mailbox, "Out");
  EXPECT_EQ(record.position, 0);
  // With true it also closes the windows, so the one found after RestoreOpenWindows was built from
  // the record.
  ASSERT_EQ(SaveOpenWindows(true), 1);
  Pump();
  EXPECT_TRUE(CompositionWindows().empty());
  RestoreOpenWindows();
  Pump();
  ASSERT_EQ(CompositionWindows().size(), 1u);
  EXPECT_EQ(CompositionWindows()[0]->Field(kFieldTo)->toPlainText(), "ann@x.org");
}

// The signature pop-up shows the message's choice and saving keeps it: None
// and Signature always, the alternate signature (1 or 3) only for a message
// that chose it.
// Saving keeps the message's encoding: uuencode shows as "MIME" and stays
// uuencode; choosing BinHex clears both MIME-family bits.
TEST_F(CompositionWindowTest, EncodingPopUpKeepsTheMessagesChoice) {
  struct Case {
    unsigned short encoding;
    const char* shown;
  } const cases[] = {{kOptionMime, "MIME"}, {kOptionUuencode, "MIME"}, {0, "BinHex"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    // Both encoding bits are cleared first, so the case's value is the only encoding set.
    CompositionWindow* window = NewWithOptions(kOptionMime | kOptionUuencode, c.encoding);
    Summary* summary = window->MessageSummary();
    EXPECT_EQ(window->EncodingChoice()->currentText().toStdString(), c.shown);
    window->MarkChanged();
    ASSERT_EQ(SaveComposition(false, window), 1);
    // Both bits are compared together: a uuencode message must not come back as MIME merely
    // because the pop-up shows that word.
    EXPECT_EQ(summary->options & (kOptionMime | kOptionUuencode), c.encoding);
    // The BinHex case has no bits to clear, so it skips this step.
    if (c.encoding) {
      window->EncodingChoice()->setCurrentIndex(1);
      window->MarkChanged();
      ASSERT_EQ(SaveComposition(false, window), 1);
      EXPECT_EQ(summary->options & (kOptionMime | kOptionUuencode), 0);
    }
    ASSERT_TRUE(CloseChild(window));
    Pump();
  }
}

TEST_F(CompositionWindowTest, SignaturePopUpKeepsTheMessagesChoice) {
  // The choices 1 and 3 share one shown name but are different values, so the stored bits are
  // checked as well as the text; items is the number of entries the pop-up offers.
  struct Case {
    unsigned short choice;
    int items;
    const char* shown;
  } const cases[] = {
      {0, 2, "None"},
      {2, 2, "Signature"},
      {1, 3, "Alternate Signature"},
      {3, 3, "Alternate Signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    CompositionWindow* window = NewWithOptions(kOptionSignatureMask, c.choice);
    Summary* summary = window->MessageSummary();
    QComboBox* popUp = window->SignatureChoice();
    EXPECT_EQ(popUp->count(), c.items);
    EXPECT_EQ(popUp->currentText().toStdString(), c.shown);
    window->MarkChanged();
    ASSERT_EQ(SaveComposition(false, window), 1);
    EXPECT_EQ(summary->options & kOptionSignatureMask, c.choice);
    // Opened again from the Out mailbox, the tool bar shows the same.
    ASSERT_TRUE(CloseChild(window));
    Pump();
    ASSERT_EQ(OpenComposition(summary, 0), 1);
    Pump();
    ASSERT_FALSE(CompositionWindows().empty());
    // The old pointer is no longer valid after the close. Index 0 is the right window because each
    // round closes its own before the next begins.
    window = CompositionWindows()[0];
    EXPECT_EQ(window->SignatureChoice()->currentText().toStdString(), c.shown);
    EXPECT_EQ(window->ToolBarOptions() & kOptionSignatureMask, c.choice);
    // None chosen: the alternate stays offered, and None is what is stored.
    if (c.items == 3) {
      window->SignatureChoice()->setCurrentIndex(0);
      window->MarkChanged();
      ASSERT_EQ(SaveComposition(false, window), 1);
      EXPECT_EQ(summary->options & kOptionSignatureMask, 0);
      // The alternate is still in the list after None was saved, so the user can go back to it in
      // the same window.
      EXPECT_EQ(window->SignatureChoice()->count(), 3);
    }
    ASSERT_TRUE(CloseChild(window));
    Pump();
  }
}

// A copy made while the composition is open and changed carries the text
// it shows, byte for byte; the Out copy and the window keep theirs.
TEST_F(CompositionWindowTest, CopyOfAChangedCompositionCarriesItsShownText) {
  MakeMailbox("Work", "WORK.MBX", "");
  SetSettingText(kSettingPopAccount, "me@pop.org");
  // Done after the account setting has changed, so that From is made from the new address the
  // cases below expect.
  ForgetOwnAddress();
  CompositionText text;
  text.fields[kFieldTo] = "ann@x.org";
  text.fields[kFieldSubject] = "Plans";
  text.body = "First draft\r\n";
  CompositionWindow* window = New(text);
  ASSERT_EQ(SaveComposition(false, window), 1);
  Summary* summary = window->MessageSummary();
  // Kept to prove at the end that the copies wrote nothing to the Out mailbox.
  std::string stored = ReadFile("OUT.MBX");

  struct Case {
    const char* name;
    bool change;
    const char* expected;  // the copy's text after its separator line
  } const cases[] = {
      {"unchanged: the stored bytes", false,
       "To: ann@x.org\r\nFrom: me@pop.org\r\nSubject: Plans\r\nCc: \r\nBcc: \r\nX-Attachments: \r\n\r\nFirst draft\r\n"},
      {"changed: what the window shows", true,
       "To: ann@x.org, bob@x.org\r\nFrom: me@pop.org\r\nSubject: Plans \xc3\xa9t\xc3\xa9\r\nCc: \r\nBcc: \r\n"
       "X-Attachments: \r\n\r\nSecond draft\r\n>From ???@??? Sat Jan 01 10:00:00 2000\r\nEnd\r\n"},
  };
  Toc* work = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.change) {
      window->SetFieldText(kFieldTo, "ann@x.org, bob@x.org");
      window->SetFieldText(kFieldSubject, "Plans \xc3\xa9t\xc3\xa9");
      // kFieldCount, one past the last header field, stands for the body here. The middle line has
      // the form of a separator, so the copy must carry it with ">" in front or it would read as
      // the start of another message.
      window->SetFieldText(kFieldCount, "Second draft\r\nFrom ???@??? Sat Jan 01 10:00:00 2000\r\nEnd\r\n");
      window->MarkChanged();
    }
    // Selects exactly this message for the transfer and clears any selection left on others.
    for (Summary* s : Out()->summaries) s->selected = s == summary;
    ASSERT_EQ(TransferMessages(Out(), kTransferCopy, nullptr, DataDir(), "-> Work"), 1);
    work = FindMailbox(DataDir(), "Work", false);
    ASSERT_NE(work, nullptr);
    Summary* copy = work->summaries.back();
    // The summary's offset and length mark out the message in the file, separator line included,
    // so this also checks that the new entry points at the right bytes.
    std::string bytes = ReadFile("WORK.MBX").substr(static_cast<size_t>(copy->offset), static_cast<size_t>(copy->length));
    size_t lineEnd = bytes.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_TRUE(IsSeparatorLine(bytes.c_str(), static_cast<int>(lineEnd))) << bytes;
    EXPECT_EQ(bytes.substr(lineEnd + 2), c.expected);
    // The copy gets a status of its own instead of the one the Out message has.
    EXPECT_EQ(copy->status, kStatusUnsent);
    std::optional<std::string> read = ReadMessageText(copy, 1);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.expected);
    EXPECT_STREQ(copy->Subject(), c.change ? "Plans \xc3\xa9t\xc3\xa9" : "Plans");
    // Copying is not saving: a changed composition stays changed.
    EXPECT_EQ(window->IsChanged(), c.change);
  }
  EXPECT_EQ(work->summaries.size(), 2u);
  EXPECT_EQ(ReadFile("OUT.MBX"), stored);
  // The Out summary keeps the stored subject although the second copy already has the new one.
  EXPECT_STREQ(summary->Subject(), "Plans");
  EXPECT_TRUE(ui().alerts.empty());
  // The window's own save still goes to the Out mailbox.
  ASSERT_EQ(SaveComposition(false, window), 1);
  EXPECT_STREQ(summary->Subject(), "Plans \xc3\xa9t\xc3\xa9");
}

}  // namespace
