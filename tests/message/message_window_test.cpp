/*
 * Drives message windows inside the main window: opening, showing, saving, moving and closing
 * messages, and opening the files their attachment lines name. A test writes or fetches IN.MBX,
 * takes the In mailbox built from it and opens one of its summaries; the summary's window pointer
 * ties record and window together until the window closes. Pump runs between an action and the
 * checks that depend on it. The attachment tests put a recording function in place of the opener,
 * so paths are collected instead of being handed to the desktop.
 */
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <filesystem>

#include "app/files.h"
#include "app/settings.h"
#include "message/attachment_opening.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "message/priority_list.h"
#include "resources/string_ids.h"
#include "store/mailbox_menus.h"
#include "store/mailbox_window.h"
#include "store/store_hooks.h"
#include "store/toc.h"
#include "tests/message/fetch_into_in.h"
#include "tests/message/windows_fixture.h"

namespace {

class MessageWindowTest : public WindowsTest {
 protected:
  // Writes messages numbered from 1, so summaries[0] is "Note 1". The number is also the day in
  // March 1994, which limits count to 31. The folded Received header gives the filter something to
  // hide.
  Toc* In(int count) {
    std::string content;
    for (int i = 1; i <= count; ++i)
      content += Separator(1994, 3, i) + "Received: from relay\r\n\tby host\r\nFrom: Ann <ann@x.org>\r\nSubject: Note " +
                 std::to_string(i) + "\r\n\r\nBody of message " + std::to_string(i) + "\r\n";
    WriteFile("IN.MBX", content);
    Toc* in = SystemMailbox(kMailboxIn);
    EXPECT_NE(in, nullptr);
    return in;
  }
  // Expects success, so tests of a refused message call OpenMessage themselves. The result is null
  // when the summary has no window or one of another kind, and callers check for that before using
  // it.
  MessageWindow* Open(Summary* summary) {
    EXPECT_EQ(OpenMessage(0, 0, summary), 1);
    Pump();
    return dynamic_cast<MessageWindow*>(summary->window);
  }
};

TEST_F(MessageWindowTest, OpensFilteredTextAndMarksRead) {
  Toc* in = In(2);
  Summary* first = in->summaries[0];
  ASSERT_EQ(first->status, kStatusUnread);
  MessageWindow* window = Open(first);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Kind(), 3);
  EXPECT_EQ(ActiveWindowKind(), 3);
  // Received has gone together with its indented second line, and the stored CRLF line ends have
  // become single newlines.
  EXPECT_EQ(window->Body()->toPlainText(), "From: Ann <ann@x.org>\nSubject: Note 1\n\nBody of message 1\n");
  EXPECT_EQ(window->SubjectField()->text(), "Note 1");
  EXPECT_EQ(window->windowTitle().toStdString(), SummaryTitle(first));
  // Opening alone turns the status from unread to read; nothing has been closed or saved yet.
  EXPECT_EQ(first->status, kStatusRead);
  EXPECT_EQ(MessageWindows(), std::vector<MessageWindow*>{window});
  // Opening it again brings the same window to the front.
  EXPECT_EQ(OpenMessage(0, 0, first), 1);
  EXPECT_EQ(ChildWindows().size(), 1u);

  // With every header shown (Shift on Open inverts the switch).
  SetSettingNumber(kSwitchShowAllHeaders, 1);
  MessageWindow* second = Open(in->summaries[1]);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->Body()->toPlainText().startsWith("Received: from relay\n\tby host\n"));
  // The list runs from the front window backwards, so the window opened last comes first.
  EXPECT_EQ(MessageWindows().front(), second);
}

// A message stored only in part is completed before its window opens,
// once; when its whole text cannot be had it opens as it is.
TEST_F(MessageWindowTest, APartMessageIsCompletedBeforeItOpens) {
  Toc* in = In(2);
  std::vector<Summary*> asked;
  // The hook stands in for fetching the rest of a message. It refers to local variables of this
  // test, so it is cleared at the end, before they go out of scope.
  StoreHooks().completePartial = [&](Summary* summary) {
    asked.push_back(summary);
    // The refusal for the second message plays the case where the whole text cannot be had; its
    // window must open all the same with the stored part.
    if (summary != in->summaries[0]) return false;
    // The new text goes into the mailbox before the window reads it, so the window shows "The
    // whole body" without knowing of the exchange. A result of 1 means that the text was replaced.
    return ReplaceMessageText(in, summary, "From: Ann <ann@x.org>\r\nSubject: Note 1\r\n\r\nThe whole body\r\n",
                              summary->date) == 1;
  };
  MessageWindow* whole = Open(in->summaries[0]);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->Body()->toPlainText(), "From: Ann <ann@x.org>\nSubject: Note 1\n\nThe whole body\n");
  EXPECT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);  // already open: not asked again
  MessageWindow* part = Open(in->summaries[1]);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Body()->toPlainText(), "From: Ann <ann@x.org>\nSubject: Note 2\n\nBody of message 2\n");
  // Two entries after three calls of OpenMessage: the second call for the first message found its
  // window open and did not reach the hook.
  EXPECT_EQ(asked, (std::vector<Summary*>{in->summaries[0], in->summaries[1]}));
  StoreHooks().completePartial = nullptr;
}

