/*
 * Carries the queueing commands, the Change Queueing dialog and the questions at Quit from the
 * windows to the queue logic in message/queue.cpp. A command collects its messages from the active
 * window, changes their status or date, and then runs ScanQueue. That scan stores the state of the
 * Out mailbox in Frame().flags.queuedFlags, which SendQueued and QueueQuitQuestions read instead
 * of the mailbox, so a change to the queue has to be followed by a scan. The second shared flag,
 * sendNowPending, is set by the queueing commands and cleared by SendQueued. RegisterQueueing
 * hooks all this into the frame, the store and the mail check.
 */
#include "message/queue_commands.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "message/queue.h"
#include "net/date_line.h"
#include "net/pop.h"
#include "net/smtp.h"
#include "nickname/expand.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

// Compared with ActiveWindowKind(); message/register_windows.cpp has its own constants with the
// same values, so change both together.
constexpr int kKindMailboxSelection = 2, kKindComposition = 4;
constexpr int kDialogColumns = 46, kDialogRows = 11;
// In seconds; see Confirm.
constexpr int kPastTolerance = 60;

// True for an empty text too, since nothing is found in it either.
bool OnlyWhite(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The selected messages of the active Out mailbox window, or the active
// composition's message.
std::vector<Summary*> Targets() {
  std::vector<Summary*> targets;
  int kind = ActiveWindowKind();
  // The front of OpenTocs is taken as the active mailbox. If it is not Out, the list stays empty
  // and the callers do nothing.
  if (kind == kKindMailboxSelection && !OpenTocs.empty() && OpenTocs.front()->kind == kMailboxOut) {
    for (Summary* summary : OpenTocs.front()->summaries)
      if (summary->selected) targets.push_back(summary);
  } else if (kind == kKindComposition && !CompositionWindows().empty()) {
    targets.push_back(CompositionWindows().front()->MessageSummary());
  }
  return targets;
}

// Null when the message has no window or when its window is not a composition; callers use this to
// tell the two ways of queueing apart.
CompositionWindow* CompositionOf(Summary* summary) {
  return summary ? dynamic_cast<CompositionWindow*>(summary->window) : nullptr;
}

// Before sending a message that is open: its changes saved or dropped, its
// window closed.
bool SettleOpenWindow(Summary* summary) {
  // Called by SendQueuedMessages before it loads the stored text, so whatever is saved here is
  // what goes out. False skips the message for this run and leaves it queued.
  CompositionWindow* window = CompositionOf(summary);
  if (!window) return true;
  if (window->IsChanged()) {
    // Answers count the buttons from 1. With 1 the window and its edits stay; 2 only discards the
    // edits, so the stored text is sent; 3 saves them first, which must come before DiscardChanges
    // or they would be lost.
    int answer = AlertSafeDefault(FormatText(kTextHasBeenChangedDoYou, SummaryTitle(summary)), LoadText(kTextDontSend),
                       LoadText(kTextSendOriginal), LoadText(kTextSendChanged));
    if (answer == 1) return false;
    if (answer == 3) window->Save(true);
    window->DiscardChanges();
  }
  CloseChild(window);
  return true;
}

}  // namespace

void ScanQueue() {
  Toc* out = SystemMailbox(kMailboxOut);
  if (!out) return;
  // Example: one message due now and one a day ahead give 4 | 1 = 5, which contains kQueuedDue and
  // enables the command; the later one alone gives 1 and disables it.
  Frame().flags.queuedFlags = ComputeQueuedFlags(out, NowSeconds());
  if (Frame().flags.queuedFlags & kQueuedDue)
    EnableCommand(Command::SendQueued);
  else
    DisableCommand(Command::SendQueued);
}

