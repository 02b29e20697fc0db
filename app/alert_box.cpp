#include "app/alert_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "app/icons.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "resources/string_ids.h"

namespace {
constexpr int kButtonHeightTenths = 12;
constexpr int kIconPixels = 32;
}  // namespace

AlertGeometry ComputeAlertGeometry(const std::string& text, const std::vector<int>& buttonTextWidths, int cellWidth,
                                   int screenColumns, int screenRows) {
  int lines = 1, longest = 0, length = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      length = 0;
      continue;
    }
    longest = std::max(longest, ++length);
  }
  const size_t count = buttonTextWidths.size();
  const bool hasButton2 = count >= 2, hasButton3 = count >= 3, hasButton4 = count >= 4;
  const int textWidth = std::min(longest + 2, 66);

  AlertGeometry g;
  g.widthCells = std::max(textWidth + 12, 48);
  g.heightCells = std::max(lines + 4, 8) + (hasButton4 ? 1 : 0);
  g.leftCells = screenColumns / 2 - g.widthCells / 2;
  g.topCells = screenRows / 2 - g.heightCells / 2;
  const int Y = (g.heightCells - 1) * 10, X = g.widthCells * 10;

  g.textCells = QRect(9, 1, textWidth, g.heightCells - 1 - (hasButton3 ? 3 : 2));
  g.iconTenths = QRect(16, 10, 0, 0);
  g.letterIconTenths = QRect(16, Y - 22, 0, 0);

  cellWidth = std::max(1, cellWidth);
  auto tenthsOf = [&](int pixels) { return std::max(pixels, 6 * cellWidth) * 10 / cellWidth + 30; };
  int widest = 0;
  for (int width : buttonTextWidths) widest = std::max(widest, width);
  const int common = tenthsOf(widest);
  const int width1 = hasButton3 ? tenthsOf(buttonTextWidths[0]) : common;
  if (count >= 1) g.buttonTenths.emplace_back(X - width1 - 30, Y - 10, width1, kButtonHeightTenths);
  if (hasButton2) {
    if (hasButton3)
      g.buttonTenths.emplace_back(120, Y - 10, common, kButtonHeightTenths);
    else
      g.buttonTenths.emplace_back(X - 2 * common - 40, Y - 10, common, kButtonHeightTenths);
  }
  if (hasButton3) g.buttonTenths.emplace_back(120, Y - 25, common, kButtonHeightTenths);
  if (hasButton4) g.buttonTenths.emplace_back(120, Y - 40, common, kButtonHeightTenths);
  return g;
}

AlertBox::AlertBox(const std::string& text, const std::vector<std::string>& buttons, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(QString::fromStdString(Text(kTextProductName)));
  setModal(true);
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  QFontMetrics metrics(font());
  std::vector<int> widths;
  for (const std::string& label : buttons) widths.push_back(metrics.horizontalAdvance(QString::fromStdString(label)));
  geometry_ = ComputeAlertGeometry(text, widths, cw, toolkit::ScreenColumns(), toolkit::ScreenRows());
  auto tenths = [&](const QRect& r) { return QRect(r.x() * cw / 10, r.y() * ch / 10, r.width() * cw / 10, r.height() * ch / 10); };

  setFixedSize(geometry_.widthCells * cw, geometry_.heightCells * ch);
  move(geometry_.leftCells * cw, geometry_.topCells * ch);

  auto* icon = new QLabel(this);
  QStyle::StandardPixmap kind = buttons.size() >= 2 ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxWarning;
  icon->setPixmap(style()->standardIcon(kind).pixmap(kIconPixels, kIconPixels));
  icon->setGeometry(QRect(tenths(geometry_.iconTenths).topLeft(), QSize(kIconPixels, kIconPixels)));
  auto* letter = new QLabel(this);
  letter->setPixmap(ProgramPixmap(kTextLetterIcon));
  letter->setGeometry(QRect(tenths(geometry_.letterIconTenths).topLeft(), letter->pixmap().size()));

  auto* field = new QPlainTextEdit(QString::fromStdString(text), this);
  field->setReadOnly(true);
  field->setTextInteractionFlags(Qt::NoTextInteraction);
  field->setFocusPolicy(Qt::NoFocus);
  field->setFrameShape(QFrame::NoFrame);
  field->viewport()->setAutoFillBackground(false);
  field->setStyleSheet("background: transparent");
  field->document()->setDocumentMargin(0);
  // The average character width of the cell is narrower than most text:
  // long lines wrap inside the field, and only a text too long for it
  // scrolls.
  field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  field->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QRect& t = geometry_.textCells;
  field->setGeometry(t.x() * cw, t.y() * ch, t.width() * cw, t.height() * ch);

  // Added from the highest number down: that button takes the focus first.
  buttons_.resize(buttons.size(), nullptr);
  for (int i = static_cast<int>(buttons.size()) - 1; i >= 0; --i) {
    auto* button = new QPushButton(QString::fromStdString(buttons[i]), this);
    button->setGeometry(tenths(geometry_.buttonTenths[i]));
    button->setAutoDefault(true);
    const int number = i + 1;
    connect(button, &QPushButton::clicked, this, [this, number] {
      result_ = number;
      accept();
    });
    buttons_[i] = button;
  }
  for (size_t i = buttons_.size(); i-- > 1;) setTabOrder(buttons_[i], buttons_[i - 1]);
  if (!buttons_.empty()) {
    buttons_.back()->setDefault(true);
    buttons_.back()->setFocus();
  }
}

QPushButton* AlertBox::Button(int number) const {
  return number >= 1 && number <= static_cast<int>(buttons_.size()) ? buttons_[number - 1] : nullptr;
}

void AlertBox::SetAutoDismiss(int seconds) {
  if (seconds <= 0) return;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this] {
    result_ = 1;
    reject();
  });
  timer->start(seconds * 1000);
}

int AlertBox::Run() {
  result_ = 1;
  exec();
  return result_;
}
