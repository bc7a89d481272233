#include "timeline/steady_scroll_bar.h"

#include <QEvent>

namespace zell {

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

QSize SteadyScrollBar::sizeHint() const {
  if (!hint_.isValid()) hint_ = QScrollBar::sizeHint();
  return hint_;
}

bool SteadyScrollBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::Polish:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange:
      hint_ = QSize();
      break;
    default:
      break;
  }
  const bool handled = QScrollBar::event(event);
  if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
    // The bar paints every pixel of itself (the theme's rule its
    // background, Fusion its groove), so a repaint of the bar need not
    // paint the window, tab and frame under it first. Set after the style
    // polished the bar: Fusion clears it.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  return handled;
}

}  // namespace zell
