/*
 * Opens a received message in its own child window, with a priority list and an editable subject
 * above a read-only body. OpenMessage reuses a window that is already open, sends outgoing
 * messages to the composition window, and otherwise creates, sizes and places a new MessageWindow.
 * The window and its Summary are tied together through summary->window, set by the constructor and
 * cleared by Leave. The body shows displayed_, while attachment lines are looked up in shown_, so
 * line numbers pass through StoredLineNumber first. Subject edits reach the summary through
 * StoreSubject on focus loss, on close and before saving.
 */
#include "message/message_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "app/alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "mailtext/display_text.h"
#include "message/attachment_opening.h"
#include "message/composition_window.h"
#include "message/header_text.h"
#include "message/shown_text.h"
#include "message/message_text.h"
#include "message/priority_list.h"
#include "app/read_only_guard.h"
#include "message/save_as_command.h"
#include "message/screen_font.h"
#include "message/summary_window_support.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

constexpr int kSubjectPromptColumn = 18, kSubjectPromptWidth = 9, kSubjectFieldColumn = 25;
constexpr int kSubjectMaxLength = 256;
constexpr int kBodyLeftMargin = 3;
constexpr int kToolBarPadding = 4;

// Shared by all message windows: how many cell steps down and right the next cascaded one goes.
int cascadeCounter = 0;

QSize MdiAreaSize() {
  MainWindow* main = TheMainWindow();
  return main ? main->MdiArea()->viewport()->size() : QSize(640, 480);
}

// Where a new window goes when the summary keeps no rectangle of its own.
QRect NewWindowRect(int continueCascade, const QString& text, int chrome, int chromeWidth) {
  QFontMetrics metrics(MessageScreenFont());
  int cell = toolkit::CellHeight();
  // The frame, scroll bar and margins come on top of the text's columns.
  int width = (GetSettingNumber(kSettingMessageWidth) + 1) * metrics.averageCharWidth() + chromeWidth;
  int height = (GetSettingNumber(kSettingMessageLines) + 2) * metrics.height() + cell;
  QRect fitted = DefaultChildRect(QRect(), QSize(width, height));
  width = fitted.width();
  height = fitted.height();
  QSize area = MdiAreaSize();
  // Without continueCascade the window starts at the top left corner again. With it, a counter of
  // 3 and 20-pixel cells give a corner of 60; a window 500 wide in an area of 540 would then reach
  // 560, so the cascade starts over at 0.
  if (!continueCascade) cascadeCounter = 0;
  int corner = cascadeCounter * cell;
  if (corner + width > area.width() || corner + height > area.height()) {
    cascadeCounter = 0;
    corner = 0;
  }
  ++cascadeCounter;
  QRect rect(corner, corner, width, height);
  if (GetSettingNumber(kSwitchZoomWindows)) {
    int limit = area.height() - 1;
    // Long texts reach the limit anyway; measuring them would only cost time.
    long lines = text.count(QLatin1Char('\n')) + 1;
    // The count of line feeds gives a lower bound for the height, as wrapping can only add lines.
    // With 16-pixel lines and a limit of 599, 38 lines already make 608 and the limit is taken
    // unmeasured.
    int textHeight = lines * metrics.height() > limit
                         ? limit
                         : metrics
                               .boundingRect(QRect(0, 0, width - 2 * cell, 1 << 24),
                                             Qt::TextWordWrap | Qt::TextExpandTabs, text)
                               .height();
    int bottom = std::min(corner + chrome + textHeight, limit);
    // Even a very short text leaves the window about two cells high.
    rect.setBottom(std::max(bottom, corner + 2 * cell));
  }
  return rect;
}

// Line `number` (from 0) of a stored text, as the window shows it: CR LF, a
// lone CR and a lone LF each end a line.
std::string StoredLine(const std::string& text, int number) {
  size_t start = 0;
  for (int line = 0; line < number; ++line) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) return std::string();
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool IsEnterKey(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

void PlaceChild(toolkit::MdiChild* child, const QRect& rect) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget())) {
    // A minimized or maximized window keeps its state; setting a geometry would disturb it.
    if (!sub->isMinimized() && !sub->isMaximized()) sub->setGeometry(rect);
  }
  // Placing the window is not the user moving it.
  child->ClearMovedByUser();
}

}  // namespace

MessageWindow* MessageWindow::Create(Summary* summary) {
  // The text is read before any window exists, so a failed read gives nullptr with nothing to take
  // down.
  std::optional<ShownMessage> message = ReadShownMessage(summary, -1);
  if (!message) return nullptr;
  return new MessageWindow(summary, std::move(*message));
}

