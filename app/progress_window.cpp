#include "app/progress_window.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include "app/settings.h"
#include "app/toolkit.h"
#include "resources/string_ids.h"

namespace {
}

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QString::fromStdString(Text(kTextProgressTitle)));
  setModal(true);
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  // 3.3 cells with the title bar, which takes one cell of it.
  setFixedSize(60 * cw, 23 * ch / 10);
  QScreen* screen = QGuiApplication::primaryScreen();
  const int screenHeight = screen ? screen->geometry().height() : 480;
  move((toolkit::ScreenColumns() / 2 - 30) * cw, screenHeight / 4 - 16 * ch / 10);
}

QRect ProgressWindow::BarRect() const {
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  const int top = ch - 2;
  return QRect(QPoint(2 * cw, top), QPoint(width() - 3 * cw, top + 3 * ch / 4));
}

int ProgressWindow::FilledWidth() const {
  if (entry_.percent < 0) return 0;
  const int inside = BarRect().width() - 2;
  return inside * entry_.percent / 100;
}

void ProgressWindow::Show(const ProgressEntry& entry, bool full) {
  entry_ = entry;
  barOnly_ = !full;
  if (full)
    repaint();
  else
    repaint(BarRect().adjusted(1, 1, -1, -1));  // the outline stays
  barOnly_ = false;
}

void ProgressWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect bar = BarRect();
  if (!barOnly_) {
    ++fullPaints_;
    p.fillRect(rect(), palette().window());
    QRect textArea = entry_.percent < 0 ? rect() : QRect(0, 0, width(), bar.top());
    p.setPen(palette().windowText().color());
    p.drawText(textArea.adjusted(toolkit::CellWidth(), 0, -toolkit::CellWidth(), 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(entry_.text));
  }
  if (entry_.percent < 0) return;
  ++barPaints_;
  if (!barOnly_) {
    p.setPen(palette().windowText().color());
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar.adjusted(0, 0, -1, -1));
  }
  const QRect inside = bar.adjusted(1, 1, -1, -1);
  p.fillRect(inside, palette().base());
  p.fillRect(QRect(inside.left(), inside.top(), FilledWidth(), inside.height()), palette().highlight());
}
