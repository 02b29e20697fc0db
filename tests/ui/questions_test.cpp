// Every question the program asks (an alert with more than one button),
// brought up the way the user meets it, with the button Return chooses: no
// answer that deletes, trusts or sends is ever the default. (The certificate
// question, Cancel by default, needs a TLS server: tests/net/secure_servers_test.cpp.)
#include <QListWidget>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/text_format.h"
#include "app/files.h"
#include "app/settings.h"
#include "message/composition_window.h"
#include "message/queue_commands.h"
#include "message/signature_window.h"
#include "nickname/nickname_database.h"
#include "nickname/nicknames_window.h"
#include "nickname/recipient_list.h"
#include "nickname/register_windows.h"
#include "resources/string_ids.h"
#include "store/mailbox_ops.h"
#include "store/mailbox_window.h"
#include "store/register_windows.h"
#include "store/summary.h"
#include "message/queue.h"
#include "store/toc.h"
#include "tests/message/windows_fixture.h"
#include "tests/net/script_server.h"
#include "ui/mailboxes_window.h"
#include "ui/register_windows.h"

#include <unistd.h>
#include <utime.h>

namespace {

// Adds to the window fixture the nickname, mailbox and Mailboxes window types, a POP account and a
// completed start-up. The nickname and recipient lists are emptied both before and after a test,
// so entries made in one do not reach the next.
class QuestionsTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    FreeNicknames();
    FreeRecipientList();
    RegisterStoreWindows();
    RegisterNicknameWindows();
    RegisterUiWindows();
    SetSettingText(kSettingPopAccount, "me@pop.org");
    Frame().flags.startupComplete = true;
  }
  void TearDown() override {
    // The quit cases set these flags by hand with no queued message behind them, so they are reset
    // before the windows go down.
    Frame().flags.queuedFlags = 0;
    WindowsTest::TearDown();
    FreeNicknames();
    FreeRecipientList();
  }
  // Closes every window, dropping what was changed in them.
  void CloseAll() {
    // Answers count from 1, so 2 is Discard among Cancel, Discard and Save. Twenty are queued
    // because each changed window may ask.
    ui().answers.assign(20, 2);
    window_->MdiArea()->closeAllSubWindows();
    Pump();
    ASSERT_TRUE(window_->MdiArea()->subWindowList().isEmpty());
    // Leftover answers are dropped so that no later alert takes one meant for closing windows.
    ui().answers.clear();
  }
  // Looks the mailbox up anew on each call; the two table of contents cases call it just to bring
  // their question up.
  Toc* Work() { return FindMailbox(dir_, "Work", false); }
  // Sets the access and modification times alike, so a case decides which of two files is newer
  // without waiting for the clock.
  void Touch(const std::string& name, time_t when) {
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(PathOf(name).c_str(), &times), 0);
  }
  // Asks the Mailboxes window to remove the mailbox `name` of the top
  // folder; it is still there afterwards (the question was answered Cancel).
  void RemoveInMailboxesWindow(const QString& name) {
    MailboxesWindow* window = OpenMailboxesWindow(0);
    ASSERT_NE(window, nullptr);
    QListWidget* list = window->List(MailboxesWindow::kLeft);
    // The removal works on the selection, so nothing but the named mailbox may be in it.
    list->clearSelection();
    // Checked first because first() needs a list that is not empty.
    ASSERT_EQ(list->findItems(name, Qt::MatchExactly).size(), 1);
    list->findItems(name, Qt::MatchExactly).first()->setSelected(true);
    window->RemoveSelected(MailboxesWindow::kLeft);
    EXPECT_EQ(list->findItems(name, Qt::MatchExactly).size(), 1);
  }
};

// Greets, takes EHLO and QUIT, refuses nothing; nothing reaches DATA here.
void SmtpThatSendsNothing(Peer& peer, int) {
  peer.Send("220 loopback\r\n");
  std::string line;
  while (peer.ReadLine(line)) {
    // With a start of 0, rfind can match only at the beginning of the line, which makes this a
    // prefix test.
    if (line.rfind("QUIT", 0) == 0) {
      peer.Send("221 bye\r\n");
      return;
    }
    peer.Send("250 ok\r\n");
  }
}

