#pragma once
// Where a request to scroll to a row leads: plain arithmetic over pixels,
// kept apart from the view that applies it.
#include <QAbstractItemView>
#include <QRect>
#include <optional>

namespace zell {

// The scroll bar's value that shows a row at `rect` (relative to the
// viewport, scrolled to `value`) in a viewport `page` high as `hint` asks;
// nullopt leaves the value.
std::optional<int> ScrollTarget(QAbstractItemView::ScrollHint hint, int value, const QRect& rect, int page);

}  // namespace zell
