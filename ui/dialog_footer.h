#pragma once
// The foot of the Special menu's dialogs: the letter icon, then Cancel and
// OK side by side, 90 tenths of a cell wide. Cancel rejects the dialog; OK is
// the default button, and what it does is the caller's to connect.
#include <QPoint>

class DialogGrid;
class QDialog;
class QPushButton;

struct DialogFooter {
  QPushButton* ok;
  QPushButton* cancel;
};

// Positions in tenths of a cell; `buttonsTop` is the row of both buttons.
DialogFooter AddDialogFooter(QDialog* dialog, const DialogGrid& grid, QPoint iconTenths, int cancelLeft,
                             int okLeft, int buttonsTop);
