/*
 * Lays out and paints the message list of a mailbox. LayoutColumns turns the font, the Toc's
 * widths and the widths the user chose into pixel positions of the column lines, and the delegate
 * paints with such a layout. MailboxModel hands out the Toc's summaries by row and tells the views
 * of changes to the Toc, which it does not change itself. For each row the delegate takes the
 * Summary from the model and draws status, priority, sender, date, size and subject from it.
 */
#include "store/mailbox_list.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/log.h"
#include "app/settings.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/shown_date.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

constexpr int kDefaultWidths[4] = {3, 16, 16, 2};
// A column's right edge lies this far right of its text's width.
constexpr int kColumnPadding = 7;
// Sizes in K: up to five digits (100 MB) fit.
constexpr int kSizeDigits = 5;
constexpr int kPriorityWidth = 9, kPriorityHeight = 14;

// The 16-colour palette entries the priority pictures use.
QColor PaletteColour(int index) {
  switch (index) {
    case 1: return QColor(0, 0, 128);
    case 4: return QColor(128, 0, 0);
    case 9: return QColor(0, 0, 255);
    case 12: return QColor(255, 0, 0);
    default: return QColor(0, 0, 0);
  }
}

struct Marks {
  int row;
  std::initializer_list<int> columns;
};

// Named constants because an initializer_list only points at its numbers: these arrays live as
// long as the program, while a list written inside PriorityMarks would be gone when the vector is
// used.
const std::initializer_list<int> kTip = {4}, kBar = {3, 4, 5}, kInner = {2, 3, 5, 6}, kOuter = {1, 2, 6, 7};

// An arrow pattern of four rows, tip first for priorities 1 and 2 (pointing up) and last for 4 and
// 5 (pointing down); 1 and 5 draw it twice. Rows reach 12 and columns 7, inside the 9 by 14
// picture. Other values give no marks and so a null image.
std::vector<Marks> PriorityMarks(int priority) {
  switch (priority) {
    case 1: return {{1, kTip}, {5, kTip}, {2, kBar}, {6, kBar}, {3, kInner}, {7, kInner}, {4, kOuter}, {8, kOuter}};
    case 2: return {{3, kTip}, {4, kBar}, {5, kInner}, {6, kOuter}};
    case 4: return {{7, kOuter}, {8, kInner}, {9, kBar}, {10, kTip}};
    case 5:
      return {{5, kOuter}, {9, kOuter}, {6, kInner}, {10, kInner}, {7, kBar}, {11, kBar}, {8, kTip}, {12, kTip}};
    default: return {};
  }
}

int PriorityColour(int priority) {
  switch (priority) {
    case 1: return 12;
    case 2: return 4;
    case 4: return 1;
    default: return 9;
  }
}

bool DrawnAsDot(int status) { return status == kStatusUnread || status == kStatusSendable; }

// The glyph text is indexed by status and must hold ten characters, for 0 to 9; a status outside
// that range shows a blank.
QChar GlyphOf(int status) {
  if (status < 0 || status > 9) return QChar(u' ');
  return QChar::fromLatin1(LoadText(kTextStatusGlyphs)[status]);
}

// The width of the widest date text the program makes: every digit the
// widest digit of the font, the wider of AM and PM, a four-digit year and a
// numeric zone with the wider sign.
int WidestDateText(const QFontMetrics& metrics) {
  QChar widestDigit = QLatin1Char('0');
  for (char digit = '1'; digit <= '9'; ++digit)
    if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit))
      widestDigit = QLatin1Char(digit);
  int widest = 0;
  for (int id : {kTextAm, kTextPm})
    for (const char* zone : {" +8888", " -8888"}) {
      char text[96];
      // The digits are all written as 8 so that one replace turns them into the widest digit. The
      // arguments must stay in the order the date format names them.
      snprintf(text, sizeof text, LoadText(kTextDateFormat), 88, 88, LoadText(id), 88, 88, 8888, zone);
      QString shown = QString::fromLatin1(text);
      shown.replace(QLatin1Char('8'), widestDigit);
      widest = std::max(widest, metrics.horizontalAdvance(shown));
    }
  return widest;
}

}  // namespace

