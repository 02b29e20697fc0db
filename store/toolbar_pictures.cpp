/*
 * Paints the tool bar's small pictures on transparent pixmaps and fetches the matching tip texts.
 * ToolbarPicture chooses a drawing by index; the mail pictures combine Letter with Arrow. Both
 * helpers change the painter's state, so the order of calls matters.
 */
#include "store/toolbar_pictures.h"

#include <QPainter>
#include <QPainterPath>

#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

// The head is a filled triangle whose point lies 2 pixels beyond `to`. From (11, 5) to (3, 5), u
// is (-1, 0): the point lands at (1, 5), the base corners at (8, 1) and (8, 9).
void Arrow(QPainter& p, QPointF from, QPointF to, bool head) {
  p.drawLine(from, to);
  if (!head) return;
  QPointF d = to - from;
  // At least 1, so equal end points do not divide by zero.
  double length = std::max(1.0, std::hypot(d.x(), d.y()));
  QPointF u(d.x() / length, d.y() / length), n(-u.y(), u.x());
  QPolygonF tip({to + u * 2.0, to - u * 5.0 + n * 4.0, to - u * 5.0 - n * 4.0});
  p.setBrush(p.pen().color());
  p.drawPolygon(tip);
  p.setBrush(Qt::NoBrush);
}

// Leaves its own thin pen set, so callers choose the arrow's pen afterwards.
void Letter(QPainter& p, QRectF r) {
  p.setPen(QPen(QColor(40, 40, 90), 1));
  p.setBrush(QColor(250, 246, 225));
  p.drawRect(r);
  p.drawLine(r.topLeft(), QPointF(r.center().x(), r.top() + r.height() * 0.55));
  p.drawLine(r.topRight(), QPointF(r.center().x(), r.top() + r.height() * 0.55));
  p.setBrush(Qt::NoBrush);
}

}  // namespace

QPixmap ToolbarPicture(int index) {
  // These two drawings reach past x = 24, the printer's body to 26.5.
  QPixmap pixmap(index == 0 || index == 5 ? 32 : 24, 22);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPen ink(QColor(30, 30, 30), 1.6);
  p.setPen(ink);
  switch (index) {
    case 0: {  // trash can
      p.setBrush(QColor(170, 170, 170));
      QPainterPath can;
      can.moveTo(9, 6);
      can.lineTo(23, 6);
      can.lineTo(21, 20);
      can.lineTo(11, 20);
      can.closeSubpath();
      p.drawPath(can);
      p.drawRect(QRectF(7.5, 3.5, 17, 2.5));
      p.drawLine(QPointF(14, 2), QPointF(18, 2));
      // The ribs lean inwards with the can's sides: 13 ends at 13.6, 19 at 18.4.
      for (double x : {13.0, 16.0, 19.0}) p.drawLine(QPointF(x, 8.5), QPointF(x - (x - 16) * 0.2, 18));
      break;
    }
    case 1:
    case 2: {  // reply, reply to all: arrows back to the left
      Letter(p, QRectF(10.5, 8.5, 12, 9));
      p.setPen(QPen(QColor(20, 90, 20), 2));
      Arrow(p, QPointF(11, 5), QPointF(3, 5), true);
      if (index == 2) Arrow(p, QPointF(11, 12), QPointF(3, 12), true);
      break;
    }
    case 3: {  // forward
      Letter(p, QRectF(1.5, 8.5, 12, 9));
      p.setPen(QPen(QColor(20, 20, 140), 2));
      Arrow(p, QPointF(12, 5), QPointF(21, 5), true);
      break;
    }
    case 4: {  // redirect: a bent arrow
      Letter(p, QRectF(1.5, 10.5, 12, 9));
      p.setPen(QPen(QColor(140, 20, 20), 2));
      p.drawLine(QPointF(7, 9), QPointF(7, 4));
      Arrow(p, QPointF(7, 4), QPointF(21, 4), true);
      break;
    }
    default: {  // printer
      // Back to front: the body covers the first sheet's lower edge, the second sheet covers the
      // body.
      p.setBrush(QColor(250, 250, 250));
      p.drawRect(QRectF(10.5, 2.5, 11, 7));
      p.setBrush(QColor(150, 150, 160));
      p.drawRoundedRect(QRectF(5.5, 8.5, 21, 9), 2, 2);
      p.setBrush(QColor(250, 250, 250));
      p.drawRect(QRectF(10.5, 14.5, 11, 6));
      break;
    }
  }
  return pixmap;
}

QString ToolbarTip(int index) {
  static constexpr int kTips[6] = {kTextTipDelete, kTextTipReply, kTextTipReplyToAll,
                                   kTextTipForward, kTextTipRedirect, kTextTipPrint};
  // Other indexes give an empty string instead of reading outside kTips.
  return index >= 0 && index < 6 ? QString::fromStdString(Text(kTips[index])) : QString();
}

QString SizeButtonTip() { return QString::fromStdString(Text(kTextTipSizeBox)); }
