#include "ui/dialog_grid.h"

#include <algorithm>

#include "app/toolkit.h"

DialogGrid::DialogGrid(int controlHeight, int rowTenths)
    : cellWidth_(toolkit::CellWidth()),
      rowHeight_(std::max(toolkit::CellHeight(), (controlHeight * 10 + rowTenths - 1) / std::max(rowTenths, 1))) {}

int DialogGrid::X(int tenths) const { return tenths * cellWidth_ / 10; }

int DialogGrid::Y(int tenths) const { return tenths * rowHeight_ / 10; }

QRect DialogGrid::Rect(int left, int top, int width, int height) const {
  return QRect(X(left), Y(top), X(width), Y(height));
}

QPoint DialogGrid::CentredCorner(int columns, int rows) const {
  return QPoint(std::max(0, (toolkit::ScreenColumns() / 2 - columns) * toolkit::CellWidth()),
                std::max(0, (toolkit::ScreenRows() / 2 - rows) * toolkit::CellHeight()));
}
