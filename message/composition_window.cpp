/*
 * Builds and runs the editing window of an outgoing message. CreateComposition binds a window to a
 * summary, Load or the given text fills its fields, and ShowComposition places it among the child
 * windows. Edits and tool bar choices go through MarkChanged; Save hands CurrentText and
 * ToolBarOptions to StoreComposition and clears the flag again. The summary and the window point
 * at each other, so Leave has to cut that link before the summary is discarded or the window goes.
 * Once the status counts as sent, the same form is read-only and arrow keys can lead to
 * neighbouring messages.
 */
#include "message/composition_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/alerts.h"
#include "app/file_dialogs.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/log.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "mailtext/display_text.h"
#include "mailtext/message_options.h"
#include "message/composition.h"
#include "message/own_address.h"
#include "message/priority_list.h"
#include "app/read_only_guard.h"
#include "message/save_as_command.h"
#include "message/screen_font.h"
#include "message/summary_window_support.h"
#include "resources/string_ids.h"
#include "store/toc.h"

namespace {

constexpr int kLogLevelBlackSeparator = 256;
constexpr int kLabelMargin = 4;
// The toggles start at column 47 plus 10 pixels, or further right when the pop-ups need the room,
// and stand 25 pixels apart. With cells 8 wide that is 47 * 8 + 10 = 386, then 411, 436, 461 and
// 486; the button, 160 after the first toggle, starts at 546.
constexpr int kToggleColumns = 47, kToggleOffset = 10, kToggleSpacing = 25, kToggleSize = 22;
constexpr int kSendAfterToggle = 160, kSendColumns = 8;
constexpr int kStatusSentFrom = kStatusSent;

// One handler serves all composition windows, and setting another replaces it. While it is empty a
// click on the send button does nothing.
std::function<void(CompositionWindow*, bool)> queueHandler;

// Brings stored line ends to the single line feed the text widgets work with. The pair has to be
// replaced first: turning lone carriage returns first would make two line feeds out of one CR LF,
// and "a", CR LF, "b" would show an empty line between.
QString Displayed(const std::string& stored) {
  QString text = TextFromStored(stored);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// The pictures of the five toggles: quoted-printable, word wrap, tabs in
// body, keep copies, text as document.
QIcon TogglePicture(int index) {
  // The index is the toggle's place on the tool bar and has to stay in step with kToggleTips and
  // kOptionToggles, which BuildToolBar reads with the same number.
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 30, 30), 1.5));
  switch (index) {
    case 0:  // "=" of soft line breaks over a line of text
      p.drawLine(3, 5, 15, 5);
      p.drawLine(3, 9, 15, 9);
      p.drawLine(3, 13, 15, 13);
      p.setPen(QPen(QColor(180, 0, 0), 2));
      p.drawLine(12, 3, 12, 15);
      break;
    case 1: {  // a line that turns back to the left margin
      p.drawLine(2, 4, 15, 4);
      QPainterPath path;
      path.moveTo(15, 4);
      path.cubicTo(18, 4, 18, 10, 15, 10);
      path.lineTo(5, 10);
      p.drawPath(path);
      p.drawLine(5, 10, 8, 7);
      p.drawLine(5, 10, 8, 13);
      p.drawLine(2, 15, 10, 15);
      break;
    }
    case 2:  // an arrow to a tab stop
      p.drawLine(2, 9, 13, 9);
      p.drawLine(13, 9, 10, 6);
      p.drawLine(13, 9, 10, 12);
      p.drawLine(15, 4, 15, 14);
      break;
    case 3:  // two sheets: a copy is kept
      p.drawRect(2, 5, 9, 11);
      // The white fill hides the part of the rear sheet that lies under the front one, so it has
      // to come between the two outlines.
      p.fillRect(7, 2, 9, 11, Qt::white);
      p.drawRect(7, 2, 9, 11);
      break;
    default:  // a document with lines of text
      p.drawRect(4, 2, 10, 14);
      p.drawLine(6, 6, 12, 6);
      p.drawLine(6, 9, 12, 9);
      p.drawLine(6, 12, 10, 12);
      break;
  }
  return QIcon(pixmap);
}

// One line high, with a horizontal line across its middle.
class SeparatorLine : public QWidget {
 public:
  SeparatorLine(QWidget* parent, const QColor& colour) : QWidget(parent), colour_(colour) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(colour_);
    painter.drawLine(0, height() / 2, width(), height() / 2);
  }

 private:
  QColor colour_;
};

