#include "app/alert_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/icons.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "resources/string_ids.h"

namespace {
constexpr int kButtonHeightTenths = 12;
constexpr int kIconPixels = 32;
// Room beside the longest line for the field's cursor, so that it does not wrap.
constexpr int kLineSlack = 3;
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

namespace {

// The text as the field shows it: a carriage return before a line feed is
// part of the line end, not a character to draw.
QString ShownText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

int WidestLine(const QString& text, const QFontMetrics& metrics) {
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// The height `text` takes when wrapped as the field wraps it, line by line
// (each line with its leading, so the field never falls short).
int WrappedHeight(const QString& text, const QFont& font, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  qreal height = 0;
  for (const QString& paragraph : text.split('\n')) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      height += line.height() + std::max<qreal>(0, line.leading());
    }
    layout.endLayout();
  }
  return static_cast<int>(std::ceil(height));
}

}  // namespace

AlertBox::AlertBox(const std::string& text, const std::vector<std::string>& buttons, QWidget* parent,
                   bool information, int defaultButton)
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

  // Grown to fit the text: wider first, so that short lines stay whole,
  // then taller, so that no scroll bar shows for what the screen can hold.
  const QString shown = ShownText(text);
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
  const QRect& t = geometry_.textCells;
  const int boxWidth = geometry_.widthCells * cw, boxHeight = geometry_.heightCells * ch;
  const int fieldWidth = t.width() * cw, fieldHeight = t.height() * ch;
  const int widestField = std::max(fieldWidth, std::min(90 * cw, available.width() * 9 / 10 - (boxWidth - fieldWidth)));
  const int extraWidth = std::clamp(WidestLine(shown, metrics) + kLineSlack, fieldWidth, widestField) - fieldWidth;
  const int tallestBox = std::max(boxHeight, available.height() * 4 / 5);
  const int wanted = WrappedHeight(shown, font(), fieldWidth + extraWidth) + ch / 2 - fieldHeight;
  const int extraHeight = std::clamp(wanted, 0, tallestBox - boxHeight);

  setFixedSize(boxWidth + extraWidth, boxHeight + extraHeight);
  if (extraWidth == 0 && extraHeight == 0)
    move(geometry_.leftCells * cw, geometry_.topCells * ch);
  else
    move(available.center() - QPoint(width() / 2, height() / 2));

  auto* icon = new QLabel(this);
  QStyle::StandardPixmap kind = buttons.size() >= 2 ? QStyle::SP_MessageBoxQuestion
                                : information       ? QStyle::SP_MessageBoxInformation
                                                    : QStyle::SP_MessageBoxWarning;
  iconKind_ = kind;
  icon->setPixmap(style()->standardIcon(kind).pixmap(kIconPixels, kIconPixels));
  icon->setGeometry(QRect(tenths(geometry_.iconTenths).topLeft(), QSize(kIconPixels, kIconPixels)));
  auto* letter = new QLabel(this);
  letter->setPixmap(ProgramPixmap(kTextLetterIcon));
  letter->setGeometry(QRect(tenths(geometry_.letterIconTenths).topLeft() + QPoint(0, extraHeight), letter->pixmap().size()));

  field_ = new QPlainTextEdit(this);
  field_->setReadOnly(true);
  field_->setTextInteractionFlags(Qt::NoTextInteraction);
  field_->setFocusPolicy(Qt::NoFocus);
  field_->setFrameShape(QFrame::NoFrame);
  // The box's own background, through the palette: a style sheet would
  // give the field a frame of its own and narrow the text.
  field_->viewport()->setAutoFillBackground(false);
  QPalette palette = field_->palette();
  palette.setBrush(QPalette::Base, Qt::transparent);
  field_->setPalette(palette);
  field_->document()->setDocumentMargin(0);
  field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  field_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A text that fits never gets a scroll bar, not even for a moment while
  // the field is laid out at another size (it would narrow the text, which
  // would then wrap into one more line and keep it).
  field_->setVerticalScrollBarPolicy(wanted <= extraHeight ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  field_->setGeometry(t.x() * cw, t.y() * ch, fieldWidth + extraWidth, fieldHeight + extraHeight);
  field_->setPlainText(shown);

  // Added from the highest number down, the order the focus moves in.
  // Those at the right edge (button 1, and button 2 beside it) move with it.
  const bool buttonColumn = buttons.size() >= 3;
  buttons_.resize(buttons.size(), nullptr);
  for (int i = static_cast<int>(buttons.size()) - 1; i >= 0; --i) {
    auto* button = new QPushButton(QString::fromStdString(buttons[i]), this);
    const bool atRight = i == 0 || (i == 1 && !buttonColumn);
    button->setGeometry(tenths(geometry_.buttonTenths[i]).translated(atRight ? extraWidth : 0, extraHeight));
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
    // Every button is an auto-default one, so the default is the one with
    // the focus: Return gives whichever button the focus is on.
    const int count = static_cast<int>(buttons_.size());
    QPushButton* chosen = buttons_[(defaultButton >= 1 && defaultButton <= count ? defaultButton : count) - 1];
    chosen->setDefault(true);
    chosen->setFocus();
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
