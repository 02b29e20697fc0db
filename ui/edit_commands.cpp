#include "ui/edit_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include "app/frame.h"
#include "message/read_only_guard.h"
#include "ui/find_window.h"
#include "ui/quotation.h"

namespace {

bool KindHasFields(int kind) { return kind == 3 || kind == 4 || (kind >= 5 && kind != 6 && kind <= 9); }

bool IsTextField(QWidget* widget) {
  return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
         qobject_cast<QPlainTextEdit*>(widget);
}

// A field shown read-only keeps the caret and selection: it refuses changes
// through its guard or Qt's own flag.
bool CanChange(QWidget* field) {
  if (auto* guard = field->findChild<ReadOnlyGuard*>(QString(), Qt::FindDirectChildrenOnly); guard && guard->IsActive())
    return false;
  if (auto* line = qobject_cast<QLineEdit*>(field)) return !line->isReadOnly();
  if (auto* text = qobject_cast<QTextEdit*>(field)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return !plain->isReadOnly();
  return false;
}

bool HasSelection(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) return line->hasSelectedText();
  if (auto* text = qobject_cast<QTextEdit*>(field)) return text->textCursor().hasSelection();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->textCursor().hasSelection();
  return false;
}

bool CanUndo(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) return line->isUndoAvailable();
  if (auto* text = qobject_cast<QTextEdit*>(field)) return text->document()->isUndoAvailable();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->document()->isUndoAvailable();
  return false;
}

QString SelectedText(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) return line->selectedText();
  QTextCursor cursor;
  if (auto* text = qobject_cast<QTextEdit*>(field)) cursor = text->textCursor();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) cursor = plain->textCursor();
  // Qt marks line ends inside a selection with the paragraph separator.
  return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void ReplaceSelection(QWidget* field, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->insert(text);
  if (auto* edit = qobject_cast<QTextEdit*>(field)) edit->insertPlainText(text);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->insertPlainText(text);
}

bool ClipboardHasText() { return !QApplication::clipboard()->text().isEmpty(); }

// Runs `action` on the focused field when the field may take it.
template <class Action>
void OnFocusedField(Action action) {
  if (QWidget* field = FocusedTextField()) action(field);
}

void Undo(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->undo();
  if (auto* text = qobject_cast<QTextEdit*>(field)) text->undo();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->undo();
}

void Cut(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->cut();
  if (auto* text = qobject_cast<QTextEdit*>(field)) text->cut();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->cut();
}

void Copy(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->copy();
  if (auto* text = qobject_cast<QTextEdit*>(field)) text->copy();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->copy();
}

void Paste(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->paste();
  if (auto* text = qobject_cast<QTextEdit*>(field)) text->paste();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->paste();
}

void Clear(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->del();
  if (auto* text = qobject_cast<QTextEdit*>(field)) text->textCursor().removeSelectedText();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->textCursor().removeSelectedText();
}

void SelectAll(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
  if (auto* text = qobject_cast<QTextEdit*>(field)) text->selectAll();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->selectAll();
}

// The caret's line becomes the first visible line when the caret is out of
// sight.
void ShowInsertionPoint(QWidget* field) {
  if (auto* text = qobject_cast<QTextEdit*>(field)) {
    QRect caret = text->cursorRect();
    if (text->viewport()->rect().contains(caret)) return;
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->value() + caret.top());
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    QRect caret = plain->cursorRect();
    if (plain->viewport()->rect().contains(caret)) return;
    // This scroll bar counts lines.
    QTextCursor cursor = plain->textCursor();
    QTextBlock block = cursor.block();
    int line = block.firstLineNumber();
    if (QTextLayout* layout = block.layout())
      line += std::max(0, layout->lineForTextPosition(cursor.positionInBlock()).lineNumber());
    plain->verticalScrollBar()->setValue(line);
  }
}

void PasteAsQuotation(QWidget* field) {
  QString clip = QApplication::clipboard()->text();
  if (clip.isEmpty()) return;
  ReplaceSelection(field, QString::fromStdString(QuotedLines(clip.toStdString())));
}

void EnterSelection(QWidget* field) {
  Copy(field);
  QString clip = QApplication::clipboard()->text();
  if (clip.isEmpty()) return;
  TakeSearchText(clip.toStdString());
}

}  // namespace

QWidget* FocusedTextField() {
  toolkit::MdiChild* active = ActiveChild();
  QWidget* focus = QApplication::focusWidget();
  if (!active || !focus || !KindHasFields(active->Kind()) || !IsTextField(focus)) return nullptr;
  return active->isAncestorOf(focus) ? focus : nullptr;
}

void UpdateEditCommandStates() {
  QWidget* field = FocusedTextField();
  if (!field) return;
  const bool changeable = CanChange(field), selection = HasSelection(field);
  if (CanUndo(field) && changeable) EnableCommand(Command::Undo);
  if (selection) {
    EnableCommand(Command::Copy);
    EnableCommand(Command::EnterSelection);
    if (changeable) {
      EnableCommand(Command::Cut);
      EnableCommand(Command::Clear);
    }
  }
  if (changeable && ClipboardHasText()) {
    EnableCommand(Command::Paste);
    EnableCommand(Command::PasteAsQuotation);
  }
  EnableCommand(Command::SelectAll);
  EnableCommand(Command::ShowInsertionPoint);
}

void RegisterEditCommands() {
  SetCommandHandler(Command::Undo, [] { OnFocusedField(Undo); });
  SetCommandHandler(Command::Cut, [] { OnFocusedField(Cut); });
  SetCommandHandler(Command::Copy, [] { OnFocusedField(Copy); });
  SetCommandHandler(Command::Paste, [] { OnFocusedField(Paste); });
  SetCommandHandler(Command::PasteAsQuotation, [] { OnFocusedField(PasteAsQuotation); });
  SetCommandHandler(Command::Clear, [] { OnFocusedField(Clear); });
  SetCommandHandler(Command::SelectAll, [] { OnFocusedField(SelectAll); });
  SetCommandHandler(Command::ShowInsertionPoint, [] { OnFocusedField(ShowInsertionPoint); });
  SetCommandHandler(Command::EnterSelection, [] { OnFocusedField(EnterSelection); });
  Frame().hooks.editCommandStates = UpdateEditCommandStates;
}