// Makes a frameless plain text field without scroll bars of its own, because LayOutForm gives it
// the height of its text and the outer area does the scrolling. Drops are refused here so that
// dragged files reach the window's dropEvent instead of being inserted as text. Tab moves the
// focus on, unless eventFilter turns it into blanks first.
QTextEdit* MakeField(QWidget* parent, const QFont& font) {
  auto* edit = new QTextEdit(parent);
  edit->setAcceptRichText(false);
  edit->setFont(font);
  edit->setFrameShape(QFrame::NoFrame);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setLineWrapMode(QTextEdit::WidgetWidth);
  edit->setTabChangesFocus(true);
  edit->setAcceptDrops(false);
  edit->document()->setDocumentMargin(1);
  return edit;
}

}  // namespace

// The summary must not be null: both the tool bar and the title are made from it. savedOnce tells
// whether a stored message stands behind the window; when it is false, closing without saving
// discards the summary.
CompositionWindow::CompositionWindow(Summary* summary, const CompositionText& text, bool savedOnce)
    : toolkit::MdiChild(4), summary_(summary), savedOnce_(savedOnce), redirected_(text.redirected) {
  fixed_ = text.fixed;
  setAcceptDrops(true);
  QPixmap icon = ProgramPixmap(kTextCompMessageIcon);
  if (!icon.isNull()) setWindowIcon(QIcon(icon));
  BuildToolBar();
  BuildForm(text);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolBar_);
  layout->addWidget(scroll_, 1);
  // The back pointer by which the summary knows its window; Leave takes it out again.
  summary_->window = this;
  setWindowTitle(TextFromStored(SummaryTitle(summary_)));
}

// Covers a window deleted without a close event, as OpenComposition does when loading fails. After
// a normal close Leave has already run and this call does nothing.
CompositionWindow::~CompositionWindow() { Leave(); }

// Takes the window out of its summary, once. The flag is tested before summary_ is touched, since
// the summary may be gone by the time the destructor calls again. The pointer is cleared only
// while it still names this window, so that another window's entry is not wiped.
void CompositionWindow::Leave() {
  if (left_) return;
  left_ = true;
  if (summary_ && summary_->window == this) summary_->window = nullptr;
}

// Any status from kStatusSent upwards counts as sent. The null test matters after HandleEvent has
// given up the summary of a message that was never saved.
bool CompositionWindow::IsSent() const { return summary_ && summary_->status >= kStatusSentFrom; }

int CompositionWindow::LineHeight() const { return QFontMetrics(body_->font()).lineSpacing(); }

// The pop-up offers None and Signature. A message whose word chose the
// alternate signature (1 or 3) gets a third item for it, so that it shows
// what will be sent and saving keeps that choice instead of dropping it.
void CompositionWindow::ShowSignatureChoice(unsigned short options) {
  constexpr int kAlternateItem = 2;
  // An alternate item left by an earlier call is removed first, so that repeated calls from
  // ApplyOptions do not pile up items.
  unsigned short choice = options & kOptionSignatureMask;
  while (signature_->count() > kAlternateItem) signature_->removeItem(kAlternateItem);
  if (choice == 0 || choice == kOptionSignature) {
    signature_->setCurrentIndex(choice == kOptionSignature ? 1 : 0);
    return;
  }
  signature_->addItem(QString::fromUtf8(Text(kTextAlternateSignature)), choice);
  signature_->setCurrentIndex(kAlternateItem);
}

// "MIME" stands for both MIME-family encodings: a message whose word chose
// uuencode (0x0200, from the SendUuencode switch) shows "MIME" and keeps
// uuencode when it is saved, instead of being turned into MIME.
void CompositionWindow::ShowEncodingChoice(unsigned short options) {
  unsigned short family = options & (kOptionMime | kOptionUuencode);
  // The item's data is what ToolBarOptions reads back, so the chosen family is kept there. With
  // neither bit set the second item is shown and the first gets plain MIME again, ready for the
  // user to pick.
  encoding_->setItemData(0, family ? family : kOptionMime);
  encoding_->setCurrentIndex(family ? 0 : 1);
}

