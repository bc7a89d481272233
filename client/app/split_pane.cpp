/*
 * Keeps the divider at a stored share of the length: a resize applies the share again, and a
 * divider move rewrites it.
 */
#include "app/split_pane.h"

#include <QResizeEvent>
#include <algorithm>

namespace zell {

SplitPane::SplitPane(Qt::Orientation orientation, QWidget* first, QWidget* second, double offset)
    : QSplitter(orientation), offset_(std::clamp(offset, 0.0, 1.0)) {
  setChildrenCollapsible(false);
  addWidget(first);
  addWidget(second);
  connect(this, &QSplitter::splitterMoved, this, [this] {
    // Moves signalled while ApplyOffset sets the sizes are ignored, so its rounding to whole
    // pixels cannot creep into the share.
    if (applying_) return;
    const QList<int> s = sizes();
    const int total = s[0] + s[1];
    if (total > 0) offset_ = static_cast<double>(s[0]) / total;
  });
}

void SplitPane::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  ApplyOffset();
}

void SplitPane::ApplyOffset() {
  const int length = (orientation() == Qt::Horizontal ? width() : height()) - handleWidth();
  if (length <= 0) return;
  // Rounds to the nearest pixel and leaves the rest to the second pane: 101 at 0.5 gives 51 and
  // 50.
  const int first = static_cast<int>(length * offset_ + 0.5);
  applying_ = true;
  setSizes({first, length - first});
  applying_ = false;
}

}  // namespace zell
