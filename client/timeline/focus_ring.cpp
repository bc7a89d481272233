/*
 * Draws the focus ring in a scroll area's frame without touching its viewport: a focus change only
 * asks for the frame strip to be repainted, and the paint event that follows draws the ring
 * clipped to that same strip.
 */
#include "timeline/focus_ring.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>

namespace zell {
namespace {

QRegion FrameStrip(const QAbstractScrollArea& area) {
  return QRegion(area.rect()).subtracted(area.viewport()->geometry());
}

}  // namespace

void FollowFocus(QAbstractScrollArea& area, const QEvent& event) {
  switch (event.type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      area.update(FrameStrip(area));
      return;
    case QEvent::Paint: {
      if (!area.hasFocus()) return;
      const int width = std::max(1, area.frameWidth());
      QPainter painter(&area);
      painter.setClipRegion(FrameStrip(area));
      // Opaque: a theme's highlight may be see-through, for selections.
      QColor ink = area.palette().color(QPalette::Highlight);
      ink.setAlpha(255);
      painter.setPen(QPen(ink, width));
      painter.setBrush(Qt::NoBrush);
      // A pen is centred on its path, so the path runs half a width inside: a ring 2 wide is drawn
      // 1 in from each edge.
      const qreal half = width / 2.0;
      painter.drawRect(QRectF(area.rect()).adjusted(half, half, -half, -half));
      return;
    }
    default:
      return;
  }
}

}  // namespace zell