// Creates the controls from the summary's options word and places them by hand, without a layout.
// The states are set before the signals are connected, so opening a message does not mark it as
// changed.
void CompositionWindow::BuildToolBar() {
  toolBar_ = new QWidget(this);
  priority_ = MakePriorityList(toolBar_, summary_);
  signature_ = new QComboBox(toolBar_);
  signature_->addItem(QString::fromUtf8(Text(kTextNone)), 0);
  signature_->addItem(QString::fromUtf8(Text(kTextSignature)), kOptionSignature);
  ShowSignatureChoice(summary_->options);
  encoding_ = new QComboBox(toolBar_);
  encoding_->addItem(QString::fromUtf8(Text(kTextMime)), kOptionMime);
  encoding_->addItem(QString::fromUtf8(Text(kTextBinHex)), 0);
  ShowEncodingChoice(summary_->options);
  unsigned short options = summary_->options;
  for (QComboBox* box : {signature_, encoding_}) {
    box->setFocusPolicy(Qt::ClickFocus);
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so
    // ShowSignatureChoice and ShowEncodingChoice can set the boxes without marking a change.
    connect(box, &QComboBox::activated, this, [this] { MarkChanged(); });
  }
  for (int i = 0; i < 5; ++i) {
    auto* toggle = new QToolButton(toolBar_);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setIcon(TogglePicture(i));
    // Named as the switch that gives new messages the same choice.
    static constexpr int kToggleTips[5] = {kTextMayUseQp, kTextWordWrap, kTextTabsInBody, kTextKeepCopies,
                                           kTextTextAsDocument};
    toggle->setToolTip(QString::fromUtf8(Text(kToggleTips[i])));
    toggle->setFocusPolicy(Qt::NoFocus);
    toggle->setChecked(options & kOptionToggles[i]);
    connect(toggle, &QToolButton::toggled, this, [this] { MarkChanged(); });
    toggles_[i] = toggle;
  }
  send_ = new QPushButton(toolBar_);
  send_->setFocusPolicy(Qt::NoFocus);
  RefreshSendButton();
  connect(send_, &QPushButton::clicked, this, [this] {
    // The handler is looked up at the click, so it may be installed after the window was built.
    // Shift held down asks for the queueing dialog.
    if (queueHandler) queueHandler(this, IsShiftDown());
  });
  bool sent = IsSent();
  for (QWidget* w : std::initializer_list<QWidget*>{priority_, signature_, encoding_, send_}) w->setEnabled(!sent);
  for (QToolButton* toggle : toggles_) toggle->setEnabled(!sent);

  int cell = toolkit::CellWidth();
  int height = std::max({priority_->sizeHint().height(), signature_->sizeHint().height(), kToggleSize}) + 4;
  toolBar_->setFixedHeight(height);
  int x = 2;
  // Room for the alternate signature's item, which ApplyOptions may add later.
  QFontMetrics metrics(signature_->font());
  // The box's size hint already covers its own items. While the alternate item is missing, the
  // hint is widened by what that text needs beyond the wider of the two: at 120 against 70 pixels
  // it grows by 50. With three items nothing is added, as the hint then includes it.
  int itemsWidth = std::max(metrics.horizontalAdvance(signature_->itemText(0)),
                            metrics.horizontalAdvance(signature_->itemText(1)));
  int alternateWidth = metrics.horizontalAdvance(QString::fromUtf8(Text(kTextAlternateSignature)));
  for (QWidget* w : std::initializer_list<QWidget*>{priority_, signature_, encoding_}) {
    QSize hint = w->sizeHint();
    if (w == signature_ && signature_->count() == 2)
      hint.setWidth(hint.width() + std::max(0, alternateWidth - itemsWidth));
    w->setGeometry(x, (height - hint.height()) / 2, hint.width(), hint.height());
    x += hint.width() + 4;
  }
  // Wide pop-ups push the toggles to the right instead of being covered by them.
  int toggleLeft = std::max(kToggleColumns * cell + kToggleOffset, x + 4);
  for (int i = 0; i < 5; ++i)
    toggles_[i]->setGeometry(toggleLeft + i * kToggleSpacing, (height - kToggleSize) / 2, kToggleSize, kToggleSize);
  int sendTop = std::max(2, toolkit::CellHeight() / 2 - 10);
  int sendHeight = std::min(send_->sizeHint().height(), height - sendTop - 2);
  send_->setGeometry(toggleLeft + kSendAfterToggle, sendTop, kSendColumns * cell, sendHeight);
  toolBar_->setMinimumWidth(toggleLeft + kSendAfterToggle + kSendColumns * cell + 4);
}

