/*
 * Takes compositions through queueing: the Send button, the dialog that sets when a message goes,
 * and the questions asked on quitting. The results are read from the message's summary, the
 * frame's queue flags and the recorded alerts. Answers to questions are put in ui().answers before
 * the call that asks them, as button numbers. The flags follow the summaries in the Out mailbox,
 * so a test that changes a date directly has to call ScanQueue before it relies on them.
 */
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>

#include <ctime>

#include "app/settings.h"
#include "message/composition_window.h"
#include "message/queue.h"
#include "message/queue_commands.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/message/windows_fixture.h"

namespace {

class QueueCommandsTest : public WindowsTest {
 protected:
  CompositionWindow* New(const std::string& to) { return ShowNewComposition(to); }
};

TEST_F(QueueCommandsTest, SendButtonQueuesAndClosesTheWindow) {
  // With immediate sending off, the message stays queued and its state can be checked after the
  // click.
  SetSettingNumber(kSwitchImmediateSend, 0);
  CompositionWindow* none = New("");
  none->Field(kFieldCc)->setPlainText("cc@x.org");  // a Cc alone is no recipient
  none->SendButton()->click();
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "A message must have a recipient (To: or Bcc: field) before it can be queued.");
  EXPECT_EQ(none->MessageSummary()->status, kStatusUnsendable);

  CompositionWindow* window = New("ann@x.org");
  Summary* summary = window->MessageSummary();
  window->SendButton()->click();
  Pump();
  EXPECT_EQ(summary->status, kStatusQueued);
  EXPECT_EQ(summary->window, nullptr);  // closed
  EXPECT_EQ(ui().alerts.size(), 1u);    // nothing asked
  EXPECT_EQ(Frame().flags.queuedFlags, kQueuedDue);
  EXPECT_TRUE(IsCommandEnabled(Command::SendQueued));
  EXPECT_FALSE(Frame().flags.sendNowPending);  // ImmediateSend off
  EXPECT_NE(ReadFile("OUT.MBX").find("To: ann@x.org"), std::string::npos);
}

TEST_F(QueueCommandsTest, ChangeQueueingDialog) {
  int32_t now = static_cast<int32_t>(std::time(nullptr));
  ChangeQueueingDialog dialog(0, false);
  EXPECT_TRUE(dialog.Option(kChoiceNextTime)->isChecked());
  dialog.show();
  dialog.DateField()->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(dialog.Option(kChoiceOnOrAfter)->isChecked());  // going to the date picks "On or after"
  // Yesterday lies in the past whatever the time field holds, so Confirm must refuse it.
  dialog.DateField()->setDate(QDate::currentDate().addDays(-1));
  dialog.Confirm();
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find("time machine"), std::string::npos);
  EXPECT_TRUE(dialog.isVisible());  // stays open
  dialog.DateField()->setDate(QDate::currentDate().addDays(1));
  dialog.Confirm();
  EXPECT_EQ(dialog.Choice(), kChoiceOnOrAfter);
  // Tomorrow's date is about 24 hours ahead; asking for more than 20 leaves four hours of slack.
  EXPECT_GT(dialog.ChosenTime(), now + 20 * 3600);
  ChangeQueueingDialog immediate(0, true);
  EXPECT_TRUE(immediate.Option(kChoiceRightNow)->isChecked());
}

TEST_F(QueueCommandsTest, QuitQuestions) {
  EXPECT_TRUE(QueueQuitQuestions());  // nothing queued: nothing asked
  EXPECT_TRUE(ui().alerts.empty());
  CompositionWindow* window = New("ann@x.org");
  ASSERT_EQ(QueueComposition(false, window), 1);
  Pump();
  ui().answers = {1};
  EXPECT_FALSE(QueueQuitQuestions());  // Cancel
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].buttons.size(), 3u);
  ui().answers = {2};
  EXPECT_TRUE(QueueQuitQuestions());  // Just Quit
  // Due within 12 hours: the question with four buttons.
  Toc* out = SystemMailbox(kMailboxOut);
  // One hour ahead falls inside the 12-hour limit but is not yet due, so the flag becomes
  // kQueuedSoon instead of kQueuedDue.
  out->summaries[0]->date = static_cast<int32_t>(std::time(nullptr)) + 3600;
  ScanQueue();
  EXPECT_EQ(Frame().flags.queuedFlags, kQueuedSoon);
  ui().answers = {2};
  EXPECT_TRUE(QueueQuitQuestions());
  EXPECT_EQ(ui().alerts.back().buttons.size(), 4u);
}

}  // namespace
