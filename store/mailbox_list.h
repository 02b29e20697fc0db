#pragma once
// The list of a mailbox window: one fixed-height row per summary of a Toc,
// drawn by the program (status glyph, priority picture, sender, date, size,
// subject, column lines). A model/view list, so 100,000 rows cost nothing
// until they are shown.
#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <array>
#include <functional>

struct Summary;
struct Toc;

// Column layout of a Toc's rows, in pixels from the row's left edge.
struct ColumnLayout {
  int glyphMax = 0;                 // widest status glyph
  std::array<int, 8> positions{};   // right edge of each column; -1 ends the list
  int averageCharWidth = 0;
  int lineHeight = 0;
};
// Widths in pixels the user gave columns 1 to 3 (sender, date, size) by
// dragging their borders; 0 leaves a column to the Toc and the text.
using ChosenWidths = std::array<int, 4>;
// The layout for the Toc's column widths (-1 default, 0 empty) in `font`.
// A default column is at least as wide as its text: the date column fits a
// date text with a four-digit year and a numeric zone, the size column five
// digits. A width in `chosen` goes before both.
ColumnLayout LayoutColumns(const Toc* toc, const QFont& font, const ChosenWidths& chosen = {});
// The text width (pixels) that column `column` (1 to 3) of `layout` gives
// its text, as a chosen width would reproduce it.
int ColumnTextWidth(const ColumnLayout& layout, int column);

// The widths kept in the setting MailboxColumnWidths ("sender,date,size",
// pixels; missing or 0 fields choose nothing).
ChosenWidths ChosenColumnWidths();
void SetChosenColumnWidths(const ChosenWidths& widths);

// The priority picture (9 x 14 pixels; priority 3 has none: a null image).
QImage PriorityImage(int priority);

class MailboxModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit MailboxModel(Toc* toc, QObject* parent = nullptr) : QAbstractListModel(parent), toc_(toc) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Summary* SummaryAt(int row) const;
  Toc* toc() const { return toc_; }

  // The Toc changed under the model (it always changes first).
  void RowChanged(int row);
  void RowAppended();
  void RowRemoved(int row);
  void Reset();

 private:
  Toc* toc_;
};

// How a row stands in a conversation view: the subject indented by its
// depth, and on a conversation's first row the open or closed mark and the
// number of its messages.
struct ThreadMark {
  int depth = -1;  // -1: not in a conversation view
  bool first = false;
  int size = 1;
  bool collapsed = false;
};

class MailboxDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // The conversation view's marks; empty for the flat list.
  std::function<ThreadMark(const Summary*)> threadMark;
  explicit MailboxDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
  void SetLayout(const ColumnLayout& layout) { layout_ = layout; }
  const ColumnLayout& Layout() const { return layout_; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Draws the row of `summary` into `rect`.
  void PaintRow(QPainter* painter, const QRect& rect, const Summary* summary, bool selected,
                const QPalette& palette, const QFont& font) const;

 private:
  ColumnLayout layout_;
};