// Creates the fields, the separator and the body as children of one form widget, fills them, and
// connects the signals last. Filling them before the connections exist keeps the first text from
// counting as a change by the user.
void CompositionWindow::BuildForm(const CompositionText& text) {
  QFont font = MessageScreenFont();
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(false);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setFrameShape(QFrame::NoFrame);
  form_ = new QWidget;
  form_->setAutoFillBackground(true);
  form_->setBackgroundRole(QPalette::Base);
  scroll_->setWidget(form_);
  bool sent = IsSent();
  for (int i = 0; i < kFieldCount; ++i) {
    labels_[i] = new QLabel(QString::fromUtf8(FieldLabel(i)), form_);
    labels_[i]->setFont(font);
    fields_[i] = MakeField(form_, font);
    fields_[i]->setPlainText(Displayed(text.fields[i]));
    // From is never typed in, and a sent message has no editable field. Attachments is left out
    // here because it gets a guard in either case, with a few deleting keys let through while the
    // message is unsent.
    bool viewOnly = i == kFieldFrom || (sent && i != kFieldAttachments);
    if (viewOnly || i == kFieldAttachments) {
      auto* guard = new ReadOnlyGuard(fields_[i]);
      if (i == kFieldAttachments && !sent) {
        // Whole entries may be taken out, nothing typed in.
        guard->SetAllowedKey([](QKeyEvent* key) {
          return key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                 key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo);
        });
      }
    }
    // Click focus keeps Tab from stopping at the two fields that take no typing; the tab order
    // below leaves them out as well.
    if (i == kFieldFrom || i == kFieldAttachments) fields_[i]->setFocusPolicy(Qt::ClickFocus);
  }
  // One bit of the log level setting turns the separator from light grey to black. It is read when
  // the window is built, so a later change shows in windows opened afterwards.
  bool black = GetSettingNumber(kSettingLogLevel) & kLogLevelBlackSeparator;
  separator_ = new SeparatorLine(form_, black ? QColor(0, 0, 0) : QColor(192, 192, 192));
  body_ = MakeField(form_, font);
  body_->setPlainText(Displayed(text.body));
  if (sent) new ReadOnlyGuard(body_);
  setTabOrder(fields_[kFieldTo], fields_[kFieldSubject]);
  setTabOrder(fields_[kFieldSubject], fields_[kFieldCc]);
  setTabOrder(fields_[kFieldCc], fields_[kFieldBcc]);
  setTabOrder(fields_[kFieldBcc], body_);
  std::vector<QTextEdit*> all(fields_, fields_ + kFieldCount);
  all.push_back(body_);
  for (QTextEdit* edit : all) {
    edit->installEventFilter(this);
    // Key presses arrive at the edit itself but mouse events at its viewport, so the filter has to
    // sit on both.
    edit->viewport()->installEventFilter(this);
    // A field that gains or loses a line moves everything below it, hence the new layout of the
    // whole form.
    connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { LayOutForm(); });
    connect(edit, &QTextEdit::textChanged, this, [this] {
      if (!loading_) MarkChanged();
    });
    connect(edit, &QTextEdit::cursorPositionChanged, this, [this, edit] { FollowCaret(edit); });
  }
  bool recipients = !text.fields[kFieldTo].empty() || !text.fields[kFieldCc].empty() ||
                    !text.fields[kFieldBcc].empty();
  // Without a recipient the caret starts in To. With one it starts in Subject when the body is
  // empty, otherwise in the body: an answer with To and quoted text opens in the body, a forwarded
  // text without recipient in To.
  initialFocus_ = recipients ? (text.body.empty() ? kFieldSubject : kFieldCount) : kFieldTo;
}

void CompositionWindow::FocusInitialField() {
  QTextEdit* edit = initialFocus_ == kFieldCount ? body_ : fields_[initialFocus_];
  edit->setFocus();
  // Focus given to the window as a whole later on goes to this same field.
  setFocusProxy(edit);
}

void CompositionWindow::ApplyScreenFont() {
  QFont font = MessageScreenFont();
  for (int i = 0; i < kFieldCount; ++i) {
    labels_[i]->setFont(font);
    fields_[i]->setFont(font);
  }
  body_->setFont(font);
  // The layout takes its line height from the body's font, which is set last. A layout set off by
  // one of the fields above may still have used the old height, so the form is laid out once more.
  LayOutForm();
}

void CompositionWindow::resizeEvent(QResizeEvent* event) {
  toolkit::MdiChild::resizeEvent(event);
  LayOutForm();
}

// Stacks the fields, the separator and the body from top to bottom and sizes the form to match.
// With lines of 16 and six one-line fields 18 high, each followed by a 1 pixel gap, the separator
// starts at 114 and the body at 130.
void CompositionWindow::LayOutForm() {
  // Setting a text width below can change the document's size, whose signal calls this method
  // again; layingOut_ stops that recursion. The null tests cover a resize that comes before
  // BuildForm is done.
  if (!form_ || !body_ || layingOut_) return;
  layingOut_ = true;
  int width = scroll_->viewport()->width();
  QFontMetrics metrics(body_->font());
  int labelWidth = metrics.horizontalAdvance(QString::fromUtf8(FieldLabel(kFieldAttachments))) + 2 * kLabelMargin;
  int fieldWidth = std::max(40, width - labelWidth);
  int line = LineHeight();
  // A field is as high as its lines, so that the form scrolls as a whole.
  auto heightOf = [line](QTextEdit* edit, int textWidth) {
    edit->document()->setTextWidth(textWidth);
    // Adding 0.5 before the cut to a whole number rounds to the nearest pixel. An empty field
    // still gets a full line and two pixels.
    int h = static_cast<int>(edit->document()->size().height() + 0.5);
    return std::max(h, line + 2);
  };
  int y = 0;
  for (int i = 0; i < kFieldCount; ++i) {
    int h = heightOf(fields_[i], fieldWidth);
    labels_[i]->setGeometry(kLabelMargin, y, labelWidth - kLabelMargin, std::min(h, line + 2));
    fields_[i]->setGeometry(labelWidth, y, fieldWidth, h);
    y += h + 1;
  }
  separator_->setGeometry(0, y, width, line);
  y += line;
  // The body fills at least the visible height less the separator, so the header can be scrolled
  // fully out of view. With the numbers above and a view of 400 the body is 384 high and the form
  // 514; scrolled to its end at 114, the separator is the top line.
  int bodyHeight = std::max(heightOf(body_, width), scroll_->viewport()->height() - line);
  body_->setGeometry(0, y, width, bodyHeight);
  y += bodyHeight;
  if (form_->size() != QSize(width, y)) form_->resize(width, y);
  QScrollBar* bar = scroll_->verticalScrollBar();
  bar->setSingleStep(line);
  bar->setTracking(false);  // the form moves when the thumb is let go
  // A page is a whole number of lines, so that no line is cut by paging: a view of 410 with lines
  // of 16 gives 400. A view lower than one line still moves by one.
  bar->setPageStep(std::max(line, scroll_->viewport()->height() / line * line));
  layingOut_ = false;
}

