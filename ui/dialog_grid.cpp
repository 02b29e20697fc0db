/*
 * Turns tenths of a cell into pixels, using a cell size set at construction that only FitWidth
 * changes afterwards.
 */
#include "ui/dialog_grid.h"

#include <algorithm>

#include "app/toolkit.h"

// The division rounds up so that neighbouring rows do not overlap: 25 pixels in 12 tenths need
// (250 + 11) / 12 = 21 pixels a cell, and 12 tenths of that are 25.
DialogGrid::DialogGrid(int controlHeight, int rowTenths)
    : cellWidth_(toolkit::CellWidth()),
      rowHeight_(std::max(toolkit::CellHeight(), (controlHeight * 10 + rowTenths - 1) / std::max(rowTenths, 1))) {}

void DialogGrid::FitWidth(int pixels, int tenths) {
  if (tenths > 0) cellWidth_ = std::max(cellWidth_, (pixels * 10 + tenths - 1) / tenths);
}

int DialogGrid::X(int tenths) const { return tenths * cellWidth_ / 10; }

int DialogGrid::Y(int tenths) const { return tenths * rowHeight_ / 10; }

QRect DialogGrid::Rect(int left, int top, int width, int height) const {
  return QRect(X(left), Y(top), X(width), Y(height));
}

QPoint DialogGrid::CentredCorner(int columns, int rows) const {
  int screenWidth = toolkit::ScreenColumns() * toolkit::CellWidth();
  int screenHeight = toolkit::ScreenRows() * toolkit::CellHeight();
  return QPoint(std::max(0, screenWidth / 2 - X(columns * 10)), std::max(0, screenHeight / 2 - Y(rows * 10)));
}
