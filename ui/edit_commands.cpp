#include "ui/edit_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <type_traits>

#include "app/frame.h"
#include "app/read_only_guard.h"
#include "nickname/nicknames_window.h"
#include "nickname/recipient_menus.h"
#include "ui/find_window.h"
#include "ui/quotation.h"

namespace {

// Mailbox windows (1, 2) hold a text field only in their reading pane.
bool KindHasFields(int kind) { return kind >= 1 && kind <= 9 && kind != 6; }

bool IsTextField(QWidget* widget) {
  return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
         qobject_cast<QPlainTextEdit*>(widget);
}

// Calls `action` with the field as the kind of text widget it is (one of the
// three IsTextField accepts).
template <class Action>
auto WithEdit(QWidget* field, Action action) {
  // The last cast is unchecked, so the field must have passed IsTextField. The action has to
  // return the same type for all three widgets, or the deduced return type does not compile.
  if (auto* line = qobject_cast<QLineEdit*>(field)) return action(line);
  if (auto* text = qobject_cast<QTextEdit*>(field)) return action(text);
  return action(static_cast<QPlainTextEdit*>(field));
}

// Used with if constexpr inside the generic lambdas: the branch not taken is discarded, so each
// may call functions that only its own widget class has.
template <class Edit>
constexpr bool kIsLine = std::is_same_v<Edit, QLineEdit*>;

// A field shown read-only keeps the caret and selection: it refuses changes
// through its guard or Qt's own flag.
bool CanChange(QWidget* field) {
  // Only a direct child counts as the field's guard. An inactive guard does not settle the matter;
  // the widget's own flag is then asked.
  if (auto* guard = field->findChild<ReadOnlyGuard*>(QString(), Qt::FindDirectChildrenOnly); guard && guard->IsActive())
    return false;
  return WithEdit(field, [](auto* edit) { return !edit->isReadOnly(); });
}

bool HasSelection(QWidget* field) {
  return WithEdit(field, [](auto* edit) {
    if constexpr (kIsLine<decltype(edit)>)
      return edit->hasSelectedText();
    else
      return edit->textCursor().hasSelection();
  });
}

std::string SelectedText(QWidget* field) {
  QString text;
  if (auto* line = qobject_cast<QLineEdit*>(field)) text = line->selectedText();
  else if (auto* edit = qobject_cast<QTextEdit*>(field)) text = edit->textCursor().selectedText();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) text = plain->textCursor().selectedText();
  // Lines of a selection come with the paragraph separator.
  return text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).toStdString();
}

bool CanUndo(QWidget* field) {
  return WithEdit(field, [](auto* edit) {
    if constexpr (kIsLine<decltype(edit)>)
      return edit->isUndoAvailable();
    else
      return edit->document()->isUndoAvailable();
  });
}

// Both calls replace the selection, or insert at the caret when nothing is selected. Neither looks
// at the read-only flag, so callers that may meet such a field ask CanChange first.
void ReplaceSelection(QWidget* field, const QString& text) {
  WithEdit(field, [&](auto* edit) {
    if constexpr (kIsLine<decltype(edit)>)
      edit->insert(text);
    else
      edit->insertPlainText(text);
  });
}

bool ClipboardHasText() { return !QApplication::clipboard()->text().isEmpty(); }

// Registers `action` for the command, run on the focused field.
template <class Action>
void OnFocusedField(Command command, Action action) {
  // The focus is looked up when the command runs, not when it is registered; without a suitable
  // field the command does nothing.
  SetCommandHandler(command, [action] {
    if (QWidget* field = FocusedTextField()) action(field);
  });
}

void Undo(QWidget* field) { WithEdit(field, [](auto* edit) { edit->undo(); }); }
void Cut(QWidget* field) { WithEdit(field, [](auto* edit) { edit->cut(); }); }
void Copy(QWidget* field) { WithEdit(field, [](auto* edit) { edit->copy(); }); }
void Paste(QWidget* field) { WithEdit(field, [](auto* edit) { edit->paste(); }); }
void SelectAll(QWidget* field) { WithEdit(field, [](auto* edit) { edit->selectAll(); }); }

void Clear(QWidget* field) {
  WithEdit(field, [](auto* edit) {
    if constexpr (kIsLine<decltype(edit)>) {
      // Without a selection del would remove the character after the caret, whereas the other
      // branch would do nothing. Clear is enabled only when something is selected.
      edit->del();
    } else {
      QTextCursor cursor = edit->textCursor();
      cursor.removeSelectedText();
    }
  });
}

