/*
 * Builds the About box from cell-based positions and keeps track of the one on the screen.
 * ShowAboutBox closes an earlier box, then makes either a frameless splash without a parent or a
 * modal dialog with an OK button, and returns without waiting for it to close. The box deletes
 * itself on closing, and the shared pointer follows that by itself.
 */
#include "ui/about_box.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "app/icons.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "resources/string_ids.h"

namespace {


// Becomes null when the dialog is deleted, also when the user closes it without CloseAboutBox.
QPointer<QDialog> aboutBox;

// A centred text line `tenths` of a cell from the top, 51 cells wide.
// The small lines stand at the bottom of their cell, so that the row that
// starts 0.8 cells below a full line does not run into it.
QLabel* AddLine(QDialog* box, int textId, int rowTenths, int heightTenths, bool small) {
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  auto* label = new QLabel(QString::fromStdString(Text(textId)), box);
  label->setAlignment(small ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignHCenter | Qt::AlignTop);
  if (small) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    label->setFont(font);
  }
  // Multiplying before dividing keeps the fraction of a cell: row 108 with cells 20 pixels high is
  // 216.
  label->setGeometry(0, rowTenths * ch / 10, 51 * cw, heightTenths * ch / 10);
  return label;
}

}  // namespace

void ShowAboutBox(bool fromMenu) {
  CloseAboutBox();
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  Qt::WindowFlags flags = fromMenu ? Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                         Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint
                                   : Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
  auto* box = new QDialog(fromMenu ? TheMainWindow() : nullptr, flags);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName("AboutBox");
  if (fromMenu) box->setWindowTitle(QString::fromStdString(Text(kTextAboutPcVantor)));
  else box->setStyleSheet("QDialog#AboutBox { border: 1px solid palette(dark); }");
  box->setFixedSize(52 * cw, 16 * ch);
  // 26 is half the width; 10 is two more than half the height, so the box stands a little above
  // the middle. On a screen of 80 x 25 cells that is column 14, row 2. A smaller screen is held at
  // 0.
  box->move(std::max(0, (toolkit::ScreenColumns() / 2 - 26) * cw), std::max(0, (toolkit::ScreenRows() / 2 - 10) * ch));

  // The banner stands on row 8, above the text lines, shrunk to fit when
  // the cells are small.
  QPixmap banner = ProgramPixmap(kTextAboutBanner);
  // Seven and a half cells, which leaves half a cell free at the top: 120 pixels with cells of 16.
  const int room = 8 * ch - ch / 2;
  if (banner.height() > room) banner = banner.scaledToHeight(room, Qt::SmoothTransformation);
  auto* picture = new QLabel(box);
  picture->setPixmap(banner);
  picture->setGeometry((51 * cw - banner.width()) / 2, 8 * ch - banner.height(), banner.width(), banner.height());

  AddLine(box, kTextPcVantorInternetMail, 80, 10, false);
  AddLine(box, kTextVersion, 90, 10, false);
  AddLine(box, kTextForLinux, 100, 10, false);
  AddLine(box, kTextBuiltWithQt6, 108, 10, true);
  AddLine(box, kTextCopyrightCThePcVantor, 116, 10, true);
  if (fromMenu) {
    auto* ok = new QPushButton(QString::fromStdString(Text(kTextOk)), box);
    ok->setGeometry(215 * cw / 10, 145 * ch / 10, 8 * cw, 12 * ch / 10);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::close);
    // Has to be set before show, as a visible window does not take up a new modality.
    box->setWindowModality(Qt::ApplicationModal);
  }
  aboutBox = box;
  box->show();
  if (!fromMenu) box->raise();
}

int CloseAboutBox() {
  if (aboutBox) {
    QDialog* box = aboutBox;
    // Cleared before closing, so CurrentAboutBox is null at once, although the dialog is deleted
    // later.
    aboutBox = nullptr;
    box->close();
    if (MainWindow* window = TheMainWindow()) window->setFocus();
  }
  return 1;
}

QDialog* CurrentAboutBox() { return aboutBox; }
