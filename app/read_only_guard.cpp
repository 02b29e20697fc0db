/*
 * Filters the events of an edit widget that stays editable underneath, swallowing those that would
 * change its text and passing the rest on. ChangesText sorts the keys for both key presses and
 * shortcut overrides, while the owner's allowed_ exception is asked only for presses. When
 * inactive, the guard lets everything through.
 */
#include "app/read_only_guard.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

#include "app/alerts.h"

ReadOnlyGuard::ReadOnlyGuard(QObject* edit) : QObject(edit) {
  edit->installEventFilter(this);
  // In a scroll area, mouse and drag events arrive at the viewport, not at the widget itself. A
  // QLineEdit has none and needs only the first filter.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(edit)) area->viewport()->installEventFilter(this);
}

bool ReadOnlyGuard::ChangesText(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) return false;
  if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste) ||
      event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
      event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord) ||
      event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfLine))
    return true;
  // These count whatever the modifiers, so Shift+Enter is caught too.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return true;
    default:
      break;
  }
  // Shift, keypad and AltGr still type characters; Ctrl or Alt makes the key a command, which
  // passes.
  Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (mods != Qt::NoModifier && mods != Qt::GroupSwitchModifier) return false;
  const QString text = event->text();
  return !text.isEmpty() && text.at(0).isPrint();
}

bool ReadOnlyGuard::eventFilter(QObject* watched, QEvent* event) {
  if (!active_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!ChangesText(key)) break;
      if (allowed_ && allowed_(key)) break;
      ReadOnlyNotice();
      return true;
    }
    case QEvent::ShortcutOverride: {
      // Let the text field see editing shortcuts so that they arrive above.
      auto* key = static_cast<QKeyEvent*>(event);
      if (ChangesText(key)) {
        // No notice here, since the key press that follows gives it.
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::DragEnter:
    case QEvent::Drop:
      event->ignore();
      return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonPress:
      // The middle button pastes the primary selection on X11.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
        // Press and release are both swallowed, but only the release gives notice, so one click
        // brings one.
        if (event->type() == QEvent::MouseButtonRelease) ReadOnlyNotice();
        return true;
      }
      break;
    case QEvent::InputMethod:
      // Composed text arrives by this event and not as key presses.
      ReadOnlyNotice();
      return true;
    case QEvent::ContextMenu:
      // The field's own menu offers Cut and Paste; there is no menu here.
      return true;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
