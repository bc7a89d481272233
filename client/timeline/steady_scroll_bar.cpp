#include "timeline/steady_scroll_bar.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <utility>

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

SteadyScrollBar::Look SteadyScrollBar::CurrentLook() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return {.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
          .atMinimum = value() == minimum(),
          .atMaximum = value() == maximum()};
}

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
  painted_ = CurrentLook();
  paintedOnce_ = true;
  QScrollBar::paintEvent(event);
}

void SteadyScrollBar::sliderChange(SliderChange change) {
  const bool moves = change == SliderValueChange || change == SliderRangeChange;
  if (moves && held_) {
    movedWhileHeld_ = true;
    return;
  }
  // The base class only asks for a repaint.
  if (moves && LooksAsPainted()) return;
  QScrollBar::sliderChange(change);
}

SteadyScrollBar::HeldRepaints::HeldRepaints(SteadyScrollBar* bar) : bar_(bar) {
  // Held already: the outer hold repaints.
  if (bar_ != nullptr && std::exchange(bar_->held_, true)) bar_ = nullptr;
}

SteadyScrollBar::HeldRepaints::~HeldRepaints() {
  if (bar_ == nullptr) return;
  bar_->held_ = false;
  if (std::exchange(bar_->movedWhileHeld_, false) && !bar_->LooksAsPainted()) bar_->update();
}

}  // namespace zell