// Members are initialized in the order the class declares them, not the order written here. shown_
// is built from text_ and form_, so both must be declared before it.
MessageWindow::MessageWindow(Summary* summary, ShownMessage message)
    : toolkit::MdiChild(3),
      summary_(summary),
      text_(std::move(message.stored)),
      form_(std::move(message.form)),
      shown_(JoinedFlowedMessage(text_, form_.flowed)),
      displayed_(std::move(message.shown)) {
  setWindowTitle(TextFromStored(SummaryTitle(summary_)));
  QPixmap icon = ProgramPixmap(kTextReadMessageIcon);
  if (!icon.isNull()) setWindowIcon(QIcon(icon));

  toolBar_ = new QWidget(this);
  priority_ = MakePriorityList(toolBar_, summary_);
  auto* label = new QLabel(QString::fromUtf8(Text(kTextSubject)), toolBar_);
  subjectLabel_ = label;
  subject_ = new QLineEdit(TextFromStored(summary_->Subject()), toolBar_);
  subject_->setMaxLength(kSubjectMaxLength);
  // subject_ is watched before body_ is created, so eventFilter can run early; it tests body_
  // before using it.
  subject_->installEventFilter(this);
  int barHeight = std::max(priority_->sizeHint().height(), subject_->sizeHint().height()) + kToolBarPadding;
  toolBar_->setFixedHeight(barHeight);

  body_ = new QPlainTextEdit(this);
  body_->setFont(MessageScreenFont());
  body_->setReadOnly(true);
  body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  body_->setFrameShape(QFrame::NoFrame);
  body_->document()->setDocumentMargin(kBodyLeftMargin);
  body_->setPlainText(displayed_.text);
  body_->installEventFilter(this);
  body_->viewport()->installEventFilter(this);
  auto* guard = new ReadOnlyGuard(body_);
  // Enter on a line naming an attachment opens it rather than editing.
  guard->SetAllowedKey([this](QKeyEvent* key) {
    return IsEnterKey(key) && key->modifiers() == Qt::NoModifier &&
           AttachmentPathOfLine(StoredLine(shown_.text, StoredLineNumber(body_->textCursor().blockNumber())));
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolBar_);
  layout->addWidget(body_, 1);
  // From here on OpenMessage finds this window and brings it to the front instead of making a
  // second one.
  summary_->window = this;
  setFocusProxy(body_);
}

MessageWindow::~MessageWindow() { Leave(); }

int MessageWindow::StoredLineNumber(int shownLine) const {
  // Only the header shows fewer lines than it stores (folded lines decoded
  // into one); the lines naming attachments stand in the body.
  int headerLines = static_cast<int>(displayed_.text.left(displayed_.bodyStart).count(QLatin1Char('\n')));
  return shownLine >= headerLines ? shownLine + displayed_.foldedHeaderLines : shownLine;
}

void MessageWindow::Leave() {
  // Runs on close and again from the destructor. The flag keeps the second call from reading
  // summary_, and the test below leaves the pointer alone if another window has taken it over.
  if (left_) return;
  left_ = true;
  if (summary_ && summary_->window == this) summary_->window = nullptr;
}

void MessageWindow::ApplyScreenFont() { body_->setFont(MessageScreenFont()); }

void MessageWindow::resizeEvent(QResizeEvent* event) {
  toolkit::MdiChild::resizeEvent(event);
  LayOutToolBar();
}

void MessageWindow::LayOutToolBar() {
  int cell = toolkit::CellWidth();
  int height = toolBar_->height();
  QSize popup = priority_->sizeHint();
  // The width limit keeps the list clear of the prompt: with 8-pixel cells it ends at 142 at the
  // latest, and the prompt starts at 144.
  priority_->setGeometry(2, (height - popup.height()) / 2, std::min(popup.width(), kSubjectPromptColumn * cell - 4),
                         popup.height());
  // The cell of a proportional font is narrower than its words: the prompt
  // gets at least its own width.
  int labelWidth = std::max(kSubjectPromptWidth * cell, subjectLabel_->sizeHint().width());
  subjectLabel_->setGeometry(kSubjectPromptColumn * cell, 0, labelWidth, height);
  // With 8-pixel cells the prompt takes at least 72 pixels from 144, so the field starts at 218 or
  // further right. In a narrow window the field still keeps one cell of width.
  int fieldLeft = std::max(kSubjectFieldColumn * cell, kSubjectPromptColumn * cell + labelWidth + 2);
  int fieldHeight = subject_->sizeHint().height();
  subject_->setGeometry(fieldLeft, (height - fieldHeight) / 2, std::max(cell, width() - fieldLeft - 2), fieldHeight);
}

int MessageWindow::ChromeWidth() const {
  const QStyle* look = style();
  return 2 * look->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth) + look->pixelMetric(QStyle::PM_ScrollBarExtent) +
         2 * static_cast<int>(body_->document()->documentMargin()) + 2 * body_->frameWidth() + 2;
}

int MessageWindow::ChromeHeight() const {
  // Two cells stood for the title and tool bars; here they are measured.
  const QStyle* look = style();
  int frame = look->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  return look->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * frame + toolBar_->height() +
         2 * static_cast<int>(body_->document()->documentMargin()) + QFontMetrics(body_->font()).lineSpacing();
}

