/*
 * Paints the program's icons and the About banner with QPainter instead of loading image files.
 * ProgramPixmap is the entry: it looks the id up in a cache and, on a miss, picks the matching
 * drawing function and keeps its result. The envelope pictures share one routine, which draws
 * under whatever transform its caller has set. QPixmap needs the GUI application object, so the
 * first request must come after that exists.
 */
#include "app/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <map>

#include "app/settings.h"
#include "resources/string_ids.h"

namespace {


// The flap is a V whose tip lies 55 % down, 8.8 below the top edge for an envelope 16 high. The
// pen and brush set here stay set in the caller's painter.
void DrawEnvelope(QPainter& p, const QRectF& r, const QColor& paper) {
  p.setPen(QPen(QColor(40, 40, 90), 1.5));
  p.setBrush(paper);
  p.drawRect(r);
  QPainterPath flap;
  flap.moveTo(r.topLeft());
  flap.lineTo(r.center().x(), r.top() + r.height() * 0.55);
  flap.lineTo(r.topRight());
  p.drawPath(flap);
}

QPixmap DrawIcon(int nameId) {
  QPixmap pixmap(32, 32);
  // A new QPixmap has undefined content, so the area around the envelope must be cleared first.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  DrawEnvelope(p, QRectF(3.5, 8.5, 25, 16), QColor(250, 246, 225));
  if (nameId == kTextHaveMailIcon) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawEllipse(QRectF(21, 2, 10, 10));
  }
  return pixmap;
}

// A manila folder with a tab, for folder entries of lists (16 x 14).
QPixmap DrawFolder() {
  QPixmap pixmap(16, 14);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(150, 110, 30), 1));
  p.setBrush(QColor(240, 200, 90));
  QPainterPath shape;
  shape.moveTo(0.5, 2.5);
  shape.lineTo(5.5, 2.5);
  shape.lineTo(7.5, 4.5);
  shape.lineTo(15.5, 4.5);
  shape.lineTo(15.5, 13.5);
  shape.lineTo(0.5, 13.5);
  shape.closeSubpath();
  p.drawPath(shape);
  p.setBrush(QColor(250, 220, 120));
  p.drawRect(QRectF(0.5, 6.5, 15, 7));
  return pixmap;
}

// Two stacked folders behind an envelope: the Mailboxes window minimised.
QPixmap DrawMailboxesIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.drawPixmap(QRect(2, 2, 24, 21), DrawFolder());
  p.setRenderHint(QPainter::Antialiasing);
  DrawEnvelope(p, QRectF(10.5, 16.5, 19, 12), QColor(250, 246, 225));
  return pixmap;
}

// The About banner: 288 x 176 pixels, a sky gradient with a flight of
// envelopes and the product name.
QPixmap DrawBanner() {
  QPixmap pixmap(288, 176);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 176);
  sky.setColorAt(0, QColor(24, 58, 120));
  sky.setColorAt(1, QColor(120, 170, 220));
  p.fillRect(pixmap.rect(), sky);
  for (int i = 0; i < 5; ++i) {
    double scale = 0.6 + 0.15 * i;
    // Without save and restore the transforms would add up from one envelope to the next. They go
    // from scale 0.6 at (30, 120) to 1.2 at (222, 48).
    p.save();
    p.translate(30 + i * 48, 120 - i * 18);
    p.rotate(-12);
    p.scale(scale, scale);
    DrawEnvelope(p, QRectF(0, 0, 40, 26), QColor(255, 252, 235));
    p.restore();
  }
  QFont font = p.font();
  font.setPointSize(22);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 8, 288, 50), Qt::AlignCenter, QString::fromStdString(Text(kTextProductName)));
  return pixmap;
}

}  // namespace

QPixmap ProgramPixmap(int nameId) {
  static std::map<int, QPixmap> cache;
  auto it = cache.find(nameId);
  if (it != cache.end()) return it->second;
  QPixmap pixmap;
  if (nameId == kTextLetterIcon || nameId == kTextNoMailIcon || nameId == kTextHaveMailIcon)
    pixmap = DrawIcon(nameId);
  else if (nameId == kTextFolderBMP)
    pixmap = DrawFolder();
  else if (nameId == kTextMailboxMgrIcon)
    pixmap = DrawMailboxesIcon();
  else if (nameId == kTextAboutBanner)
    pixmap = DrawBanner();
  // An unknown id is stored as well, as a null pixmap.
  cache[nameId] = pixmap;
  return pixmap;
}
