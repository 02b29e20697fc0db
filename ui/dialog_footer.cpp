/*
 * Builds the foot of a dialog from an icon and two buttons placed through the caller's DialogGrid,
 * and returns the buttons so that the caller can connect OK.
 */
#include "ui/dialog_footer.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "app/icons.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "ui/dialog_grid.h"

namespace {
constexpr int kButtonWidthTenths = 90, kButtonHeightTenths = 12;
}  // namespace

DialogFooter AddDialogFooter(QDialog* dialog, const DialogGrid& grid, QPoint iconTenths, int cancelLeft,
                             int okLeft, int buttonsTop) {
  auto* icon = new QLabel(dialog);
  QPixmap letter = ProgramPixmap(kTextLetterIcon);
  icon->setPixmap(letter);
  // Only the corner follows the grid; the size is the pixmap's own, so the icon is not stretched
  // with the cells.
  icon->setGeometry(QRect(QPoint(grid.X(iconTenths.x()), grid.Y(iconTenths.y())), letter.size()));
  // The dialog is the buttons' parent and deletes them, so these pointers do not own them.
  DialogFooter footer;
  footer.cancel = new QPushButton(QString::fromUtf8(Text(kTextCancel).c_str()), dialog);
  footer.cancel->setGeometry(grid.Rect(cancelLeft, buttonsTop, kButtonWidthTenths, kButtonHeightTenths));
  footer.ok = new QPushButton(QString::fromUtf8(Text(kTextOk).c_str()), dialog);
  footer.ok->setGeometry(grid.Rect(okLeft, buttonsTop, kButtonWidthTenths, kButtonHeightTenths));
  footer.ok->setDefault(true);
  QObject::connect(footer.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return footer;
}