void MessageWindow::StoreSubject() {
  if (!summary_) return;
  QString typed = subject_->text();
  // Runs at every focus loss, so an unchanged subject returns before anything is written to the
  // summary.
  if (typed == TextFromStored(summary_->Subject())) return;
  // The field's own limit counts UTF-16 units and this one bytes, so a subject with many non-ASCII
  // letters can fit the field and still be cut here.
  SetSubject(summary_, CutUtf8(StoredFromTyped(typed), kSubjectSize - 1).c_str());
  setWindowTitle(TextFromStored(SummaryTitle(summary_)));
}

bool MessageWindow::CloseWindow() { return CloseChild(this); }

void MessageWindow::PriorityChanged() { priority_->ShowPriority(); }

int MessageWindow::HandleEvent(const toolkit::Event& event) {
  if (event.type == toolkit::kClose) {
    // Closing need not take the focus from the subject field first, so an edit still pending is
    // stored here.
    StoreSubject();
    // Only a rectangle the user chose is saved. PlaceChild clears the moved mark, so a window left
    // where it was opened saves none.
    if (summary_ && MovedByUser()) SaveWindowRect(summary_, SavedRect());
    Leave();
  }
  return toolkit::MdiChild::HandleEvent(event);
}

bool MessageWindow::HandleCommand(Command command) {
  switch (command) {
    case Command::SaveAs:
      // The command can arrive while the subject is still being edited; storing it first lets the
      // saved message carry the new one.
      StoreSubject();
      SaveMessagesAs({summary_});
      return true;
    default:
      return priority_->TakeCommand(command);
  }
}

bool MessageWindow::DescribeOpenWindow(OpenWindowRecord& record) {
  return DescribeSummaryWindow(Kind(), summary_, record);
}

bool MessageWindow::eventFilter(QObject* watched, QEvent* event) {
  if (body_ && watched == body_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto* click = static_cast<QMouseEvent*>(event);
    int line = body_->cursorForPosition(click->position().toPoint()).blockNumber();
    // Returning true swallows the double-click. On a line that opens nothing the event goes on,
    // and the usual word selection still works.
    if (OpenAttachmentOfLine(StoredLine(shown_.text, StoredLineNumber(line))) != 0) return true;
  } else if (body_ && watched == body_ && event->type() == QEvent::KeyPress &&
             IsEnterKey(static_cast<QKeyEvent*>(event))) {
    if (OpenAttachmentOfLine(StoredLine(shown_.text, StoredLineNumber(body_->textCursor().blockNumber()))) != 0) return true;
  }
  // Not part of the chain above, so an Enter that opened nothing comes through here as well. The
  // focus event is not swallowed: the field needs it to finish its own handling.
  if (watched == subject_ && event->type() == QEvent::FocusOut) {
    StoreSubject();
  } else if (watched == body_ && event->type() == QEvent::KeyPress && summary_) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt may mark arrow keys as keypad keys; without the mask such an arrow would match neither of
    // the modifier tests below.
    Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    int direction = 0;
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Left: direction = -1; break;
      case Qt::Key_Down:
      case Qt::Key_Right: direction = 1; break;
      default: break;
    }
    bool plain = mods == Qt::NoModifier && GetSettingNumber(kSwitchPlainArrows);
    bool ctrl = mods == Qt::ControlModifier && GetSettingNumber(kSwitchCtrlArrows);
    if (direction && (plain || ctrl)) {
      OpenNeighbourMessage(summary_, direction);
      // Swallowed whether or not there was a neighbour to open, so that the arrow does not move
      // the text as well.
      return true;
    }
  }
  return toolkit::MdiChild::eventFilter(watched, event);
}

std::vector<MessageWindow*> MessageWindows() { return FrontWindowsOf<MessageWindow>(); }

int OpenMessage(int continueCascade, int windowFlags, Summary* summary) {
  if (!summary) return 0;
  if (summary->window) {
    BringSummaryWindowToFront(summary);
    return 1;
  }
  if (IsOutgoing(summary->status)) return OpenComposition(summary, windowFlags);
  // A message stored only in part (Skip Big Messages on an IMAP account)
  // is shown whole when its text can be had now; otherwise as it is.
  StoreHooks().CompletePartial(summary);
  // Reads the text at once, so the completion above has to come first.
  MessageWindow* window = MessageWindow::Create(summary);
  if (!window) return 0;
  QRect rect;
  bool saved = SavedWindowRect(summary, rect);
  if (!saved)
    rect = NewWindowRect(continueCascade, window->Body()->toPlainText(), window->ChromeHeight(), window->ChromeWidth());
  window->resize(rect.size());
  PushCursor(CursorShape::Busy);
  AddChildWindow(window, windowFlags & ~128);
  // Has to follow AddChildWindow: PlaceChild sets the geometry on the parent QMdiSubWindow and
  // does nothing to it while there is none.
  PlaceChild(window, rect);
  PopCursor();
  // Reached only once the window is up, so a message that could not be read stays unread. Any
  // status other than unread is kept.
  if (summary->status == kStatusUnread) SetStatus(summary, kStatusRead);
  return 1;
}
