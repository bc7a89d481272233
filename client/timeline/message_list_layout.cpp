#include "timeline/message_list.h"

#include <QScrollBar>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "timeline/message_delegate.h"
#include "timeline/message_model.h"

// The message list's row geometry: estimates for every row, exact heights
// for the rows shown, and repainting what a change of height moved.
namespace zell {
namespace {

// Rows beyond this many in one viewport are not measured in one pass; no
// real screen shows that many rows.
constexpr int kMaxMeasuredRows = 1000;

}  // namespace

bool MessageListView::TakeHeight(int row) {
  if (row >= heights_.Count()) return false;
  const int height = delegate_->sizeHint(sizeOption_, model_->index(row)).height();
  if (height == heights_.Height(row)) return false;
  heights_.Set(row, height);
  return true;
}

void MessageListView::RepaintFrom(int row) {
  const QRect area = viewport()->rect();
  const std::int64_t top = heights_.Top(row) - verticalOffset();
  if (top > area.bottom()) return;
  Repaint(QRect(0, static_cast<int>(std::max<std::int64_t>(top, 0)), area.width(), area.height()));
}

void MessageListView::RepaintRow(int row) {
  const QRect rect = visualRect(model_->index(row)).intersected(viewport()->rect());
  if (!rect.isEmpty()) Repaint(rect);
}

void MessageListView::Repaint(const QRect& rect) {
  if (frames_->Running()) {
    frames_->Dirty(rect);
  } else {
    viewport()->update(rect);
  }
}

void MessageListView::LayOut() {
  const int rows = model_->rowCount();
  const int width = viewport()->width();
  if (width != laidOutWidth_) allChanged_ = true;
  laidOutWidth_ = width;
  if (allChanged_ || rows < heights_.Count()) {
    // A new width or look: every row is estimated again (a few numbers a
    // row, no text layout).
    heights_.Clear();
    AppendEstimates(rows);
    allChanged_ = false;
    repaintAll_ = false;
    changedRows_.clear();
    updateGeometries();
    Repaint(viewport()->rect());
    return;
  }
  // Only what changed is painted again: a changed row, and everything under
  // the first row whose height changed; when only one row changed height,
  // the rows under it are moved instead.
  int moved = std::numeric_limits<int>::max();
  const bool appended = heights_.Count() < rows;
  if (appended) moved = heights_.Count();
  AppendEstimates(rows);
  int resized = 0, resizedRow = -1, resizedFrom = 0;
  auto take = [&](int row) {
    const int before = heights_.Height(row);
    if (!TakeHeight(row)) return false;
    moved = std::min(moved, row);
    if (++resized == 1) {
      resizedRow = row;
      resizedFrom = before;
    }
    return true;
  };
  // A row can be marked more than once (its record changed, then it was
  // measured): each is repainted once.
  std::sort(changedRows_.begin(), changedRows_.end());
  changedRows_.erase(std::unique(changedRows_.begin(), changedRows_.end()), changedRows_.end());
  for (int row : changedRows_) {
    if (row < rows && !take(row)) RepaintRow(row);
  }
  changedRows_.clear();
  // Rows painted since the last layout may have been measured.
  const auto [first, last] = RowsInView();
  for (int row = first; row <= last; ++row) take(row);
  if (std::exchange(repaintAll_, false)) {
    updateGeometries();
    Repaint(viewport()->rect());
  } else if (resized == 1 && !appended) {
    // Before the scroll range changes: the rows are moved from where they
    // are painted now.
    MoveRowsUnder(resizedRow, resizedFrom);
    updateGeometries();
  } else {
    updateGeometries();
    if (moved < heights_.Count()) RepaintFrom(moved);
  }
}

void MessageListView::MoveRowsUnder(int row, int oldHeight) {
  const QRect area = viewport()->rect();
  const std::int64_t oldBottom = heights_.Top(row) + oldHeight - verticalOffset();
  const int change = heights_.Height(row) - oldHeight;
  if (oldBottom < area.height() && change != 0) {
    const int from = static_cast<int>(std::max<std::int64_t>(oldBottom, 0));
    const QRect under(0, from, area.width(), area.height() - from);
    // Updates the item view holds back go with the pixels they cover.
    scrollDirtyRegion(0, change);
    viewport()->scroll(0, change, under);
    if (frames_->Running()) frames_->Scrolled(change, under);
  }
  RepaintRow(row);
}

void MessageListView::AppendEstimates(int rows) {
  for (int row = heights_.Count(); row < rows; ++row) {
    heights_.Append(delegate_->sizeHint(sizeOption_, model_->index(row)).height());
  }
}

bool MessageListView::MeasureVisibleRows() {
  const int rows = model_->rowCount();
  if (rows == 0) return false;
  const QRect area = viewport()->rect();
  QModelIndex first = indexAt(QPoint(area.left() + 1, area.top()));
  int row = first.isValid() ? first.row() : 0;
  bool changed = false;
  for (int measured = 0; row < rows && measured < kMaxMeasuredRows; ++row, ++measured) {
    if (visualRect(model_->index(row)).top() > area.bottom()) break;
    if (delegate_->Measure(row)) {
      changed = true;
      changedRows_.push_back(row);
    }
  }
  return changed;
}

void MessageListView::Settle() {
  if (settling_ || !isVisible()) return;
  settling_ = true;
  // A few rounds: new heights can bring rows into view that were estimated.
  for (int round = 0; round < 4; ++round) {
    if (!MeasureVisibleRows()) break;
    inLayout_ = true;
    LayOut();
    inLayout_ = false;
  }
  settling_ = false;
}

bool MessageListView::MeasureLastRows() {
  const int height = viewport()->height();
  int covered = 0;
  bool changed = false;
  for (int row = model_->rowCount() - 1, n = 0; row >= 0 && covered < height && n < kMaxMeasuredRows; --row, ++n) {
    if (delegate_->Measure(row)) {
      changed = true;
      changedRows_.push_back(row);
    }
    covered += delegate_->sizeHint(sizeOption_, model_->index(row)).height();
  }
  return changed;
}

}  // namespace zell
