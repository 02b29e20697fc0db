/*
 * Builds a modal password box afresh on each call, runs it and hands the typed text back. Widgets
 * are placed in units of the dialog font's average character width and height, so the layout
 * follows the font. The dialog's size is worked out last, from the geometry the widgets ended up
 * with, and the field is overwritten before the dialog goes away.
 */
#include "net/password_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "app/icons.h"
#include "app/settings.h"
#include "app/main_window.h"
#include "resources/string_ids.h"

namespace {

// Limits the field in UTF-16 units, while `entered` is UTF-8, so 32 accented letters take more
// than 32 bytes there.
constexpr int kPasswordMax = 32;
constexpr int kWidthCells = 40, kHeightCells = 8;

}  // namespace

// `entered` is written only on OK; a cancel leaves the caller's text as it was. An empty field can
// be confirmed too.
int RunPasswordDialog(const std::string& title, const std::string& prompt, const std::string& account,
                      std::string& entered) {
  QDialog dialog(TheMainWindow());
  dialog.setWindowTitle(QString::fromStdString(title));
  QFontMetrics metrics(dialog.font());
  const int cellWidth = metrics.averageCharWidth(), cellHeight = metrics.height();
  // Positions in tenths of a cell.
  auto place = [&](QWidget* widget, int left, int top, int width = -1) {
    // Multiplying before dividing keeps the tenths in whole numbers: with cells 7 pixels wide,
    // left 170 gives 1190 / 10 = 119.
    widget->move(left * cellWidth / 10, top * cellHeight / 10);
    if (width > 0) widget->resize(width * cellWidth / 10, widget->sizeHint().height());
    else widget->adjustSize();
  };
  auto* promptLabel = new QLabel(QString::fromStdString(prompt), &dialog);
  place(promptLabel, 10, 5);
  auto* accountLabel = new QLabel(QString::fromStdString(account), &dialog);
  place(accountLabel, 30, 15);
  auto* passwordLabel = new QLabel(QString::fromStdString(Text(kTextPasswordLabel)), &dialog);
  place(passwordLabel, 70, 30);
  auto* field = new QLineEdit(&dialog);
  field->setEchoMode(QLineEdit::Password);
  field->setMaxLength(kPasswordMax);
  place(field, 170, 30, 100);
  // Room for the longest password, drawn in the style's echo characters,
  // and the field's frame and margins.
  const QChar echo(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field));
  const int room = field->fontMetrics().horizontalAdvance(QString(kPasswordMax, echo)) + 2 * cellWidth;
  field->resize(std::max(field->width(), room), field->height());
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(ProgramPixmap(kTextLetterIcon));
  place(icon, 20, 50);
  auto* ok = new QPushButton(QString::fromStdString(Text(kTextOk)), &dialog);
  ok->setDefault(true);
  place(ok, 290, 60, 80);
  auto* cancel = new QPushButton(QString::fromStdString(Text(kTextCancel)), &dialog);
  place(cancel, 190, 60, 80);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(field, &QLineEdit::returnPressed, &dialog, &QDialog::accept);

  int bottom = std::max(ok->geometry().bottom(), icon->geometry().bottom());
  // The field may reach past OK once widened for its echo characters. With 7-pixel cells and a
  // room of 270, it ends at 119 + 270 - 1 = 388, so the dialog becomes 395 wide instead of 280.
  const int right = std::max(ok->geometry().right(), field->geometry().right());
  dialog.setFixedSize(std::max(kWidthCells * cellWidth, right + cellWidth),
                      std::max(kHeightCells * cellHeight, bottom + cellHeight / 2));
  if (QScreen* screen = QApplication::primaryScreen()) {
    QPoint centre = screen->availableGeometry().center();
    dialog.move(centre.x() - dialog.width() / 2, centre.y() - 4 * cellHeight);
  }
  field->setFocus();
  int accepted = dialog.exec() == QDialog::Accepted ? 1 : 0;
  // Must come before the overwriting below, which destroys the text.
  if (accepted) entered = field->text().toStdString();
  // Leave nothing of the password in the field's memory.
  field->setText(QString(field->text().size(), QChar(' ')));
  field->clear();
  return accepted;
}