int QueueComposition(bool fromButton, CompositionWindow* window) {
  if (!window) return 0;
  // Either To or Bcc is enough; a message with only Cc is refused and stays as it was.
  if (OnlyWhite(HeaderFieldText(window, kFieldTo)) && OnlyWhite(HeaderFieldText(window, kFieldBcc))) {
    AlertOK(Text(kTextAMessageMustHaveA));
    return 0;
  }
  SaveComposition(true, window);
  SetStatus(window->MessageSummary(), kStatusQueued);
  if (window->parentWidget()) {
    BringToFront(window);
    // Closed after this command has finished with it.
    QTimer::singleShot(0, window, [guard = QPointer<CompositionWindow>(window)] {
      if (guard) CloseChild(guard);
    });
  }
  // Other callers pass false and decide on sendNowPending themselves: QueueCommand lets Shift
  // reverse the setting, ChangeQueueing looks at the choice made.
  if (fromButton) Frame().flags.sendNowPending = GetSettingNumber(kSwitchImmediateSend) != 0;
  ScanQueue();
  return 1;
}

void QueueCommand() {
  bool shift = IsShiftDown();
  int kind = ActiveWindowKind();
  if (kind == kKindMailboxSelection) {
    // Received and already sent messages in the selection are passed over.
    for (Summary* summary : Targets())
      if (IsOutgoing(summary->status) && summary->status < kStatusSent) SetStatus(summary, kStatusQueued);
  } else if (kind == kKindComposition) {
    if (CompositionWindows().empty() || QueueComposition(false, CompositionWindows().front()) != 1) return;
  } else {
    return;
  }
  // Shift reverses the setting: on with Shift gives false, off with Shift gives true.
  Frame().flags.sendNowPending = (GetSettingNumber(kSwitchImmediateSend) != 0) != shift;
  ScanQueue();
}

