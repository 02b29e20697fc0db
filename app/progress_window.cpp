/*
 * Lays out and paints the progress dialog in units of the toolkit's character cell. TextRect fixes
 * BarRect, and BarRect in turn places the button and sets the window's height, so a change to one
 * moves what lies below it. Show stores the entry and repaints at once, with barOnly_ telling
 * paintEvent how much to draw.
 */
#include "app/progress_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "app/settings.h"
#include "app/toolkit.h"
#include "resources/string_ids.h"

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QString::fromStdString(Text(kTextProgressTitle)));
  setModal(true);
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  cancel_ = new QPushButton(QString::fromStdString(Text(kTextCancel)), this);
  // Without focus or auto-default, the button takes neither Tab nor Enter, and keys keep going to
  // the window.
  cancel_->setFocusPolicy(Qt::NoFocus);
  cancel_->setAutoDefault(false);
  // The key itself, so that every wait that watches for Escape (the
  // network's, printing's, Find's) takes the button the same way.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers before it returns, so the events may live on the stack. It also passes
    // through the application's event filters, where CancelKeyFilter notes the press.
    QApplication::sendEvent(this, &press);
    QApplication::sendEvent(this, &release);
  });
  // The text line and the bar follow the width; the button and the height
  // follow them.
  resize(60 * cw, height());
  const QSize button = cancel_->sizeHint().expandedTo(QSize(10 * cw, 0));
  const QRect bar = BarRect();
  // QRect::right() is left + width - 1, so the + 1 lines up the button's right edge with the
  // bar's.
  cancel_->setGeometry(bar.right() + 1 - button.width(), bar.bottom() + 1 + ch / 2, button.width(), button.height());
  setFixedSize(60 * cw, cancel_->geometry().bottom() + 1 + ch / 2);
  QScreen* screen = QGuiApplication::primaryScreen();
  const int screenHeight = screen ? screen->geometry().height() : 480;
  // Half of the 60 cells is taken from the middle column: on 100 columns the window starts at
  // column 20.
  move((toolkit::ScreenColumns() / 2 - 30) * cw, screenHeight / 4 - 16 * ch / 10);
}

QRect ProgressWindow::TextRect() const {
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  return QRect(2 * cw, ch / 2, width() - 4 * cw, ch + ch / 4);
}

QRect ProgressWindow::BarRect() const {
  const int ch = toolkit::CellHeight();
  const QRect text = TextRect();
  return QRect(text.left(), text.bottom() + 1 + ch / 12, text.width(), 3 * ch / 4);
}

int ProgressWindow::FilledWidth() const {
  // A negative percentage means that there is no bar, only text.
  if (entry_.percent < 0) return 0;
  const int inside = BarRect().width() - 2;
  // Multiplying first keeps the precision: 400 pixels inside at 37 percent give 148.
  return inside * entry_.percent / 100;
}

QString ProgressWindow::ShownText() const {
  return fontMetrics().elidedText(QString::fromStdString(entry_.text), Qt::ElideMiddle, TextRect().width());
}

void ProgressWindow::Show(const ProgressEntry& entry, bool full) {
  entry_ = entry;
  barOnly_ = !full;
  if (full)
    repaint();
  else
    repaint(BarRect().adjusted(1, 1, -1, -1));  // the outline stays
  // The flag holds for this one repaint; later paints, such as after being uncovered, must draw
  // everything.
  barOnly_ = false;
}

void ProgressWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect bar = BarRect();
  if (!barOnly_) {
    ++fullPaints_;
    p.fillRect(rect(), palette().window());
    p.setPen(palette().windowText().color());
    p.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
  }
  if (entry_.percent < 0) return;
  ++barPaints_;
  if (!barOnly_) {
    p.setPen(palette().windowText().color());
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar.adjusted(0, 0, -1, -1));
  }
  const QRect inside = bar.adjusted(1, 1, -1, -1);
  // The background goes first, so a lower percentage than before erases the old fill.
  p.fillRect(inside, palette().base());
  p.fillRect(QRect(inside.left(), inside.top(), FilledWidth(), inside.height()), palette().highlight());
}