TEST_F(MessageWindowTest, UnreadableMessageOpensNoWindow) {
  Toc* in = In(1);
  // The file is spoiled after the summaries were made, so the records still look good and the
  // failure comes up when the text is read.
  WriteFile("IN.MBX", "garbage");
  EXPECT_EQ(OpenMessage(0, 0, in->summaries[0]), 0);
  EXPECT_TRUE(ChildWindows().empty());
  // The message was not shown, so it must not count as read.
  EXPECT_EQ(in->summaries[0]->status, kStatusUnread);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Error in reading file '" + PathOf("IN.MBX") + "'.");
  EXPECT_EQ(ReadFile("IN.MBX"), "garbage");
}

TEST_F(MessageWindowTest, TextCannotBeChanged) {
  Toc* in = In(1);
  MessageWindow* window = Open(in->summaries[0]);
  ASSERT_NE(window, nullptr);
  QString before = window->Body()->toPlainText();
  window->Body()->setFocus();
  QTest::keyClick(window->Body(), Qt::Key_X);
  QTest::keyClick(window->Body(), Qt::Key_Return);
  QTest::keyClick(window->Body(), Qt::Key_Backspace);
  // One beep for each of the three keys and no alert: plain typing is refused quietly, while a
  // paste, tried next, brings up a message.
  EXPECT_EQ(ui().beeps, 3);
  EXPECT_TRUE(ui().alerts.empty());
  QTest::keyClick(window->Body(), Qt::Key_V, Qt::ControlModifier);  // paste
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "That text cannot be modified.");
  // Selecting and copying are no change.
  QTest::keyClick(window->Body(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(window->Body(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(window->Body()->toPlainText(), before);
}

TEST_F(MessageWindowTest, EditedSubjectGoesToTheTableOfContents) {
  Toc* in = In(1);
  Summary* summary = in->summaries[0];
  MessageWindow* window = Open(summary);
  ASSERT_NE(window, nullptr);
  // Writing the table of contents first clears its dirty flag, so the flag seen after the close
  // must come from the edited subject.
  WriteToc(in, false);
  // "Neuer Betreff " takes 14 bytes, the u-umlaut 2 and the row of x 80, which makes 96 bytes. The
  // record keeps 63 of them, and its first 16 must hold the umlaut whole.
  window->SubjectField()->setText(QString::fromUtf8("Neuer Betreff \xC3\xBC") + QString(80, QLatin1Char('x')));
  // Nothing else is done to confirm the edit; closing the window is what carries the field into
  // the summary.
  ASSERT_TRUE(CloseChild(window));
  Pump();
  EXPECT_EQ(summary->window, nullptr);
  EXPECT_TRUE(in->dirty);
  EXPECT_EQ(strlen(summary->Subject()), 63u);
  EXPECT_EQ(std::string(summary->Subject()).substr(0, 16), "Neuer Betreff \xC3\xBC");
  EXPECT_NE(ReadFile("IN.MBX").find("Subject: Note 1"), std::string::npos);  // the message is unchanged
}

TEST_F(MessageWindowTest, MovedWindowReopensWhereItWasLeft) {
  Toc* in = In(1);
  Summary* summary = in->summaries[0];
  MessageWindow* window = Open(summary);
  ASSERT_NE(window, nullptr);
  // -1 marks a message without a recorded window place.
  EXPECT_EQ(summary->windowLeft, -1);
  SubOf(window)->setGeometry(40, 30, 420, 300);
  Pump();
  ASSERT_TRUE(CloseChild(window));
  Pump();
  EXPECT_EQ(summary->windowLeft, 40);
  EXPECT_EQ(summary->windowTop, 30);
  // The right and bottom edges are left plus width and top plus height: 40 + 420 = 460 and 30 +
  // 300 = 330. QRect::right() would give 459, so it cannot be used to fill these fields.
  EXPECT_EQ(summary->windowRight, 460);
  EXPECT_EQ(summary->windowBottom, 330);
  window = Open(summary);
  ASSERT_NE(window, nullptr);
  // The round trip must not drift: a window put back even one pixel off would wander a little with
  // each opening.
  EXPECT_EQ(SubOf(window)->geometry(), QRect(40, 30, 420, 300));
  // Not moved this time: the record stays.
  ASSERT_TRUE(CloseChild(window));
  Pump();
  EXPECT_EQ(summary->windowLeft, 40);
}

TEST_F(MessageWindowTest, NewWindowsCascadeAndZoomToTheirText) {
  Toc* in = In(2);
  MessageWindow* first = Open(in->summaries[0]);
  ASSERT_EQ(OpenMessage(1, 0, in->summaries[1]), 1);
  Pump();
  auto* second = dynamic_cast<MessageWindow*>(in->summaries[1]->window);
  ASSERT_NE(second, nullptr);
  QRect a = SubOf(first)->geometry(), b = SubOf(second)->geometry();
  EXPECT_EQ(a.topLeft(), QPoint(0, 0));
  // The second window is shifted by one cell height both across and down, which leaves the title
  // of the first in view.
  EXPECT_EQ(b.topLeft(), QPoint(toolkit::CellHeight(), toolkit::CellHeight()));
  // A short message gives a short window.
  EXPECT_LT(a.height(), window_->MdiArea()->viewport()->height() - 1);
  // Placing and sizing done by the program does not count as a move by the user.
  EXPECT_FALSE(first->MovedByUser());
}

TEST_F(MessageWindowTest, ArrowsMoveToNeighboursWhenSwitchedOn) {
  // The middle one of three messages is opened, so there is a neighbour in both directions.
  Toc* in = In(3);
  MessageWindow* window = Open(in->summaries[1]);
  ASSERT_NE(window, nullptr);
  QTest::keyClick(window->Body(), Qt::Key_Down);  // switch off: the text scrolls
  Pump();
  EXPECT_EQ(in->summaries[1]->window, window);

  SetSettingNumber(kSwitchPlainArrows, 1);
  // Moving on closes the old window and opens the neighbour's, so one child window remains, and
  // the selection in the mailbox moves along.
  QTest::keyClick(window->Body(), Qt::Key_Down);
  Pump();
  EXPECT_EQ(in->summaries[1]->window, nullptr);
  ASSERT_NE(in->summaries[2]->window, nullptr);
  EXPECT_TRUE(in->summaries[2]->selected);
  EXPECT_FALSE(in->summaries[1]->selected);
  EXPECT_EQ(ChildWindows().size(), 1u);
  auto* last = dynamic_cast<MessageWindow*>(in->summaries[2]->window);
  // Right goes the same way as Down. Message 3 has no successor, so no other window takes the
  // place of the closed one.
  QTest::keyClick(last->Body(), Qt::Key_Right);  // at the end the window just closes
  Pump();
  EXPECT_TRUE(ChildWindows().empty());

  SetSettingNumber(kSwitchPlainArrows, 0);
  // The two switches work apart from each other: with plain arrows off again, Ctrl with Left still
  // goes back to the previous message.
  SetSettingNumber(kSwitchCtrlArrows, 1);
  window = Open(in->summaries[1]);
  QTest::keyClick(window->Body(), Qt::Key_Left, Qt::ControlModifier);
  Pump();
  EXPECT_NE(in->summaries[0]->window, nullptr);
  EXPECT_EQ(in->summaries[1]->window, nullptr);
}

TEST_F(MessageWindowTest, PriorityPopUpAndShortcuts) {
  Toc* in = In(1);
  Summary* summary = in->summaries[0];
  MessageWindow* window = Open(summary);
  ASSERT_NE(window, nullptr);
  // The list index is the priority less one: priority 1 sits at index 0 and 5 at index 4. A
  // message without a priority of its own therefore starts at 3, index 2.
  EXPECT_EQ(window->Priority()->currentIndex(), 2);
  EXPECT_EQ(window->Priority()->count(), 5);
  EXPECT_EQ(window->Priority()->itemText(0), "(Highest)");
  EXPECT_TRUE(ChooseCommand(Command::Priority1));
  EXPECT_EQ(summary->priority, 1);
  EXPECT_EQ(window->Priority()->currentIndex(), 0);
  SetPriority(summary, 5);  // from elsewhere (the mailbox window)
  EXPECT_EQ(window->Priority()->currentIndex(), 4);
  window->Priority()->setCurrentIndex(1);
  // Qt emits activated() when the user picks an entry, not when setCurrentIndex changes it, so the
  // test has to send the signal itself.
  emit window->Priority()->activated(1);
  EXPECT_EQ(summary->priority, 2);
  // The shortcut typed into the text.
  QTest::keyClick(window->Body(), Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(summary->priority, 4);
  // The window takes Ctrl+4 as a command before the read-only text can refuse it; otherwise there
  // would be a beep.
  EXPECT_EQ(ui().beeps, 0);
}

TEST_F(MessageWindowTest, LargeMessageIsShownWhole) {
  std::string body;
  // The loop stops at the first line that brings the body to 70000 bytes or more, which is beyond
  // the 65535 a 16-bit length could hold.
  for (int i = 0; body.size() < 70000; ++i) body += "Line " + std::to_string(i) + " of a long message\r\n";
  WriteFile("IN.MBX", Separator(1994, 3, 1) + "Subject: big\r\n\r\n" + body);
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  MessageWindow* window = Open(in->summaries[0]);
  ASSERT_NE(window, nullptr);
  // StoredText keeps the CRLF line ends and leaves out the separator line, so its size is exactly
  // that of the header and body written above.
  EXPECT_EQ(window->StoredText().size(), std::string("Subject: big\r\n\r\n").size() + body.size());
  std::string lastLine = body.substr(body.rfind("Line "));
  // Takes off the CRLF, since the window ends its lines with a single newline. Finding the last
  // line shows that the end of the text was not cut off.
  lastLine.resize(lastLine.size() - 2);
  EXPECT_TRUE(window->Body()->toPlainText().endsWith(QString::fromStdString(lastLine) + "\n"));
}

TEST_F(MessageWindowTest, Windows1252TextIsShownAsSuch) {
  // The message names no charset, and these bytes are not valid UTF-8. In Windows-1252 0x93 and
  // 0x94 are curly quotes and 0x80 is the euro sign, whereas ISO 8859-1 has control characters
  // there.
  WriteFile("IN.MBX", Separator(1994, 3, 1) + "Subject: caf\xE9\r\n\r\n\x93quoted\x94 \x80 5\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  MessageWindow* window = Open(in->summaries[0]);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Body()->toPlainText(), QString::fromUtf8("Subject: caf\xC3\xA9\n\n\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC 5\n"));
}

// A body shows through the charset its stored header names, line by line:
// mail stored before its text was converted (the charset's bytes) and mail
// stored since (UTF-8 under the same header) read alike.
TEST_F(MessageWindowTest, BodiesShowThroughTheCharsetTheirHeaderNames) {
  const std::string koi8 = "Content-Type: text/plain; charset=KOI8-R\r\n";
  // The same Russian word is stored once in KOI8-R and once in UTF-8, both under a KOI8-R header.
  // The second message adds a line of KOI8-R bytes below the UTF-8 one, so a choice made once for
  // the whole body would garble one of the two lines. The third pairs an encoded subject in UTF-8
  // with a Shift_JIS body.
  WriteFile("IN.MBX", Separator(1994, 3, 1) + "Subject: old\r\n" + koi8 + "\r\n\xF0\xD2\xC9\xD7\xC5\xD4\r\n" +
                          Separator(1994, 3, 2) + "Subject: new\r\n" + koi8 +
                          "\r\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n\xF0\xD2\xC9\r\n" +
                          Separator(1994, 3, 3) + "Subject: =?utf-8?q?=E6=9D=B1?=\r\n" +
                          "Content-Type: text/plain; charset=Shift_JIS\r\n\r\n\x93\x8C\x8B\x9E\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->summaries.size(), 3u);
  const QString shown[] = {
      QString::fromUtf8("Subject: old\n\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"),
      QString::fromUtf8("Subject: new\n\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n\xD0\x9F\xD1\x80\xD0\xB8\n"),
      QString::fromUtf8("Subject: \xE6\x9D\xB1\n\n\xE6\x9D\xB1\xE4\xBA\xAC\n"),
  };
  // Taken before the windows open, to show that decoding happens for display and leaves the stored
  // bytes alone.
  const std::string before = ReadWholeFile(in->mailboxPath);
  for (int i = 0; i < 3; ++i) {
    MessageWindow* window = Open(in->summaries[static_cast<size_t>(i)]);
    ASSERT_NE(window, nullptr) << i;
    EXPECT_EQ(window->Body()->toPlainText(), shown[i]) << i;
  }
  EXPECT_EQ(ReadWholeFile(in->mailboxPath), before);
}

// Senders and subjects written in encoded words show as their writers
// wrote them: in the mailbox window's rows, the message window's title, its
// subject field and its header lines; the mailbox keeps the header as it came.
TEST_F(MessageWindowTest, EncodedSenderAndSubjectShowDecoded) {
  // The subject is two encoded words in different charsets and encodings, split by a fold. White
  // space between neighbouring encoded words is dropped when decoding, so the space before "aus"
  // comes from the underscore in the second word.
  const std::string header = "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@x.org>\r\n"
                             "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n =?ISO-8859-1?Q?_aus_K=F6ln?=\r\n";
  const std::string file = Separator(1994, 3, 1) + header + "\r\nBody\r\n";
  WriteFile("IN.MBX", file);
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->summaries.size(), 1u);
  const QString sender = QString::fromUtf8("J\xc3\xb6rg M\xc3\xbcller");
  // The literal is split after \x9f because a hex escape takes in all the hex digits that follow;
  // joined to the next part, the "e" would become part of the number.
  const QString subject = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln");

  MailboxWindow* mailbox = OpenMailboxWindow(in, 0);
  ASSERT_NE(mailbox, nullptr);
  Pump();
  // The row text is the item's display data: it starts with the sender and a comma and ends with
  // the subject. The window title below must equal it.
  QString row = mailbox->List()->model()->index(0, 0).data(Qt::DisplayRole).toString();
  EXPECT_TRUE(row.startsWith(sender + ", ")) << row.toStdString();
  EXPECT_TRUE(row.endsWith(subject)) << row.toStdString();

  MessageWindow* window = Open(in->summaries[0]);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), row);
  EXPECT_EQ(window->SubjectField()->text(), subject);
  // The name is decoded but the address after it stays as it is, and the folded subject takes up
  // one line.
  EXPECT_EQ(window->Body()->toPlainText(),
            "From: " + sender + " <jm@x.org>\nSubject: " + subject + "\n\nBody\n");
  EXPECT_EQ(ReadFile("IN.MBX"), file);
}

TEST_F(MessageWindowTest, SaveAsWritesTheBodyOrTheWholeMessage) {
  Toc* in = In(1);
  MessageWindow* window = Open(in->summaries[0]);
  ASSERT_NE(window, nullptr);
  QString startedIn;
  // Runs while the file dialog is open: it checks the suggested name, notes the starting directory
  // for the checks after the command, fills in the target and closes the dialog.
  auto chooseTarget = [&startedIn](const std::string& target) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Note 1.txt");  // the subject made a file name, as attachments are
    startedIn = dialog->directory().absolutePath();
    name->setText(QString::fromStdString(target));
    // Called by name through the meta-object because QFileDialog declares accept() as protected.
    QMetaObject::invokeMethod(dialog, "accept");
  };
  // The first time the dialog starts in the documents directory (the home
  // directory when there is none), afterwards where the last file went.
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!QFileInfo(documents).isDir()) documents = QDir::homePath();
  SetSettingNumber(kSwitchIncludeHeaders, 0);  // IncludeHeaders
  // The timer has to be set before the command, since SaveAs returns after its dialog has closed;
  // the timer fires inside the dialog's own event loop.
  QTimer::singleShot(100, [&] { chooseTarget(PathOf("body.txt")); });
  ASSERT_TRUE(ChooseCommand(Command::SaveAs));
  EXPECT_EQ(ReadFile("body.txt"), "Body of message 1\r\n");
  EXPECT_EQ(startedIn, QFileInfo(documents).absoluteFilePath());
  SetSettingNumber(kSwitchIncludeHeaders, 1);
  QTimer::singleShot(100, [&] { chooseTarget(PathOf("whole.txt")); });
  ASSERT_TRUE(ChooseCommand(Command::SaveAs));
  // Even with the headers included, Received stays out: the file gets the filtered header that the
  // window shows, though with CRLF line ends.
  EXPECT_EQ(ReadFile("whole.txt"), "From: Ann <ann@x.org>\r\nSubject: Note 1\r\n\r\nBody of message 1\r\n");
  // The second dialog must start where body.txt went, not in the documents directory again.
  EXPECT_EQ(startedIn, QFileInfo(QString::fromStdString(PathOf("body.txt"))).absolutePath());
  EXPECT_EQ(Text(kSettingSaveAsDirectory), QFileInfo(QString::fromStdString(PathOf("body.txt"))).absolutePath().toStdString());
}

// Save As writes what the window shows, in UTF-8 with the stored line ends.
TEST_F(MessageWindowTest, SaveAsWritesTheShownTextInUtf8) {
  // Byte 0xA4 tells the charsets apart: it is the euro sign in ISO 8859-15 but the general
  // currency sign in ISO 8859-1.
  WriteFile("IN.MBX", Separator(1994, 3, 1) + "Subject: =?utf-8?q?K=C3=B6ln?=\r\n"
                          "Content-Type: text/plain; charset=iso-8859-15\r\n\r\n5 \xA4 sch\xF6n\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(Open(in->summaries[0]), nullptr);
  SetSettingNumber(kSwitchIncludeHeaders, 1);
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>()->setText(QString::fromStdString(PathOf("shown.txt")));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  ASSERT_TRUE(ChooseCommand(Command::SaveAs));
  // The encoded subject is written decoded, and Content-Type, which the window hides, is left out;
  // so the file no longer names the charset the message came in.
  EXPECT_EQ(ReadFile("shown.txt"), "Subject: K\xC3\xB6ln\r\n\r\n5 \xE2\x82\xAC sch\xC3\xB6n\r\n");
}

TEST_F(MessageWindowTest, OpenWindowsRecordAndReopen) {
  Toc* in = In(3);
  MessageWindow* window = Open(in->summaries[2]);
  ASSERT_NE(window, nullptr);
  OpenWindowRecord record;
  ASSERT_TRUE(window->DescribeOpenWindow(record));
  EXPECT_EQ(record.kind, 3);
  EXPECT_EQ(record.folder, "");
  EXPECT_EQ(record.mailbox, "In");
  // Positions count from zero, so the third message is recorded as 2.
  EXPECT_EQ(record.position, 2);
  ASSERT_EQ(SaveOpenWindows(true), 1);
  Pump();
  // Saving with true also leaves no window open, so the one found after RestoreOpenWindows must
  // have been made from the record.
  EXPECT_TRUE(ChildWindows().empty());
  EXPECT_EQ(RestoreOpenWindows(), 1);
  Pump();
  ASSERT_EQ(ChildWindows().size(), 1u);
  EXPECT_EQ(in->summaries[2]->window, dynamic_cast<SummaryWindow*>(ChildWindows()[0]));
}

}  // namespace

namespace {

using MessageTransferTest = MessageWindowTest;

TEST_F(MessageTransferTest, TransferMenuMovesTheMessageOfTheActiveWindow) {
  Toc* in = In(2);
  Summary* second = in->summaries[1];
  ASSERT_NE(Open(second), nullptr);
  ASSERT_EQ(ActiveWindowKind(), 3);
  // No message is passed along: the command works on the one in the active window, which is why
  // the window kind is checked just before. "Note 1" has to stay behind in In.
  TransferCommand(DataDir(), "-> " + Text(kTextTrashName), kTransferMove);
  Pump();
  Toc* trash = SystemMailbox(kMailboxTrash);
  ASSERT_NE(trash, nullptr);
  ASSERT_EQ(in->summaries.size(), 1u);
  ASSERT_EQ(trash->summaries.size(), 1u);
  EXPECT_STREQ(trash->summaries[0]->Subject(), "Note 2");
}


// Opening attachments from their lines: Enter and double-click hand the
// file to the desktop; a missing file, or a file the letter's own text names
// outside the attachment directory, gives an alert instead.
class AttachmentLineTest : public MessageWindowTest {
 protected:
  void SetUp() override {
    MessageWindowTest::SetUp();
    // The slash at the end lets the tests add a file name directly.
    attachDir_ = PathOf("attach/");
    std::filesystem::create_directory(attachDir_);
    SetSettingText(kSettingAutoReceiveDirectory, attachDir_.c_str());
    // Notes the path and reports success. The lambda holds this fixture's address, so TearDown
    // must put the previous opener back before the object is destroyed.
    previous_ = SetAttachmentOpener([this](const std::string& path) {
      opened_.push_back(path);
      return true;
    });
  }
  void TearDown() override {
    SetAttachmentOpener(previous_);
    MessageWindowTest::TearDown();
  }
  MessageWindow* OpenWithLines(const std::string& lines) {
    WriteFile("IN.MBX", Separator(2026, 1, 5) + "From: Ann <ann@x.org>\r\nSubject: Files\r\n\r\nHere.\r\n" + lines);
    Toc* in = SystemMailbox(kMailboxIn);
    return in ? Open(in->summaries[0]) : nullptr;
  }
  // In a plain text document a line is one block, counted from zero, however it is wrapped on
  // screen.
  void PutCursorOnLine(MessageWindow* window, int line) {
    QTextCursor cursor(window->Body()->document()->findBlockByNumber(line));
    window->Body()->setTextCursor(cursor);
  }
  void DoubleClickLine(MessageWindow* window, int line) {
    QTextBlock block = window->Body()->document()->findBlockByNumber(line);
    QRect rect = window->Body()->cursorRect(QTextCursor(block));
    // cursorRect gives viewport coordinates, and the viewport is where the text widget receives
    // its mouse events, so the click goes there. Two pixels to the right put it on the first
    // character instead of on the line's edge.
    QTest::mouseDClick(window->Body()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center() + QPoint(2, 0));
  }
  // Opens `summary` with the JoinFlowedText switch `switchOn`: the text it
  // shows must be `shown`, and Enter on line `attachmentLine` must open the
  // file `name` of the attachment directory. Gives the stored text the
  // window read ("" when it did not open).
  std::string ShownWithSwitch(Summary* summary, int switchOn, const QString& shown, int attachmentLine,
                              const std::string& name) {
    SetSettingNumber(kSwitchJoinFlowedText, switchOn);
    MessageWindow* window = Open(summary);
    EXPECT_NE(window, nullptr) << switchOn;
    if (!window) return std::string();
    EXPECT_EQ(window->Body()->toPlainText(), shown) << switchOn;
    // Several runs share this list, so it is emptied to keep the file opened by the previous run
    // out of the comparison.
    opened_.clear();
    window->Body()->setFocus();
    PutCursorOnLine(window, attachmentLine);
    QTest::keyClick(window->Body(), Qt::Key_Return);
    // The opener is given the canonical path, with links and dots resolved, so the expected path
    // is built the same way; attachDir_ itself may lead through a link.
    EXPECT_EQ(opened_, (std::vector<std::string>{std::filesystem::canonical(attachDir_).string() + "/" + name}))
        << switchOn;
    // Copied while the window still exists. The window is then closed so that the next call builds
    // a new one under its own switch setting instead of bringing this one to the front.
    std::string stored = window->StoredText();
    EXPECT_TRUE(CloseChild(window));
    Pump();
    return stored;
  }
  std::string attachDir_;
  std::vector<std::string> opened_;
  AttachmentOpener previous_;
};

TEST_F(AttachmentLineTest, EnterAndDoubleClickOpenTheFile) {
  WriteWholeFile(attachDir_ + "report.pdf", "%PDF");
  WriteWholeFile(attachDir_ + "Files.html", "<p>original</p>");
  MessageWindow* window = OpenWithLines("Attachment Converted: " + attachDir_ + "report.pdf\r\n" +
                                        "Attachment Converted: " + attachDir_ + "Files.html\r\n");
  ASSERT_NE(window, nullptr);
  window->Body()->setFocus();
  PutCursorOnLine(window, 4);
  QTest::keyClick(window->Body(), Qt::Key_Return);
  DoubleClickLine(window, 5);
  std::string real = std::filesystem::canonical(attachDir_).string() + "/";
  EXPECT_EQ(opened_, (std::vector<std::string>{real + "report.pdf", real + "Files.html"}));
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(ui().beeps, 0);
  // Enter elsewhere is still an attempt to change the text.
  PutCursorOnLine(window, 3);
  QTest::keyClick(window->Body(), Qt::Key_Return);
  EXPECT_EQ(ui().beeps, 1);
  EXPECT_EQ(opened_.size(), 2u);
}

// The header shows a folded encoded subject on one line: the lines below it
// still name their attachments.
TEST_F(AttachmentLineTest, AnAttachmentLineAfterAFoldedEncodedSubjectOpensItsFile) {
  WriteWholeFile(attachDir_ + "plan.pdf", "%PDF");
  WriteWholeFile(attachDir_ + "other.pdf", "%PDF");
  WriteFile("IN.MBX", Separator(2026, 1, 5) + "Subject: =?utf-8?q?K=C3=B6ln?=\r\n =?utf-8?q?_und_mehr?=\r\n\r\n" +
                          "Attachment Converted: " + attachDir_ + "plan.pdf\r\n" + "Attachment Converted: " +
                          attachDir_ + "other.pdf\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  MessageWindow* window = Open(in->summaries[0]);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->Body()->toPlainText().startsWith(QString::fromUtf8("Subject: K\xC3\xB6ln und mehr\n\nAttach")));
  window->Body()->setFocus();
  PutCursorOnLine(window, 2);
  QTest::keyClick(window->Body(), Qt::Key_Return);
  EXPECT_EQ(opened_, (std::vector<std::string>{std::filesystem::canonical(attachDir_).string() + "/plan.pdf"}));
}

// Flowed text is joined for reading only with its switch on; the stored
// message and StoredText stay as received, and an attachment line after a
// joined paragraph still opens its file.
TEST_F(AttachmentLineTest, FlowedTextIsJoinedOnlyWithItsSwitch) {
  WriteWholeFile(attachDir_ + "notes.txt", "notes");
  // In flowed text a space at the end of a line means that the paragraph goes on. The quoted lines
  // must join as well, with one ">" mark left, while the signature line "-- " ends in a space too
  // and must stay by itself.
  const std::string body = "A paragraph that \r\ngoes on here.\r\n> quoted \r\n> text\r\n\r\n"
                           "Attachment Converted: " + attachDir_ + "notes.txt\r\n-- \r\nAnn\r\n";
  const std::string stored = Separator(2026, 1, 5) + "From: Ann <ann@x.org>\r\nSubject: Flowed\r\n"
                             "Content-Type: text/plain; charset=utf-8; format=flowed\r\n\r\n" + body;
  WriteFile("IN.MBX", stored);
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  const QString header = "From: Ann <ann@x.org>\nSubject: Flowed\n\n";
  const QString line = QString::fromStdString("Attachment Converted: " + attachDir_ + "notes.txt\n");
  // Joining removes one line break from the paragraph and one from the quotation, so the
  // attachment line moves up from 8 to 6. The line number has to be right in both forms for Enter
  // to hit it.
  const struct {
    int switchOn;
    QString shown;
    int attachmentLine;
  } cases[] = {
      {0, header + "A paragraph that \ngoes on here.\n> quoted \n> text\n\n" + line + "-- \nAnn\n", 8},
      {1, header + "A paragraph that goes on here.\n> quoted text\n\n" + line + "-- \nAnn\n", 6},
  };
  for (const auto& c : cases) {
    // The expected text is the same in both runs: StoredText has the filtered header but the body
    // with its original breaks, whatever the window shows.
    EXPECT_EQ(ShownWithSwitch(in->summaries[0], c.switchOn, c.shown, c.attachmentLine, "notes.txt"),
              "From: Ann <ann@x.org>\r\nSubject: Flowed\r\n\r\n" + body);
  }
  EXPECT_EQ(ReadFile("IN.MBX"), stored);
  EXPECT_TRUE(ui().alerts.empty());
}

// Flowed parts of a multipart message lost the header that said so when they
// were stored; the window joins them all the same, only with the switch on,
// and the attachment line after them still opens its file.
TEST_F(AttachmentLineTest, FlowedPartsOfAMultipartAreJoinedOnlyWithTheSwitch) {
  // The outer part holds an alternative of flowed plain text and HTML, followed by a PDF. After
  // fetching, the plain text and a line naming the saved PDF are what the body consists of.
  const std::string header = "From: Ann <ann@x.org>\r\nSubject: Plans\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n";
  const std::string message =
      header +
      "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
      "--a\r\nContent-Type: text/plain; charset=utf-8; format=flowed; delsp=yes\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
      "The plans are ready for the  \r\nbuilder.\r\n\r\n> Will they be done  \r\n> by May?\r\n\r\nYes. \r\n"
      "--a\r\nContent-Type: text/html\r\n\r\n<p>The plans are ready for the builder.</p>\r\n--a--\r\n"
      "--m\r\nContent-Type: application/pdf; name=\"plans.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "JVBERi0xLjQK\r\n--m--\r\n";
  SetSettingNumber(kSettingAutoReceive, 1);
  ASSERT_EQ(FetchIntoIn(message), 1);
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->summaries.size(), 1u);
  // The flowed and delsp marks are kept in the summary, because the stored header no longer says
  // that the text is flowed.
  EXPECT_EQ(in->summaries[0]->flowedText, (FlowedForm{true, true}));
  const std::string stored = ReadFile("IN.MBX");
  const std::string line = "Attachment Converted: " + attachDir_ + "plans.pdf";
  const std::string body =
      "The plans are ready for the  \r\nbuilder.\r\n\r\n> Will they be done  \r\n> by May?\r\n\r\nYes. \r\n" + line +
      "\r\n";
  // Lines are stored with both trailing spaces, so nothing is joined or stripped when the mail
  // comes in.
  ASSERT_NE(stored.find(body), std::string::npos) << stored;
  const QString shownHeader = "From: Ann <ann@x.org>\nSubject: Plans\n\n";
  // With delsp=yes one trailing space is a mark and is removed, while the other belongs to the
  // text: "the" with two spaces and "builder." become "the builder." with one. Two breaks go in
  // joining, so the attachment line moves from 10 to 8.
  const struct {
    int switchOn;
    QString shown;
    int attachmentLine;
  } cases[] = {
      {0, shownHeader + "The plans are ready for the  \nbuilder.\n\n> Will they be done  \n> by May?\n\nYes. \n" +
              QString::fromStdString(line) + "\n",
       10},
      // delsp=yes: the spaces that mark the lines flowed go; the last line's
      // space does not join the attachment line.
      {1, shownHeader + "The plans are ready for the builder.\n\n> Will they be done by May?\n\nYes.\n" +
              QString::fromStdString(line) + "\n",
       8},
  };
  for (const auto& c : cases) {
    // Searches for the body instead of comparing the whole text, since StoredText also carries the
    // header.
    EXPECT_NE(ShownWithSwitch(in->summaries[0], c.switchOn, c.shown, c.attachmentLine, "plans.pdf").find(body),
              std::string::npos);
  }
  EXPECT_EQ(ReadFile("IN.MBX"), stored);
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(AttachmentLineTest, FilesThatCannotBeOpenedGiveAnAlert) {
  // The file does exist, so the alert in the second and third cases is about its place and not
  // about a missing file.
  WriteFile("outside.txt", "not an attachment");
  struct Case {
    const char* what;
    std::string path;
    std::string alert;
  };
  // The third path begins with the attachment directory but leads out of it through "..", so
  // comparing beginnings would not be enough; the path has to be resolved first. These alerts
  // quote the path as the line gives it.
  const Case cases[] = {
      {"gone", attachDir_ + "gone.pdf", "The attachment file '" + attachDir_ + "gone.pdf' is no longer there."},
      {"outside the attachment directory", PathOf("outside.txt"),
       "'" + PathOf("outside.txt") + "' is not a file in the attachment directory, so it is not opened from here."},
      {"climbing out", attachDir_ + "../outside.txt",
       "'" + attachDir_ + "../outside.txt' is not a file in the attachment directory, so it is not opened from here."},
      {"the directory itself", attachDir_,
       "'" + attachDir_ + "' is not a file in the attachment directory, so it is not opened from here."},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    // The result tells three cases apart: 1 when the file was opened, 0 when the line names no
    // converted attachment, and -1 when it does but the file was not opened and the user has been
    // told.
    EXPECT_EQ(OpenAttachmentOfLine("Attachment Converted: " + c.path), -1) << c.what;
    ASSERT_EQ(ui().alerts.size(), 1u) << c.what;
    EXPECT_EQ(ui().alerts[0].text, c.alert) << c.what;
  }
  EXPECT_TRUE(opened_.empty());
  // A file nothing opens.
  WriteWholeFile(attachDir_ + "odd.xyz", "?");
  // Returning false plays a desktop that has no program for the file. The opener handed back here
  // can be dropped, because TearDown restores the one saved in SetUp.
  SetAttachmentOpener([](const std::string&) { return false; });
  ui().alerts.clear();
  EXPECT_EQ(OpenAttachmentOfLine("Attachment Converted: " + attachDir_ + "odd.xyz"), -1);
  ASSERT_EQ(ui().alerts.size(), 1u);
  // This file passed the checks, so the alert names its resolved path, unlike the alerts above.
  EXPECT_EQ(ui().alerts[0].text,
            "No program could open the attachment file '" + std::filesystem::canonical(attachDir_ + "odd.xyz").string() +
                "'.");
  // A line of any other kind is left alone.
  EXPECT_EQ(OpenAttachmentOfLine("Attachment: " + attachDir_ + "odd.xyz"), 0);
}

// Where a check put the files the user would not choose a place for: the
// data directory's Attachments folder, whatever the attachment directory is.
TEST_F(AttachmentLineTest, FilesOfTheAttachmentsFolderOpenToo) {
  std::filesystem::create_directory(PathOf("Attachments"));
  // The space in the name shows that the path runs on past it instead of ending at the first
  // blank.
  WriteFile("Attachments/plan 2.pdf", "%PDF-");
  EXPECT_EQ(OpenAttachmentOfLine("Attachment Converted: " + PathOf("Attachments/plan 2.pdf")), 1);
  EXPECT_EQ(opened_, std::vector<std::string>{std::filesystem::canonical(PathOf("Attachments/plan 2.pdf")).string()});
  EXPECT_TRUE(ui().alerts.empty());
  // Its neighbours are no attachments.
  WriteFile("Attachments2.txt", "?");
  // The name begins like the Attachments folder but is a file beside it, so the folder has to
  // match as a whole path component and not as a run of letters.
  EXPECT_EQ(OpenAttachmentOfLine("Attachment Converted: " + PathOf("Attachments2.txt")), -1);
}

}  // namespace

namespace {

// A new message window shows a line of 80 characters without scrolling
// sideways, in a large main window and a small one.
TEST_F(MessageWindowTest, NewWindowShowsEightyColumns) {
  Toc* in = In(1);
  MessageWindow* window = Open(in->summaries[0]);
  ASSERT_NE(window, nullptr);
  QFontMetrics metrics(window->Body()->font());
  // The viewport leaves out frame and scroll bar, and the document margin is taken off on both
  // sides, so what remains is the width the text itself can use.
  int columns = window->Body()->viewport()->width() - 2 * static_cast<int>(window->Body()->document()->documentMargin());
  EXPECT_GE(columns, 80 * metrics.averageCharWidth());
  // The width must not be gained by reaching beyond the MDI area, where part of the window would
  // be out of sight.
  EXPECT_TRUE(QRect(QPoint(0, 0), window_->MdiArea()->viewport()->size()).contains(SubOf(window)->geometry()));
}

// Alt and a menu's letter open that menu whichever window is in front and
// whichever of its fields has the keyboard.
TEST_F(MessageWindowTest, AltLetterOpensTheMenusFromEveryWindow) {
  // Keyboard focus belongs to the active window, so without this wait the focus checks below could
  // fail for reasons that have nothing to do with the menus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  Toc* in = In(1);
  MailboxWindow* mailbox = OpenMailboxWindow(in, 0);
  MessageWindow* message = Open(in->summaries[0]);
  ASSERT_NE(message, nullptr);
  CompositionWindow* composition = CreateComposition(CompositionText{});
  ASSERT_NE(composition, nullptr);
  ShowComposition(composition);
  Pump();
  // Pairs a window with one of its widgets that can have the keyboard: a list, read-only and
  // editable text, and single-line fields, which may treat an Alt key differently.
  struct Case {
    toolkit::MdiChild* window;
    QWidget* focus;
  } const cases[] = {
      {mailbox, mailbox->List()},
      {message, message->Body()},
      {message, message->SubjectField()},
      {composition, composition->Field(kFieldTo)},
      {composition, composition->Body()},
  };
  // The menus are found through a command they contain, so the test does not depend on their
  // titles or order.
  QMenu* file = CommandMenu(Command::Open);
  QMenu* window = CommandMenu(Command::Cascade);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(window, nullptr);
  for (const Case& c : cases) {
    BringToFront(c.window);
    Pump();
    // Set after the window has come to the front, since activating a window can move the focus to
    // another of its widgets.
    c.focus->setFocus();
    Pump();
    // If the focus were elsewhere, the menu might still open, and the case would prove nothing
    // about this widget.
    ASSERT_EQ(QApplication::focusWidget(), c.focus) << c.window->metaObject()->className();
    QTest::keyClick(c.focus, Qt::Key_F, Qt::AltModifier);
    Pump();
    EXPECT_TRUE(file->isVisible()) << c.focus->metaObject()->className();
    // An open menu takes the keyboard for itself, so it is hidden and the focus set again before
    // the next letter is tried.
    file->hide();
    Pump();
    c.focus->setFocus();
    QTest::keyClick(c.focus, Qt::Key_W, Qt::AltModifier);
    Pump();
    EXPECT_TRUE(window->isVisible()) << c.focus->metaObject()->className();
    window->hide();
    Pump();
  }
}

}  // namespace