TEST_F(QuestionsTest, EveryQuestionDefaultsToAnAnswerThatNeitherDeletesTrustsNorSends) {
  // One question: a part of its text, its buttons in order, the number of the default counted from
  // 1, and the action that brings it up. For Cancel, Discard, Save a default of 3 means Save.
  struct Case {
    const char* question;
    std::vector<std::string> buttons;
    int defaultButton;
    std::function<void()> ask;
  } cases[] = {
      {"Save changes to 'Signature'?", {"Cancel", "Discard", "Save"}, 3,
       [this] {
         SignatureWindow* window = OpenSignatureWindow(1, 0);
         ASSERT_NE(window, nullptr);
         window->Text()->insertPlainText("x");
         CloseChild(window);
       }},
      {"has been changed.  Do you want to send the changed version",
       {"Don't Send", "Send Original", "Send Changed"}, 1,
       [this] {
         ScriptServer server(SmtpThatSendsNothing);
         // The port is known only once the server exists, so the setting is made after it and
         // points the send at loopback.
         SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
         CompositionWindow* window = ShowNewComposition("ann@x.org");
         ASSERT_EQ(QueueComposition(false, window), 1);
         Pump();
         Toc* out = SystemMailbox(kMailboxOut);
         ASSERT_EQ(out->summaries.size(), 1u);
         // The message is queued first and then reopened and edited, so that the open window
         // differs from what waits in Out when sending starts.
         ASSERT_EQ(OpenComposition(out->summaries[0], 0), 1);
         auto* opened = dynamic_cast<CompositionWindow*>(out->summaries[0]->window);
         ASSERT_NE(opened, nullptr);
         opened->Field(kFieldSubject)->insertPlainText("changed");
         SendQueued(kSendDue);
         server.Lines();
       }},
      {"You have some delayed message(s) due to be sent soon",
       {"Cancel", "Just Quit", "Send All Delayed Messages, Then Quit", "Send Them, Then Quit"}, 1,
       [] {
         Frame().flags.queuedFlags = kQueuedSoon;
         // Answer 1 is Cancel, so false here means that quitting must not go on.
         EXPECT_FALSE(QueueQuitQuestions());
       }},
      {"You have some message(s) waiting to be sent.", {"Cancel", "Just Quit", "Send Them, Then Quit"}, 1,
       [] {
         Frame().flags.queuedFlags = kQueuedDue;
         EXPECT_FALSE(QueueQuitQuestions());
       }},
      // Both rebuild the table of contents from the mailbox itself: no mail
      // goes, so the highest answer stays the default.
      {"Mailbox Work has been changed since its table of contents was created.",
       {"Cancel", "Use Old", "Create New"}, 3,
       [this] {
         MakeMailbox("Work", "WORK.MBX", Message("a@x", "one"));
         ASSERT_NE(Work(), nullptr);
         ASSERT_EQ(WriteToc(Work(), false), 1);
         // The table on disk still matches the one-message mailbox. Dropping the copy in memory
         // makes the last Work() below go back to the files.
         DestroyAllTocs();
         WriteFile("WORK.MBX", Message("a@x", "one") + Message("b@x", "appended"));
         // The times 1000 and 2000 make the mailbox the newer file, whatever the clock's
         // resolution.
         Touch("WORK.toc", 1000);
         Touch("WORK.MBX", 2000);
         Work();
       }},
      {"Mailbox Work has a damaged table of contents.", {"Cancel", "Please Do"}, 2,
       [this] {
         MakeMailbox("Work", "WORK.MBX", Message("a@x", "one"));
         WriteFile("WORK.toc", "junk");
         Work();
       }},
      {"Some headers may be removed when transferring to the Out mailbox.", {"Cancel", "Yes"}, 1,
       [] {
         Toc* in = SystemMailbox(kMailboxIn);
         ASSERT_NE(in, nullptr);
         ASSERT_EQ(in->summaries.size(), 1u);
         TransferMessages(in, kTransferMove, in->summaries[0], DataDir(), Text(kTextOut));
         // Cancel has to leave the message where it was.
         EXPECT_EQ(in->summaries.size(), 1u);
       }},
      {"You haven't read/sent all those messages.  Put them in the Trash anyway?", {"Cancel", "Trash Them"}, 1,
       [] {
         Toc* in = SystemMailbox(kMailboxIn);
         ASSERT_NE(in, nullptr);
         SetAllSelected(in, true, true);
         DeleteSelected(in);
         EXPECT_EQ(in->summaries.size(), 1u);
       }},
      {"The nickname file was changed by another program", {"Cancel", "Save"}, 1,
       [this] {
         auto made = NewNickname("a");
         SetNicknameAddresses(*made, "a@x\r\n");
         Nicknames().push_back(std::move(made));
         ASSERT_EQ(SaveNicknames(), 1);
         // Dropped from memory after saving, so that the window opened next starts from the file.
         FreeNicknames();
         NicknamesWindow* window = OpenNicknamesWindow(0);
         Pump();
         ASSERT_NE(window, nullptr);
         window->AddressField()->setPlainText("mine@x");
         // Written after the window has an edit of its own, so Save meets a file that changed in
         // the meantime.
         WriteFile("NNDBASE.TXT", "<a>\r\n>theirs@x\r\n");
         ASSERT_TRUE(ChooseCommand(Command::Save));
       }},
      {"Remove 'Empty'?", {"Cancel", "Remove All", "Remove It"}, 1,
       [this] {
         // An empty mailbox gets the short question; the next case puts one message in and gets
         // the warning that it has stuff in it.
         MakeMailbox("Empty", "EMPTY.MBX", "");
         RemoveInMailboxesWindow("Empty");
       }},
      {"'Full' has stuff in it.  You can't undo the removal.  Messages will NOT be put in the Trash.",
       {"Cancel", "Remove All", "Remove It"}, 1,
       [this] {
         MakeMailbox("Full", "FULL.MBX", Message("a@x", "one"));
         RemoveInMailboxesWindow("Full");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    // Each question on a fresh In mailbox holding one unread message.
    CloseAll();
    DestroyAllTocs();
    WriteFile("IN.MBX", Message("a@x", "unread"));
    // A table left by the case before could raise a question of its own ahead of the expected one.
    unlink(PathOf("IN.toc").c_str());
    // Closing the last case's windows may have recorded alerts, and the checks below look at the
    // first one.
    ui().alerts.clear();
    // Whatever the question, the test answers with its default, as Return does.
    ui().answers.assign(1, c.defaultButton);
    c.ask();
    Pump();
    ASSERT_FALSE(ui().alerts.empty());
    const RecordingUserInterface::AlertRecord& asked = ui().alerts.front();
    EXPECT_NE(asked.text.find(c.question), std::string::npos) << asked.text;
    EXPECT_EQ(asked.buttons, c.buttons);
    EXPECT_EQ(asked.defaultButton, c.defaultButton);
  }
  // The loop closes the windows of the case before, so those of the last case are still open here.
  CloseAll();
}

}  // namespace
