#pragma once
// The progress window: 60 x 3.3 cells (the title bar counted as one cell), a text line and a bar, placed a
// quarter down the screen. What it shows and when it repaints is decided by
// the progress operations of app/alerts.h; this window only draws.
#include <QDialog>

#include "app/user_interface.h"

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressWindow(QWidget* parent = nullptr);
  // The bar's outline in client pixels: left 2 cells, top one cell less 2
  // pixels, three quarters of a cell high, 3 cells short of the right edge.
  QRect BarRect() const;
  // Draws `entry`: everything when `full`, otherwise only the bar's inside.
  void Show(const ProgressEntry& entry, bool full);

  // What was drawn last, for tests.
  const ProgressEntry& Shown() const { return entry_; }
  int FilledWidth() const;
  int BarPaints() const { return barPaints_; }
  int FullPaints() const { return fullPaints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ProgressEntry entry_;
  bool barOnly_ = false;
  int barPaints_ = 0;
  int fullPaints_ = 0;
};
