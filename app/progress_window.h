#pragma once
// The progress window: 60 cells wide, a text line, the bar and a Cancel
// button, with a margin all round, placed a quarter down the screen. What it
// shows and when it repaints is decided by the progress operations of
// app/alerts.h; this window only draws.
#include <QDialog>

#include "app/user_interface.h"

class QPushButton;

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressWindow(QWidget* parent = nullptr);
  // The line of text in client pixels: a margin of 2 cells at the sides and
  // half a cell above.
  QRect TextRect() const;
  // The bar's outline in client pixels: below the text line, three quarters
  // of a cell high, with the text's margins.
  QRect BarRect() const;
  // Draws `entry`: everything when `full`, otherwise only the bar's inside.
  void Show(const ProgressEntry& entry, bool full);
  // The text as drawn: a text too long for the line loses its middle.
  QString ShownText() const;
  // Does what Escape does: whatever waits for the user to cancel takes it.
  QPushButton* CancelButton() const { return cancel_; }

  // What was drawn last, for tests.
  const ProgressEntry& Shown() const { return entry_; }
  int FilledWidth() const;
  int BarPaints() const { return barPaints_; }
  int FullPaints() const { return fullPaints_; }

 public slots:
  // Only ProgressClose ends the window: Escape is the operation's to take.
  void reject() override {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ProgressEntry entry_;
  QPushButton* cancel_ = nullptr;
  bool barOnly_ = false;
  int barPaints_ = 0;
  int fullPaints_ = 0;
};
