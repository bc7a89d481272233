/*
 * Turns a row's place in the viewport into a scroll bar value, which is not clamped to the bar's
 * range.
 */
#include "timeline/list_navigation.h"

namespace zell {

std::optional<int> ScrollTarget(QAbstractItemView::ScrollHint hint, int value, const QRect& rect, int page) {
  const int top = value + rect.top();
  switch (hint) {
    case QAbstractItemView::PositionAtTop:
      return top;
    case QAbstractItemView::PositionAtBottom:
      return top + rect.height() - page;
    case QAbstractItemView::PositionAtCenter:
      return top + (rect.height() - page) / 2;
    case QAbstractItemView::EnsureVisible:
      if (rect.top() < 0 || rect.height() > page) return top;
      // Scrolled to 200 with a page of 100, a row at 90 that is 30 high gives 290 + 30 - 100 =
      // 220.
      if (rect.bottom() >= page) return top + rect.height() - page;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zell
