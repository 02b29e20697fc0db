#pragma once
// Places the controls of a fixed-size dialog by the toolkit's cell, in tenths
// of a cell. A Qt line field or check box is taller than the cell of the
// application font, so a row is as high as the tallest control needs; the
// columns keep the cell's width.
#include <QPoint>
#include <QRect>

class QWidget;

class DialogGrid {
 public:
  // `rowTenths`: the distance, in tenths, between two rows of controls that
  // are `controlHeight` pixels high.
  DialogGrid(int controlHeight, int rowTenths);
  // Widens the columns, when needed, so that `pixels` fit in `tenths`: the
  // cell of the application font is narrower than its words. Call before
  // placing anything.
  void FitWidth(int pixels, int tenths);
  int X(int tenths) const;
  int Y(int tenths) const;
  QRect Rect(int left, int top, int width, int height) const;
  // The dialog's top-left corner: the screen's centre less `columns` and
  // `rows` cells of this grid, never off the screen's top or left edge.
  QPoint CentredCorner(int columns, int rows) const;

 private:
  int cellWidth_;
  int rowHeight_;  // pixels of one cell row
};