// Scrolls the form when the caret leaves the visible part, since the fields have no scrolling of
// their own.
void CompositionWindow::FollowCaret(QTextEdit* field) {
  // Setting a field's text from the program moves its caret too; without this test that would
  // scroll the form away from where the user is working.
  if (!field->hasFocus()) return;
  QRect caret = field->cursorRect();
  // The scroll bar's value is the form's y at the top of the view, so the caret is mapped to form
  // coordinates before the two are compared.
  QPoint top = field->viewport()->mapTo(form_, caret.topLeft());
  int line = LineHeight();
  QScrollBar* bar = scroll_->verticalScrollBar();
  int visibleTop = bar->value();
  int visibleHeight = scroll_->viewport()->height();
  if (top.y() >= visibleTop && top.y() + caret.height() <= visibleTop + visibleHeight - line) return;
  // Bring the caret's line to the middle, in whole lines.
  int target = top.y() - visibleHeight / 2;
  // Dividing and multiplying by the line height rounds down to a whole line. With a caret at 700,
  // a view of 400 and lines of 16, the target is 500, rounded to 496. Carets near the top are held
  // at 0.
  target = std::max(0, target / line * line);
  bar->setValue(std::min(target, bar->maximum()));
}

void CompositionWindow::DragScroll(QWidget* viewport, const QPoint& position) {
  // Selecting past the visible part of the form scrolls it by the overshoot
  // and one line more.
  int y = viewport->mapTo(scroll_->viewport(), position).y();
  int bottom = scroll_->viewport()->height() - 2;
  QScrollBar* bar = scroll_->verticalScrollBar();
  int line = LineHeight();
  if (y > bottom)
    bar->setValue(bar->value() + (y - bottom) + line);
  else if (y < 0)
    bar->setValue(bar->value() + y - line);
}

// Stretches the caret or selection to whole entries, each with its closing semicolon, so that one
// Backspace takes out a complete path. In "a.txt;b.txt;" a click at position 8 finds the
// semicolons at 5 and 11 and selects 6 to 12, which is "b.txt;".
void CompositionWindow::WidenAttachmentSelection() {
  QTextEdit* field = fields_[kFieldAttachments];
  QTextCursor cursor = field->textCursor();
  QString text = field->toPlainText();
  int start = cursor.selectionStart(), end = cursor.selectionEnd();
  // The search starts one before the selection, so a semicolon right after the caret is not taken
  // for the previous one. At 0 it has to be skipped, because lastIndexOf reads -1 as the last
  // character.
  int previous = start > 0 ? text.lastIndexOf(QLatin1Char(';'), start - 1) : -1;
  start = previous >= 0 ? previous + 1 : 0;
  int next = text.indexOf(QLatin1Char(';'), end);
  end = next >= 0 ? next + 1 : static_cast<int>(text.size());
  // A click behind the last semicolon leaves nothing between the two ends, and the whole list is
  // selected instead. In an empty field both ends are 0 and nothing is selected.
  if (start >= end && start != 0) {
    start = 0;
    end = static_cast<int>(text.size());
  }
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  field->setTextCursor(cursor);
}

bool CompositionWindow::InsertTabSpaces() {
  int stop = GetSettingNumber(kSettingTabStop);
  if (stop <= 0) return true;  // a Tab does nothing
  QTextCursor cursor = body_->textCursor();
  int column = cursor.positionInBlock();
  // Fills up to the next tab stop, never with zero blanks: with stops every 8, a caret at column
  // 10 gets 6 and one at column 16 gets a full 8.
  cursor.insertText(QString(stop - column % stop, QLatin1Char(' ')));
  body_->setTextCursor(cursor);
  return true;
}