// A field may sit in a scrolled form (the composition window scrolls its
// header and body together, the body growing with its text): the form is
// scrolled so that the caret's line is the first visible one.
void ShowCaretInForms(QAbstractScrollArea* field) {
  const QRect caret = qobject_cast<QTextEdit*>(field) ? static_cast<QTextEdit*>(field)->cursorRect()
                                                      : static_cast<QPlainTextEdit*>(field)->cursorRect();
  // Goes through all ancestors because forms can be nested. A scroll area counts only when the
  // field lies within the widget it scrolls.
  for (QWidget* above = field->parentWidget(); above; above = above->parentWidget()) {
    auto* form = qobject_cast<QScrollArea*>(above);
    if (!form || !form->widget() || !form->widget()->isAncestorOf(field)) continue;
    // Mapped anew for each form, since scrolling an inner form has moved the field within the
    // outer one.
    QPoint top = field->viewport()->mapTo(form->viewport(), caret.topLeft());
    if (form->viewport()->rect().contains(QRect(top, caret.size()))) continue;
    // The offset is negative when the caret is above the visible part: with the bar at 200 and the
    // caret at -30, the bar goes to 170.
    form->verticalScrollBar()->setValue(form->verticalScrollBar()->value() + top.y());
  }
}

// The caret's line becomes the first visible line when the caret is out of
// sight.
void ShowInsertionPoint(QWidget* field) {
  if (auto* text = qobject_cast<QTextEdit*>(field)) {
    QRect caret = text->cursorRect();
    if (!text->viewport()->rect().contains(caret))
      text->verticalScrollBar()->setValue(text->verticalScrollBar()->value() + caret.top());
    // Runs after the field's own scrolling, because it reads the caret's rectangle again and needs
    // its final place.
    ShowCaretInForms(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    QRect caret = plain->cursorRect();
    if (!plain->viewport()->rect().contains(caret)) {
      // This scroll bar counts lines.
      QTextCursor cursor = plain->textCursor();
      QTextBlock block = cursor.block();
      int line = block.firstLineNumber();
      if (QTextLayout* layout = block.layout())
        line += std::max(0, layout->lineForTextPosition(cursor.positionInBlock()).lineNumber());
      plain->verticalScrollBar()->setValue(line);
    }
    ShowCaretInForms(plain);
  }
}

void PasteAsQuotation(QWidget* field) {
  QString clip = QApplication::clipboard()->text();
  // Returning here keeps the selection from being replaced when there is nothing to quote.
  if (clip.isEmpty()) return;
  ReplaceSelection(field, QString::fromStdString(QuotedLines(clip.toStdString())));
}

// The selection travels through the clipboard, so what was there before is lost. A selection is
// needed: without one Copy leaves the clipboard alone and its older text would be taken.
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
  // A focused field outside the active child, such as one in a dialog, is no target for these
  // commands.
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
    EnableCommand(Command::AddAsRecipient);
    if (changeable) {
      EnableCommand(Command::Cut);
      EnableCommand(Command::Clear);
    }
  }
  if (changeable) EnableCommand(Command::InsertRecipient);
  if (changeable && ClipboardHasText()) {
    EnableCommand(Command::Paste);
    EnableCommand(Command::PasteAsQuotation);
  }
  EnableCommand(Command::SelectAll);
  EnableCommand(Command::ShowInsertionPoint);
}

void RegisterEditCommands() {
  OnFocusedField(Command::Undo, Undo);
  OnFocusedField(Command::Cut, Cut);
  OnFocusedField(Command::Copy, Copy);
  OnFocusedField(Command::Paste, Paste);
  OnFocusedField(Command::PasteAsQuotation, PasteAsQuotation);
  OnFocusedField(Command::Clear, Clear);
  OnFocusedField(Command::SelectAll, SelectAll);
  OnFocusedField(Command::ShowInsertionPoint, ShowInsertionPoint);
  OnFocusedField(Command::EnterSelection, EnterSelection);
  // The handler receives a name as well, so it cannot go through OnFocusedField, whose actions
  // take only the field. CanChange is asked again here because the insertion itself would not
  // respect a read-only field.
  SetRecipientMenuHandler(Command::InsertRecipient, [](const std::string& name) {
    QWidget* field = FocusedTextField();
    if (field && CanChange(field)) ReplaceSelection(field, QString::fromStdString(name));
  });
  SetCommandHandler(Command::AddAsRecipient, [] {
    QWidget* field = FocusedTextField();
    // This only reads the field, so a read-only one will do, but it needs a selection to take the
    // recipient from.
    if (field && HasSelection(field)) AddAsRecipient(SelectedText(field));
  });
  Frame().hooks.editCommandStates = UpdateEditCommandStates;
}
