/*
 * Caches the scroll bar's size hint, so repeated queries skip the base class's computation until
 * one of the events listed in event() invalidates it.
 */
#include "conversation/steady_scroll_bar.h"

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
      // An invalid size makes the next sizeHint() call compute the hint afresh.
      hint_ = QSize();
      break;
    default:
      break;
  }
  return QScrollBar::event(event);
}

}  // namespace zell