// Sees the events of the fields, the body and their viewports before they do. Returning true
// swallows an event, which happens for a Tab turned into blanks and for an arrow key that opens a
// neighbour; the rest goes to the base class.
bool CompositionWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && watched == fields_[kFieldAttachments]->viewport()) {
    bool result = toolkit::MdiChild::eventFilter(watched, event);
    WidenAttachmentSelection();
    return result;
  }
  if (event->type() == QEvent::MouseMove) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->buttons() & Qt::LeftButton) DragScroll(static_cast<QWidget*>(watched), mouse->position().toPoint());
    return toolkit::MdiChild::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return toolkit::MdiChild::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Arrows on the numeric keypad carry an extra modifier; dropping it lets them count as plain
  // arrows.
  Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (watched == body_ && !IsSent()) {
    if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier && (summary_->options & kOptionTabsInBody))
      return InsertTabSpaces();
  }
  // A sent message is not edited, so its arrow keys are free for moving through the mailbox, as
  // the two switches allow. Control works with Up and Down but not with Left and Right. A key that
  // yields no direction keeps its usual effect in the field.
  if (IsSent() && summary_) {
    int direction = 0;
    bool plain = mods == Qt::NoModifier && GetSettingNumber(kSwitchPlainArrows);
    bool ctrl = mods == Qt::ControlModifier && GetSettingNumber(kSwitchCtrlArrows);
    switch (key->key()) {
      case Qt::Key_Up: direction = (plain || ctrl) ? -1 : 0; break;
      case Qt::Key_Down: direction = (plain || ctrl) ? 1 : 0; break;
      case Qt::Key_Left: direction = plain ? -1 : 0; break;
      case Qt::Key_Right: direction = plain ? 1 : 0; break;
      default: break;
    }
    if (direction) {
      OpenNeighbourMessage(summary_, direction);
      return true;
    }
  }
  return toolkit::MdiChild::eventFilter(watched, event);
}

void CompositionWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!IsSent() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CompositionWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  // Links that are not local files have been left out; if nothing remains, AddAttachments returns
  // without a change. Passing true keeps the Open dialog from appearing.
  AttachDocument(true, this, paths);
  event->acceptProposedAction();
}

// Gathers what the window shows as it would be stored. The fixed header and the redirected lines
// have no field of their own and are passed along from the members, otherwise a save would lose
// them.
CompositionText CompositionWindow::CurrentText() const {
  CompositionText text;
  for (int i = 0; i < kFieldCount; ++i) text.fields[i] = StoredLinesFromTyped(fields_[i]->toPlainText());
  text.body = StoredLinesFromTyped(body_->toPlainText());
  text.fixed = fixed_;
  text.redirected = redirected_;
  return text;
}

// Combines the summary's present word with the states of the controls and with whether the
// attachments field holds text. It changes nothing; the result reaches the summary through Save,
// or a copy through WriteShownText.
unsigned short CompositionWindow::ToolBarOptions() const {
  unsigned short toggles = 0;
  for (int i = 0; i < 5; ++i)
    if (toggles_[i]->isChecked()) toggles |= kOptionToggles[i];
  return RebuildMessageOptions(summary_->options, static_cast<unsigned short>(signature_->currentData().toInt()),
                               static_cast<unsigned short>(encoding_->currentData().toInt()), toggles,
                               !fields_[kFieldAttachments]->toPlainText().isEmpty());
}

void CompositionWindow::ApplyOptions(unsigned short options) {
  summary_->options = options;
  ShowSignatureChoice(options);
  ShowEncodingChoice(options);
  // The message took these options from its source; the user changed nothing.
  for (int i = 0; i < 5; ++i) {
    // Unlike the pop-ups' activated signal, toggled also fires for a change made by the program,
    // so it has to be blocked here.
    QSignalBlocker quiet(toggles_[i]);
    toggles_[i]->setChecked(options & kOptionToggles[i]);
  }
}

// An index of kFieldCount means the body. Outside Load a changed text marks the composition as
// changed through the textChanged signal.
void CompositionWindow::SetFieldText(int index, const std::string& stored) {
  QTextEdit* edit = index == kFieldCount ? body_ : fields_[index];
  edit->setPlainText(Displayed(stored));
}

void CompositionWindow::DiscardChanges() {
  changed_ = false;
  UpdateCommandStates(false);
}

void CompositionWindow::MarkChanged() {
  // The commands' states are refreshed at the first change only, not at each key typed.
  if (changed_) return;
  changed_ = true;
  UpdateCommandStates(false);
}