QImage PriorityImage(int priority) {
  std::vector<Marks> marks = PriorityMarks(priority);
  if (marks.empty()) return QImage();
  QImage image(kPriorityWidth, kPriorityHeight, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QRgb colour = PaletteColour(PriorityColour(priority)).rgb();
  for (const auto& m : marks)
    for (int column : m.columns) image.setPixel(column, m.row, colour);
  return image;
}

// positions[i] is the right edge of column i, measured from the row's left edge, and the next
// column starts there; -1 means no line. Each position builds on the one before through `x`.
ColumnLayout LayoutColumns(const Toc* toc, const QFont& font, const ChosenWidths& chosen) {
  QFontMetrics metrics(font);
  ColumnLayout layout;
  layout.averageCharWidth = std::max(1, metrics.averageCharWidth());
  layout.lineHeight = metrics.height();
  for (int status = 0; status <= 9; ++status) {
    QChar glyph = GlyphOf(status);
    if (glyph.isPrint()) layout.glyphMax = std::max(layout.glyphMax, metrics.horizontalAdvance(glyph));
  }
  // What the texts of the default columns need, whatever the font's average.
  int widestDate = WidestDateText(metrics);
  for (const QString& sample : ShownDateSamples(DateColumnStyleSetting()))
    widestDate = std::max(widestDate, metrics.horizontalAdvance(sample));
  const int needed[4] = {0, 0, widestDate,
                         metrics.horizontalAdvance(QString(kSizeDigits, QLatin1Char('9')))};
  layout.positions.fill(-1);
  int x = 0;
  int first = 0;
  if (toc->columnWidths[0] < 0) {
    // The priority picture starts at glyphMax + 4 and is 9 wide, which leaves 6 pixels before the
    // line.
    layout.positions[0] = layout.glyphMax + 19;
    x = layout.positions[0];
    first = 1;
  }
  for (int i = first; i < 8; ++i) {
    int w = toc->columnWidths[i];
    int position;
    // A width the user chose goes before the Toc's: 120 after a line at 30 puts the next at 157.
    // Without one, 0 makes a gap of 4 pixels, a negative width takes the default, and a positive
    // one counts average characters.
    if (i >= 1 && i <= 3 && chosen[static_cast<size_t>(i)] > 0)
      position = x + chosen[static_cast<size_t>(i)] + kColumnPadding;
    else if (w == 0)
      position = x + 4;
    else if (i > 3)
      position = -1;
    else if (w < 0)
      position = x + std::max(kDefaultWidths[i] * layout.averageCharWidth, needed[i]) + kColumnPadding;
    else
      position = x + w * layout.averageCharWidth + kColumnPadding;
    layout.positions[static_cast<size_t>(i)] = position;
    x = position;
  }
  return layout;
}

// Takes the padding off again, so the result is in the same measure as a chosen width. A column
// narrower than the padding gives 0, which LayoutColumns reads as not chosen.
int ColumnTextWidth(const ColumnLayout& layout, int column) {
  if (column < 1 || column > 3) return 0;
  int right = layout.positions[static_cast<size_t>(column)];
  int left = layout.positions[static_cast<size_t>(column) - 1];
  return right < 0 || left < 0 ? 0 : std::max(0, right - left - kColumnPadding);
}

ChosenWidths ChosenColumnWidths() {
  ChosenWidths widths{};
  std::string text = Text(kSettingMailboxColumnWidths);
  size_t at = 0;
  // "120,,40" gives 120, 0 and 40; missing, negative or non-numeric fields give 0, no choice. `at`
  // may equal the length after a closing comma, where substr still returns an empty text.
  for (int column = 1; column <= 3 && at <= text.size(); ++column) {
    size_t comma = text.find(',', at);
    std::string field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    widths[static_cast<size_t>(column)] = std::max(0, std::atoi(field.c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return widths;
}

void SetChosenColumnWidths(const ChosenWidths& widths) {
  std::string text = std::to_string(widths[1]) + "," + std::to_string(widths[2]) + "," + std::to_string(widths[3]);
  SetSettingText(kSettingMailboxColumnWidths, text.c_str());
}

int MailboxModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(toc_->summaries.size());
}

Summary* MailboxModel::SummaryAt(int row) const {
  if (row < 0 || row >= static_cast<int>(toc_->summaries.size())) return nullptr;
  return toc_->summaries[static_cast<size_t>(row)];
}

QVariant MailboxModel::data(const QModelIndex& index, int role) const {
  Summary* summary = SummaryAt(index.row());
  if (!summary) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return TextFromStored(SummaryTitle(summary));
  return {};
}

void MailboxModel::RowChanged(int row) {
  QModelIndex at = index(row);
  emit dataChanged(at, at);
}

// The Toc has the row already; the view is told afterwards.
void MailboxModel::RowAppended() {
  // The Toc's last row is the one reported, so this must be called once after each single append.
  int row = static_cast<int>(toc_->summaries.size()) - 1;
  beginInsertRows(QModelIndex(), row, row);
  endInsertRows();
}

void MailboxModel::RowRemoved(int row) {
  beginRemoveRows(QModelIndex(), row, row);
  endRemoveRows();
}

// For changes that are not one row: views drop their selection and their indexes.
void MailboxModel::Reset() {
  beginResetModel();
  endResetModel();
}

QSize MailboxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), layout_.lineHeight);
}

void MailboxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cast holds only while the view shows a MailboxModel directly, with no proxy model between.
  auto* model = static_cast<const MailboxModel*>(index.model());
  const Summary* summary = model->SummaryAt(index.row());
  if (!summary) return;
  PaintRow(painter, option.rect, summary, option.state & QStyle::State_Selected, option.palette, option.font);
}

void MailboxDelegate::PaintRow(QPainter* painter, const QRect& rect, const Summary* summary, bool selected,
                               const QPalette& palette, const QFont& font) const {
  painter->save();
  painter->setFont(font);
  QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Base);
  QColor foreground = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  painter->fillRect(rect, background);

  QPen line(foreground, 1, LogWants(kLogAlternateSeparators) ? Qt::DotLine : Qt::SolidLine);
  painter->setPen(line);
  for (int position : layout_.positions) {
    if (position < 0) break;
    painter->drawLine(rect.left() + position, rect.top(), rect.left() + position, rect.bottom());
  }

  painter->setPen(foreground);
  int column0 = layout_.positions[0] >= 0 ? layout_.positions[0] : rect.width();
  if (DrawnAsDot(summary->status)) {
    // An average width of 7 gives h = 4: a dot of radius 3 centred 8 pixels from the row's left
    // edge.
    int h = (layout_.averageCharWidth + 1) / 2;
    painter->setBrush(foreground);
    painter->setRenderHint(QPainter::Antialiasing);
    QPointF centre(rect.left() + h + 4, rect.center().y() + 0.5);
    painter->drawEllipse(centre, h - 1, h - 1);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
  } else {
    int right = std::min(rect.left() + column0 - 4, rect.right());
    QRect glyph(rect.left() + 4, rect.top(), std::max(0, right - rect.left() - 4), rect.height());
    painter->drawText(glyph, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString(GlyphOf(summary->status)));
  }
  if (summary->priority != kPriorityNormal) {
    QImage image = PriorityImage(summary->priority);
    if (!image.isNull())
      painter->drawImage(rect.left() + layout_.glyphMax + 4, (rect.top() + rect.bottom() - kPriorityHeight) / 2, image);
  }

  // Sender, date and size each in their column; the subject to the row's end.
  QString subject = TextFromStored(summary->Subject());
  if (threadMark) {
    const ThreadMark mark = threadMark(summary);
    if (mark.depth >= 0) {
      // Two blanks a level; the first row of a conversation of several says how many and
      // whether it is open.
      // The mark (or room for it), then four blanks a level.
      QString lead = mark.first && mark.size > 1 ? QString(mark.collapsed ? u'\u25B8' : u'\u25BE') + u' '
                                                 : QStringLiteral("   ");
      // The indent stops growing at depth 12, which is 48 blanks.
      lead += QString(4 * std::min(mark.depth, 12), QLatin1Char(' '));
      subject = lead + subject;
      if (mark.first && mark.size > 1) subject += QStringLiteral(" (%1)").arg(mark.size);
    }
  }
  // The size is one more than the whole K: 1023 bytes show as 1 and 5000 as 5.
  QString texts[4] = {TextFromStored(summary->Sender()), ShownDate(*summary, DateColumnStyleSetting()),
                      QString::asprintf("%2d", summary->length / 1024 + 1), subject};
  for (int i = 0; i < 4; ++i) {
    // Text i belongs to column i + 1, so it starts at the right edge of column i.
    int start = layout_.positions[static_cast<size_t>(i)];
    if (start < 0) break;
    int end = i < 3 ? layout_.positions[static_cast<size_t>(i) + 1] : -1;
    int left = rect.left() + start + 4;
    // The subject runs to the row's end, as does a column with no line after it.
    int right = end < 0 || i == 3 ? rect.right() : rect.left() + end - 1;
    if (right <= left) continue;
    QRect cell(left, rect.top(), right - left, rect.height());
    QString shown = QFontMetrics(font).elidedText(texts[i], Qt::ElideNone, cell.width());
    // The clip keeps a long text from running over the next column; the inner save and restore
    // bring back the painter's former clip after each cell.
    painter->save();
    painter->setClipRect(cell);
    painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
  }
  painter->restore();
}
