/*
 * Converts between positions in the whole list, held in heights_, and positions in the viewport;
 * the scroll bar's value is the offset between the two. visualRect subtracts that offset to place
 * a row and indexAt adds it to find one, and scrolling, selection, painting and hover build on
 * these two. updateGeometries derives the scroll range from the same heights, so it has to run
 * after heights change. heights_ can lag behind the model until the next layout, so rows without a
 * height yet have no rectangle and are not painted.
 */
#include "timeline/message_list.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdint>

#include "timeline/list_navigation.h"
#include "timeline/message_model.h"
#include "timeline/state_line.h"
#include "timeline/subject_line.h"

// The message list's answers as an item view, over its own row geometry:
// where rows are, which row is at a point, scrolling to a row, cursor
// keys, selection, painting the rows in view and the row under the pointer.
namespace zell {

// Walks down from the row at the scroll offset until a row starts at or below the viewport's end.
// With rows 40 high, offset 50 and a viewport of 100, the range is 50 to 150: row 1 (from 40) is
// first and row 3 (from 120) is last. An empty list gives {0, -1}, so a loop from first to last
// runs zero times.
std::pair<int, int> MessageListView::RowsInView() const {
  const int rows = heights_.Count();
  if (rows == 0) return {0, -1};
  const std::int64_t top = verticalOffset();
  const int first = std::min(heights_.RowAt(top), rows - 1);
  int last = first;
  const std::int64_t bottom = top + viewport()->height();
  while (last + 1 < rows && heights_.Top(last + 1) < bottom) ++last;
  return {first, last};
}

void MessageListView::updateGeometries() {
  const int page = viewport()->height();
  // The last row's end meets the viewport's end at the maximum: 1000 of rows in a page of 300
  // scroll from 0 to 700. Heights add up in 64 bits, but the scroll bar takes an int, hence the
  // cap below.
  const std::int64_t maximum = std::max<std::int64_t>(0, heights_.Total() - page);
  verticalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::int64_t>(maximum, INT32_MAX)));
  horizontalScrollBar()->setRange(0, 0);
  // Skips QListView's own version, which would set the scroll bars from its layout instead of
  // heights_.
  QAbstractItemView::updateGeometries();
}

QRect MessageListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= heights_.Count()) return {};
  const std::int64_t top = heights_.Top(index.row()) - verticalOffset();
  return {0, static_cast<int>(top), viewport()->width(), heights_.Height(index.row())};
}

QModelIndex MessageListView::indexAt(const QPoint& point) const {
  if (point.x() < 0 || point.x() >= viewport()->width()) return {};
  // Added in 64 bits, since the offset alone can be close to the largest int.
  const std::int64_t y = static_cast<std::int64_t>(point.y()) + verticalOffset();
  if (y < 0 || y >= heights_.Total()) return {};
  const int row = heights_.RowAt(y);
  return row < heights_.Count() ? model_->index(row) : QModelIndex();
}

void MessageListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const QRect rect = visualRect(index);
  if (!rect.isValid()) return;
  QScrollBar* bar = verticalScrollBar();
  if (const auto value = ScrollTarget(hint, bar->value(), rect, viewport()->height())) bar->setValue(*value);
}

int MessageListView::horizontalOffset() const { return 0; }
int MessageListView::verticalOffset() const { return verticalScrollBar()->value(); }
bool MessageListView::isIndexHidden(const QModelIndex&) const { return false; }

QSize MessageListView::viewportSizeHint() const {
  return {viewport()->width(), static_cast<int>(std::min<std::int64_t>(heights_.Total(), INT32_MAX))};
}

QModelIndex MessageListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  const int rows = model_->rowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  // Without a current row this is -1, so both up and down land on row 0.
  const int row = current.isValid() ? current.row() : -1;
  const auto [first, last] = RowsInView();
  switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
      return model_->index(std::max(0, row - 1));
    case MoveDown:
    case MoveNext:
      return model_->index(std::min(rows - 1, row + 1));
    case MoveHome:
      return model_->index(0);
    case MoveEnd:
      return model_->index(rows - 1);
    case MovePageUp:
      // A page is one row less than the rows in view, so one stays as context: with rows 10 to 14
      // showing, it moves by 4. The minimum of 1 keeps the key working when a single row fills the
      // viewport.
      return model_->index(std::max(0, row - std::max(1, last - first)));
    case MovePageDown:
      return model_->index(std::min(rows - 1, row + std::max(1, last - first)));
    default:
      return current;
  }
}

void MessageListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const QRect area = rect.normalized();
  // indexAt finds nothing beside the viewport, so x is clamped to let a drag past the left or
  // right edge still reach rows.
  const QModelIndex top = indexAt(QPoint(std::clamp(area.left(), 0, viewport()->width() - 1), area.top()));
  const QModelIndex bottom = indexAt(QPoint(std::clamp(area.left(), 0, viewport()->width() - 1), area.bottom()));
  if (!top.isValid() && !bottom.isValid()) {
    // The command still has to run with nothing hit: ClearAndSelect then clears the selection.
    selectionModel()->select(QItemSelection(), command);
    return;
  }
  const QModelIndex first = top.isValid() ? top : bottom;
  const QModelIndex last = bottom.isValid() ? bottom : top;
  selectionModel()->select(QItemSelection(first, last), command);
}

QRegion MessageListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    for (int row = range.top(); row <= range.bottom(); ++row) region += visualRect(model_->index(row));
  }
  return region;
}

void MessageListView::paintEvent(QPaintEvent* event) {
  // The next frame counts from the last paint, whatever asked for it.
  frames_->Painted();
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int rows = heights_.Count();
  if (rows == 0) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QModelIndex current = currentIndex();
  const QModelIndex hover = hover_;
  const bool focus = hasFocus() && current.isValid();
  const std::int64_t offset = verticalOffset();
  // Starts at the row under the top of the exposed area, not of the viewport, so a narrow strip
  // costs only the rows it touches.
  for (int row = std::min(heights_.RowAt(offset + area.top()), rows - 1); row < rows; ++row) {
    const QModelIndex index = model_->index(row);
    option.rect = visualRect(index);
    if (option.rect.top() > area.bottom()) break;
    // One option serves every row, so the flags set for the previous row must be cleared first.
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (focus && index == current) option.state |= QStyle::State_HasFocus;
    if (index == hover) option.state |= QStyle::State_MouseOver;
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

bool MessageListView::viewportEvent(QEvent* event) {
  // The row under the pointer while the pointer moves over the list; a
  // pointer resting where a window opened hovers nothing.
  switch (event->type()) {
    case QEvent::Resize:
      // The scroll bar appearing or going changes the viewport's width.
      stateLine_->Place();
      subjectLine_->Place();
      break;
    case QEvent::MouseMove: {
      const QPersistentModelIndex now = indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (now != hover_) {
        // Both rows need repainting: the old one before hover_ changes, the new one after. An
        // invalid index gives an empty rectangle, which updates nothing.
        viewport()->update(visualRect(hover_));
        hover_ = now;
        viewport()->update(visualRect(hover_));
      }
      break;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave:
      viewport()->update(visualRect(hover_));
      hover_ = QPersistentModelIndex();
      break;
    default:
      break;
  }
  return QListView::viewportEvent(event);
}

}  // namespace zell