// Replaces the window's texts with the stored ones. If they cannot be read it returns before
// touching anything. loading_ keeps the textChanged signals from marking a change meanwhile.
int CompositionWindow::Load() {
  std::optional<CompositionText> text = LoadCompositionText(summary_);
  if (!text) return -1;
  loading_ = true;
  for (int i = 0; i < kFieldCount; ++i) SetFieldText(i, text->fields[i]);
  SetFieldText(kFieldCount, text->body);
  fixed_ = text->fixed;
  redirected_ = text->redirected;
  loading_ = false;
  savedOnce_ = true;
  changed_ = false;
  return 1;
}

// Returns 1 without writing when the stored copy is already up to date. A message never saved is
// written even if nobody changed it. When storing fails, the flags stay as they were, so the
// changes still count as unsaved.
int CompositionWindow::Save(bool queueing) {
  if (savedOnce_ && !changed_) return 1;
  if (StoreComposition(summary_, CurrentText(), queueing, savedOnce_, ToolBarOptions()) != 1) return -1;
  setWindowTitle(TextFromStored(SummaryTitle(summary_)));
  savedOnce_ = true;
  changed_ = false;
  UpdateCommandStates(false);
  return 1;
}

void CompositionWindow::AddAttachments(const QStringList& paths) {
  if (IsSent() || paths.isEmpty()) return;
  QTextEdit* field = fields_[kFieldAttachments];
  QString text = field->toPlainText();
  // The paths go behind the entries already there, each closed by a semicolon, which is the mark
  // WidenAttachmentSelection looks for.
  for (const QString& path : paths) text += path + QLatin1Char(';');
  field->setPlainText(text);
  MarkChanged();
}

void CompositionWindow::RefreshSendButton() {
  send_->setText(QString::fromUtf8(Text(GetSettingNumber(kSwitchImmediateSend) ? kTextSend : kTextQueue)));
}

bool CompositionWindow::CloseWindow() { return CloseChild(this); }

void CompositionWindow::PriorityChanged() { priority_->ShowPriority(); }

// A copy made while the window is open carries what the user sees; the
// window keeps its changes for its own save.
int CompositionWindow::WriteShownText(File* file, Summary* copy) {
  if (savedOnce_ && !changed_) return 0;
  if (WriteCompositionInto(file, CurrentText(), copy) != 1) return -1;
  if (copy) copy->options = ToolBarOptions();
  return 1;
}

std::string CompositionWindow::TitleOfCurrentText() const {
  // A copy outside any mailbox: the stored summary keeps the columns of
  // the last save until the next one.
  Summary shown;
  CopySummaryValues(*summary_, shown);
  UpdateCompositionColumns(&shown, CurrentText());
  return SummaryTitle(&shown);
}

// Handles closing in a fixed order: the question about changes, the window's rectangle, the link
// to the summary, and last the discarding of a message never saved. A result of -1 leaves the
// window open, and it is returned before anything has been taken apart.
int CompositionWindow::HandleEvent(const toolkit::Event& event) {
  if (event.type == toolkit::kClose && !left_) {
    if (changed_) {
      switch (AskSaveChanges(TitleOfCurrentText())) {
        case 3:
          // A message that could not be stored stays open, so nothing is lost.
          if (Save(false) != 1) return -1;
          break;
        case 2:
          break;
        default:
          // Any answer other than saving (3) or not saving (2) cancels the close.
          return -1;
      }
    }
    // A rectangle is kept only if the user moved the window, so a default place does not become a
    // saved one.
    if (MovedByUser()) SaveWindowRect(summary_, SavedRect());
    // The pointer is held locally because summary_ is set to null before the summary is discarded;
    // IsSent, called later, then finds null instead of a discarded summary. A successful Save
    // above sets savedOnce_, and the summary then stays.
    Summary* summary = summary_;
    Leave();
    if (!savedOnce_) {
      summary_ = nullptr;
      DiscardCompositionSummary(summary);
    }
  }
  return toolkit::MdiChild::HandleEvent(event);
}

bool CompositionWindow::HandleCommand(Command command) {
  switch (command) {
    case Command::Save:
      // The command counts as handled even if saving fails; the changes then stay marked as
      // unsaved.
      Save(false);
      return true;
    case Command::SaveAs: {
      // Takes the texts as shown, changes included, and leaves the changed flag as it is: a file
      // saved elsewhere does not replace the copy in the mailbox.
      CompositionText text = CurrentText();
      SaveCompositionAs(text, text.fields[kFieldSubject]);
      return true;
    }
    case Command::AttachDocument:
      AttachDocument(false, this);
      return true;
    default:
      return priority_->TakeCommand(command);
  }
}

bool CompositionWindow::DescribeOpenWindow(OpenWindowRecord& record) {
  // A composition never saved has no stored message to open again, so it is not described.
  return savedOnce_ && DescribeSummaryWindow(Kind(), summary_, record);
}

