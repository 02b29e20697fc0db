#include "message/print_job.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QStringList>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"

namespace {

constexpr int kDefaultPrinterPointSize = 12;
constexpr int kTabColumns = 8;

QStringList SplitLines(const QString& text) {
  static const QRegularExpression kLineEnd(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = text.split(kLineEnd);
  // A line end closes its line; it does not open an empty one after it.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// Tabs stop every eight columns, as on screen.
QString ExpandTabs(const QString& line) {
  if (!line.contains(u'\t')) return line;
  QString out;
  for (QChar c : line) {
    if (c == u'\t')
      out += QString(kTabColumns - out.size() % kTabColumns, u' ');
    else
      out += c;
  }
  return out;
}

// How many characters of `rest` go on one line `width` wide: whole words
// while they fit, else the longest prefix of the first word that fits (found
// by halving), at least one character.
qsizetype FittingLength(const QFontMetrics& metrics, const QString& rest, int width) {
  auto fits = [&](qsizetype length) { return metrics.horizontalAdvance(rest.left(length)) <= width; };
  if (fits(rest.size())) return rest.size();
  qsizetype lastWordEnd = 0;
  for (qsizetype i = 1; i < rest.size(); ++i) {
    if (!rest[i].isSpace() || rest[i - 1].isSpace()) continue;
    if (!fits(i)) break;
    lastWordEnd = i;
  }
  if (lastWordEnd > 0) return lastWordEnd;
  qsizetype low = 1, high = rest.size();  // low always fits (or is the minimum)
  while (high - low > 1) {
    qsizetype middle = low + (high - low) / 2;
    (fits(middle) ? low : high) = middle;
  }
  return low;
}

// Page geometry in device units: boxes half an inch in from the printable
// area's edges, the body holding a whole number of lines between them.
struct PageGeometry {
  QFont normal, bold;
  int lineHeight = 0;
  int penWidth = 1;
  int inset = 0;
  QRect header, footer, body;
};

PageGeometry MeasurePage(QPainter& painter, const QPagedPaintDevice& device) {
  PageGeometry g;
  g.normal = PrinterFont(false);
  g.bold = PrinterFont(true);
  int dpiX = device.logicalDpiX(), dpiY = device.logicalDpiY();
  int width = device.width() - dpiX, height = device.height() - dpiY;
  int left = dpiX / 2, top = dpiY / 2;
  painter.setFont(g.bold);
  int boxHeight = painter.fontMetrics().height() * 3 / 2;
  painter.setFont(g.normal);
  g.lineHeight = std::max(1, painter.fontMetrics().height());
  g.inset = dpiX / 4;
  // One device unit is a hairline that all but vanishes at printer
  // resolutions; a hundredth of an inch stays a plain thin line.
  g.penWidth = std::max(1, dpiX / 100);
  g.header = QRect(left, top, width, boxHeight);
  g.footer = QRect(left, top + height - boxHeight, width, boxHeight);
  int bodyTop = top + boxHeight + 1;
  int bodyHeight = std::max(g.lineHeight, g.footer.top() - bodyTop);
  g.body = QRect(left, bodyTop, width, bodyHeight - bodyHeight % g.lineHeight);
  return g;
}

// Walks one copy of a document page by page; draws only pages in range and
// opens a new device page before each drawn page but the first.
class PageWriter {
 public:
  PageWriter(QPagedPaintDevice& device, QPainter& painter, const PageGeometry& geometry, const PrintRange& range,
             const PrintDocument& document, bool& anyPageOut)
      : device_(device), painter_(painter), g_(geometry), range_(range), document_(document),
        anyPageOut_(anyPageOut) {}

  bool PagesLeft() const { return page_ <= range_.lastPage; }

  // False when the device would not give a new page.
  bool DrawLine(const QString& piece) {
    if (Printing()) {
      if (!OpenPage()) return false;
      painter_.setFont(g_.normal);
      painter_.drawText(QRect(g_.body.left(), y_, g_.body.width(), g_.lineHeight),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece);
    }
    y_ += g_.lineHeight;
    if (y_ + g_.lineHeight > g_.body.top() + g_.body.height()) return FinishPage();
    return true;
  }

  // The last page is finished when something stands on it, and page 1 always,
  // so that even an empty text gets its boxes.
  bool Finish() {
    if (y_ != g_.body.top() || (page_ == 1 && PagesLeft())) return FinishPage();
    return true;
  }

 private:
  bool Printing() const { return page_ >= range_.firstPage && page_ <= range_.lastPage; }

  bool OpenPage() {
    if (pageOpen_) return true;
    if (anyPageOut_ && !device_.newPage()) return false;
    pageOpen_ = true;
    return true;
  }

  bool FinishPage() {
    if (Printing()) {
      if (!OpenPage()) return false;
      DrawBox(g_.header, document_.header);
      DrawBox(g_.footer, document_.footer);
      anyPageOut_ = true;
    }
    pageOpen_ = false;
    ++page_;
    y_ = g_.body.top();
    return true;
  }

  void DrawBox(const QRect& box, const std::string& text) {
    painter_.setPen(QPen(Qt::black, g_.penWidth, Qt::SolidLine));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(box);
    painter_.setFont(g_.bold);
    constexpr int kFlags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs;
    int textRight = box.left() + box.width() - 3 * g_.inset;
    painter_.drawText(QRect(box.left() + g_.inset, box.top(), textRight - box.left() - g_.inset, box.height()),
                      Qt::AlignLeft | kFlags, TextFromStored(text));
    painter_.drawText(QRect(textRight, box.top(), 2 * g_.inset, box.height()), Qt::AlignRight | kFlags,
                      QString::number(page_));
  }

  QPagedPaintDevice& device_;
  QPainter& painter_;
  const PageGeometry& g_;
  const PrintRange& range_;
  const PrintDocument& document_;
  bool& anyPageOut_;  // across copies: a later copy needs a new page first
  int page_ = 1;
  int y_ = g_.body.top();
  bool pageOpen_ = false;
};

}  // namespace

QFont PrinterFont(bool bold) {
  const char* family = LoadText(kSettingPrinterFont);
  QFont font(QString::fromUtf8(family ? family : ""));
  // The usual family is a Windows one; a fixed-pitch face stands in for it.
  font.setStyleHint(QFont::TypeWriter);
  int size = GetSettingNumber(kSettingPrinterFontSize);
  font.setPointSize(size >= 1 ? size : kDefaultPrinterPointSize);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

PrintJob::PrintJob(QPagedPaintDevice* device, PrintRange range) : device_(device), range_(range) {
  range_.firstPage = std::max(1, range_.firstPage);
  range_.copies = std::max(1, range_.copies);
}

int PrintJob::Print(const PrintDocument& document) {
  aborted_ = false;
  std::string name = document.name.empty() ? Text(kTextProductName) : document.name;
  Progress(0, FormatText(kTextPrintingDocument, name.c_str()).c_str(), -1);
  auto fail = [&](int cause) {
    AlertOK(FormatText(kTextForDocument, Text(cause).c_str(), name.c_str()));
    return -1;
  };

  QPainter painter;
  if (!painter.begin(device_)) return fail(kTextErrorInStartingPrinting);
  PageGeometry geometry = MeasurePage(painter, *device_);
  QStringList lines = SplitLines(TextFromStored(document.text));
  bool anyPageOut = false;

  for (int copy = 0; copy < range_.copies; ++copy) {
    PageWriter writer(*device_, painter, geometry, range_, document, anyPageOut);
    bool ok = true;
    for (const QString& line : lines) {
      if (!writer.PagesLeft()) break;
      QString rest = ExpandTabs(line);
      do {
        if (abortRequested_ && abortRequested_()) {
          aborted_ = true;
          painter.end();
          return -1;
        }
        painter.setFont(geometry.normal);
        qsizetype length = FittingLength(painter.fontMetrics(), rest, geometry.body.width());
        ok = writer.DrawLine(rest.left(length));
        // The white space at a wrap point goes with neither line.
        rest = rest.mid(length);
        qsizetype firstKept = 0;
        while (firstKept < rest.size() && rest[firstKept].isSpace()) ++firstKept;
        rest = rest.mid(firstKept);
      } while (ok && !rest.isEmpty() && writer.PagesLeft());
      if (!ok) break;
    }
    if (ok) ok = writer.Finish();
    if (!ok) {
      painter.end();
      return fail(kTextErrorInPrintingPage);
    }
  }
  if (!painter.end()) return fail(kTextErrorInPrintingPage);
  return 1;
}