ChangeQueueingDialog::ChangeQueueingDialog(int32_t when, bool immediate, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(Text(kTextChangeQueueing)));
  // Positions in cells; a row is as high as a time field needs, and the
  // dialog grows to what its proportional texts take.
  int cw = toolkit::CellWidth();
  // A zero time means no schedule, so the fields start at the present moment.
  QDateTime start = when ? QDateTime::fromSecsSinceEpoch(when) : QDateTime::currentDateTime();
  time_ = new QTimeEdit(start.time(), this);
  date_ = new QDateEdit(start.date(), this);
  date_->setCalendarPopup(true);
  int ch = std::max(toolkit::CellHeight(), time_->sizeHint().height() + 2);
  int right = 0, bottom = 0;
  // Places a widget by cell, half a row down, no narrower than its size hint. With cw 8 and ch 24,
  // column 6 and row 3 give x 48 and y 72 + 12 = 84. It also tracks the furthest right and bottom
  // edges, from which the buttons and the dialog size are worked out below.
  auto at = [cw, ch, &right, &bottom](QWidget* w, double column, double row, int widthCells = 0) {
    QSize hint = w->sizeHint();
    int width = std::max(widthCells * cw, hint.width());
    QRect rect(static_cast<int>(column * cw), static_cast<int>(row * ch) + ch / 2, width, std::min(hint.height(), ch));
    w->setGeometry(rect);
    right = std::max(right, rect.right());
    bottom = std::max(bottom, rect.bottom());
  };
  at(new QLabel(QString::fromUtf8(Text(kTextSendMessage)), this), 2, 0);
  auto* group = new QButtonGroup(this);
  // Both arrays are indexed by QueueChoice, whose 0 is Cancel and has no button. The jump from row
  // 3 to 6 leaves rows 4 and 5 to the time and date.
  const int texts[5] = {0, kTextRightNow, kTextNextTimeQueuedMessagesAre, kTextOnOrAfter, kTextQueueingDontSend};
  const double rows[5] = {0, 1, 2, 3, 6};
  for (int choice = 1; choice <= 4; ++choice) {
    options_[choice] = new QRadioButton(QString::fromUtf8(Text(texts[choice])), this);
    group->addButton(options_[choice], choice);
    at(options_[choice], 6, rows[choice]);
  }
  auto* timeLabel = new QLabel(QString::fromUtf8(Text(kTextTime)), this);
  auto* dateLabel = new QLabel(QString::fromUtf8(Text(kTextQueueingDate)), this);
  at(timeLabel, 12, 4);
  at(dateLabel, 12, 5);
  // Takes the larger of two estimates so that the fields clear both labels. A 5-byte time text
  // gives 18; a widest label of 50 pixels with cw 8 gives 12 + 58 / 8 = 19, so 19 is used.
  int fieldColumn = std::max(static_cast<int>(Text(kTextTime).size()) + 13,
                             12 + (std::max(timeLabel->sizeHint().width(), dateLabel->sizeHint().width()) + cw) / cw);
  at(time_, fieldColumn, 4, 15);
  at(date_, fieldColumn, 5, 15);
  // Without the filter, eventFilter would not see the fields gain focus and the third option would
  // not follow.
  for (QWidget* field : {static_cast<QWidget*>(time_), static_cast<QWidget*>(date_)}) field->installEventFilter(this);
  auto* ok = new QPushButton(QString::fromUtf8(Text(kTextOk)), this);
  auto* cancel = new QPushButton(QString::fromUtf8(Text(kTextCancel)), this);
  int buttonColumn = std::max(34, right / cw - 8);
  at(ok, buttonColumn, 8, 8);
  at(cancel, buttonColumn - 10, 8, 8);
  // Cancel keeps a cell's gap before OK whatever their texts take.
  cancel->move(std::min(cancel->x(), ok->x() - cancel->width() - cw), cancel->y());
  ok->setDefault(true);
  QPixmap letter = ProgramPixmap(kTextLetterIcon);
  if (!letter.isNull()) {
    auto* icon = new QLabel(this);
    icon->setPixmap(letter);
    icon->setGeometry(3 * cw, static_cast<int>(7.8 * ch), letter.width(), letter.height());
  }
  // Has to come after the last at() call, when right and bottom are final.
  setFixedSize(std::max(kDialogColumns * cw, right + 2 * cw), std::max(kDialogRows * ch, bottom + ch));
  options_[immediate ? kChoiceRightNow : kChoiceNextTime]->setChecked(true);
  connect(ok, &QPushButton::clicked, this, &ChangeQueueingDialog::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool ChangeQueueingDialog::eventFilter(QObject* watched, QEvent* event) {
  // Going to the time or the date means sending on or after it.
  if (event->type() == QEvent::FocusIn && (watched == time_ || watched == date_))
    options_[kChoiceOnOrAfter]->setChecked(true);
  return QDialog::eventFilter(watched, event);
}

// The fields hold local time; the result is seconds since the epoch, as in Summary::date.
int32_t ChangeQueueingDialog::ChosenTime() const {
  return static_cast<int32_t>(QDateTime(date_->date(), time_->time()).toSecsSinceEpoch());
}

void ChangeQueueingDialog::Confirm() {
  // choice_ is written only once the choice is accepted, so a dialog left by Cancel still reports
  // kChoiceCancel.
  int choice = 0;
  for (int c = 1; c <= 4; ++c)
    if (options_[c]->isChecked()) choice = c;
  // A time up to 60 seconds gone still passes: with now at 100000, 99940 is accepted and 99939 is
  // refused, leaving the dialog open.
  if (choice == kChoiceOnOrAfter && ChosenTime() < NowSeconds() - kPastTolerance) {
    AlertOK(Text(kTextIKnowYouHadTo));
    return;
  }
  choice_ = choice;
  accept();
}

void ChangeQueueing() {
  // Shift is read before the dialog opens, and only decides which option starts checked.
  bool immediate = (GetSettingNumber(kSwitchImmediateSend) != 0) != IsShiftDown();
  std::vector<Summary*> targets = Targets();
  if (targets.empty()) return;
  ChangeQueueingDialog dialog(targets.front()->status == kStatusQueued ? targets.front()->date : 0, immediate);
  if (dialog.exec() != QDialog::Accepted || dialog.Choice() == kChoiceCancel) return;
  bool notQueued = false;
  for (Summary* summary : targets) {
    CompositionWindow* open = CompositionOf(summary);
    // Left empty for a message without a composition window; ApplyQueueChoice then sets the status
    // itself.
    std::function<int(Summary*)> queueOpen;
    if (open) queueOpen = [open](Summary*) { return QueueComposition(false, open); };
    ApplyQueueChoice(summary, dialog.Choice(), dialog.ChosenTime(), notQueued, queueOpen);
  }
  if (notQueued) AlertOK(Text(kTextAMessageMustHaveA));
  if (dialog.Choice() == kChoiceRightNow) Frame().flags.sendNowPending = true;
  // Needed although QueueComposition scans too: ApplyQueueChoice writes the new date after that
  // scan.
  ScanQueue();
}

int SendQueued(int mode) {
  int result = 1;
  // Comparing numbers works because the modes share the values of the flag bits. Flags 3 (later
  // and soon) pass for modes 1 and 2 but not for 4, where nothing is due; the result then stays 1.
  if (Frame().flags.queuedFlags >= mode) {
    SendCallbacks callbacks;
    callbacks.settleOpenWindow = SettleOpenWindow;
    callbacks.showFailed = [](Summary* summary) { OpenComposition(summary, 0); };
    result = SendQueuedMessages(mode, callbacks);
  }
  // Cleared even when sending failed or nothing was due, so one request leads to one attempt.
  Frame().flags.sendNowPending = false;
  ScanQueue();
  return result;
}

bool QueueQuitQuestions() {
  // Asked first because its answers also cover messages due now: both kSendSoon and kSendAll
  // include them. Messages more than 12 hours ahead raise no question by themselves.
  if (Frame().flags.queuedFlags & kQueuedSoon) {
    switch (AlertSafeDefault(Text(kTextYouHaveSomeDelayedMessage), LoadText(kTextCancel), LoadText(kTextJustQuit),
                  LoadText(kTextSendAllDelayedMessagesThen), LoadText(kTextSendThemThenQuit))) {
      case 2: return true;
      // A send that stops gives 0 and so false, which keeps the program open.
      case 3: return SendQueued(kSendAll) == 1;
      case 4: return SendQueued(kSendSoon) == 1;
      default: return false;
    }
  }
  if (Frame().flags.queuedFlags & kQueuedDue) {
    switch (AlertSafeDefault(Text(kTextYouHaveSomeMessageWaiting), LoadText(kTextCancel), LoadText(kTextJustQuit), LoadText(kTextSendThemThenQuit))) {
      case 2: return true;
      case 3: return SendQueued(kSendDue) == 1;
      default: return false;
    }
  }
  return true;
}

void RegisterQueueing() {
  SetQueueCompositionHandler([](CompositionWindow* window, bool changeQueueing) {
    if (changeQueueing)
      ChangeQueueing();
    else
      QueueComposition(true, window);
  });
  SetCommandHandler(Command::Queue, QueueCommand);
  SetCommandHandler(Command::ChangeQueueing, ChangeQueueing);
  SetCommandHandler(Command::SendQueued, [] { SendQueued(kSendDue); });
  FrameHooks& hooks = Frame().hooks;
  hooks.sendQueuedNow = [] { SendQueued(kSendDue); };
  hooks.scanQueued = ScanQueue;
  hooks.quitQuestions = QueueQuitQuestions;
  StoreHooks().queuedMessagesChanged = ScanQueue;
  // Scans first because a message falls due merely by time passing, without any change that would
  // have refreshed the flags.
  MailCheckHooks().queuedMailDue = [] {
    ScanQueue();
    return (Frame().flags.queuedFlags & kQueuedDue) != 0;
  };
  MailCheckHooks().sendQueued = [] { SendQueued(kSendDue); };
  SmtpServicesInUse().expandNicknames = [](std::string_view text) { return ExpandNicknames(text); };
}
