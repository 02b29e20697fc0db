#include "message/message_view.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "app/read_only_guard.h"
#include "message/attachment_opening.h"
#include "message/screen_font.h"

namespace {

constexpr int kBodyLeftMargin = 3;

bool IsEnterKey(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// Line `number` (from 0) of a stored text, as the view shows it: CR LF, a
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

}  // namespace

MessageView::MessageView(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(MessageScreenFont());
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFrameShape(QFrame::NoFrame);
  document()->setDocumentMargin(kBodyLeftMargin);
  installEventFilter(this);
  viewport()->installEventFilter(this);
  auto* guard = new ReadOnlyGuard(this);
  // Enter on a line naming an attachment opens it rather than editing.
  guard->SetAllowedKey([this](QKeyEvent* key) {
    return IsEnterKey(key) && key->modifiers() == Qt::NoModifier &&
           AttachmentPathOfLine(StoredLineOf(textCursor().blockNumber()));
  });
}

void MessageView::ShowMessage(const ShownMessage& message) {
  joined_ = JoinedFlowedMessage(message.stored, message.form.flowed);
  displayed_ = message.shown;
  setPlainText(displayed_.text);
}

void MessageView::ShowNothing() {
  joined_ = JoinedText{};
  displayed_ = ShownText{};
  clear();
}

int MessageView::StoredLineNumber(int shownLine) const {
  // Only the header shows fewer lines than it stores (folded lines decoded
  // into one); the lines naming attachments stand in the body.
  int headerLines = static_cast<int>(displayed_.text.left(displayed_.bodyStart).count(QLatin1Char('\n')));
  return shownLine >= headerLines ? shownLine + displayed_.foldedHeaderLines : shownLine;
}

std::string MessageView::StoredLineOf(int shownLine) const { return StoredLine(joined_.text, StoredLineNumber(shownLine)); }

bool MessageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto* click = static_cast<QMouseEvent*>(event);
    int line = cursorForPosition(click->position().toPoint()).blockNumber();
    if (OpenAttachmentOfLine(StoredLineOf(line)) != 0) return true;
  } else if (watched == this && event->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(event))) {
    if (OpenAttachmentOfLine(StoredLineOf(textCursor().blockNumber())) != 0) return true;
  }
  return QPlainTextEdit::eventFilter(watched, event);
}
