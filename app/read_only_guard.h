#pragma once
// Text that may be read, selected and copied but not changed: every attempt
// to change it (typing, Enter, Delete, Backspace, cut, paste, a drop) goes
// to ReadOnlyNotice instead.
#include <QObject>

#include <functional>

class QKeyEvent;

class ReadOnlyGuard : public QObject {
  Q_OBJECT
 public:
  // Installs itself on `edit` (a QPlainTextEdit, QTextEdit or QLineEdit,
  // which stay editable underneath so that the caret and selection work).
  explicit ReadOnlyGuard(QObject* edit);
  void SetActive(bool active) { active_ = active; }
  bool IsActive() const { return active_; }
  // Keys the owner lets through although they change the text (the
  // attachments field's whole-entry deletions); true = let it pass.
  void SetAllowedKey(std::function<bool(QKeyEvent*)> allowed) { allowed_ = std::move(allowed); }
  // True when the key would change the text.
  static bool ChangesText(QKeyEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool active_ = true;
  std::function<bool(QKeyEvent*)> allowed_;
};