std::vector<CompositionWindow*> CompositionWindows() { return FrontWindowsOf<CompositionWindow>(); }

CompositionWindow* CreateComposition(const CompositionText& given, Summary* summary) {
  CompositionText text = given;
  // Filled in before the new summary is made, so that the summary is built from the same text as
  // the window. If no own address is known, the field stays empty.
  if (text.fields[kFieldFrom].empty()) text.fields[kFieldFrom] = OwnAddress().value_or("");
  bool savedOnce = summary != nullptr;
  if (!summary) {
    summary = NewCompositionSummary(text);
    if (!summary) return nullptr;
  }
  return new CompositionWindow(summary, text, savedOnce);
}

void ShowComposition(CompositionWindow* window, int state) {
  if (!window) return;
  // A window that has a parent is already among the child windows and is just brought forward,
  // keeping its place and its caret.
  if (window->parentWidget()) {
    BringToFront(window);
    return;
  }
  QRect rect;
  if (!SavedWindowRect(window->MessageSummary(), rect)) {
    QFontMetrics metrics(MessageScreenFont());
    int frame = 2 * window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth) +
                window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // One column and one line are added to the settings. At 80 columns, characters 8 wide and a
    // frame of 24 the width is 81 * 8 + 24 = 672; at 20 lines of 16 with a title bar of 24 and a
    // tool bar of 30 the height is 336 + 24 + 24 + 30 = 414.
    int width = (GetSettingNumber(kSettingMessageWidth) + 1) * metrics.averageCharWidth() + frame;
    width = std::max(width, window->minimumSizeHint().width());
    int height = (GetSettingNumber(kSettingMessageLines) + 1) * metrics.lineSpacing() + frame + titleBar +
                 window->Priority()->parentWidget()->height();
    rect = DefaultChildRect(QRect(), QSize(width, height));
  }
  window->resize(rect.size());
  AddChildWindow(window, state & ~128);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
    // The rectangle is meant for a normal window; a minimized or maximized one keeps the geometry
    // of its state.
    if (!sub->isMinimized() && !sub->isMaximized()) sub->setGeometry(rect);
  }
  // Placing the window by program must not pass for a move by the user, or closing would save the
  // rectangle. So this has to come after the geometry is set.
  window->ClearMovedByUser();
  window->FocusInitialField();
}

int LoadComposition(CompositionWindow* window) { return window ? window->Load() : -1; }

int SaveComposition(bool queueing, CompositionWindow* window) { return window ? window->Save(queueing) : -1; }

void AttachDocument(bool drop, CompositionWindow* window, const QStringList& dropped) {
  if (!window || window->IsSent()) return;
  QStringList paths = dropped;
  if (!drop) {
    std::string path = ChooseFileToOpen(Text(kTextAttachDocument), "", "");
    if (path.empty()) return;
    paths << QString::fromStdString(path);
  }
  window->AddAttachments(paths);
}

std::string HeaderFieldText(CompositionWindow* window, int index) {
  // The body has no index here, though SetFieldText accepts kFieldCount for it; an index outside
  // the six fields gives an empty text.
  if (!window || index < 0 || index >= kFieldCount) return "";
  return StoredLinesFromTyped(window->Field(index)->toPlainText());
}

void SetHeaderFieldText(CompositionWindow* window, int index, const std::string& text) {
  if (!window || index < 0 || index >= kFieldCount) return;
  window->SetFieldText(index, text);
}

void MarkCompositionChanged(CompositionWindow* window) {
  if (window) window->MarkChanged();
}

void RefreshSendButtons() {
  // Windows opened later read the switch themselves in BuildToolBar.
  for (CompositionWindow* window : CompositionWindows()) window->RefreshSendButton();
}

// Loads the text before the window is shown, so a message that cannot be read never appears as an
// empty form. The From address that CreateComposition fills in for the empty text is replaced by
// the stored one in Load.
int OpenComposition(Summary* summary, int windowFlags) {
  if (BringSummaryWindowToFront(summary)) return 1;
  CompositionWindow* window = CreateComposition(CompositionText{}, summary);
  if (!window) return 0;
  if (window->Load() != 1) {
    // The link is cut before the window is deleted, so the summary does not keep a pointer to it
    // and can be opened again.
    summary->window = nullptr;
    delete window;
    return 0;
  }
  ShowComposition(window, windowFlags);
  return 1;
}

void NewMessage() {
  PushCursor(CursorShape::Busy);
  // CreateComposition may return null, which ShowComposition accepts, so the busy cursor is taken
  // back in that case too.
  ShowComposition(CreateComposition(CompositionText{}));
  PopCursor();
}

void SetQueueCompositionHandler(std::function<void(CompositionWindow*, bool)> handler) {
  queueHandler = std::move(handler);
}
