/*
 * Makes, shows, hides and places a label in a list's margin. The label is a child of the list, not
 * of its viewport, so it does not scroll with the rows.
 */
#include "timeline/margin_label.h"

#include <QAbstractScrollArea>
#include <QLabel>

namespace zell {

QLabel* MakeMarginLabel(QAbstractScrollArea& list, const QString& objectName, int paddingX) {
  auto* label = new QLabel(&list);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setContentsMargins(paddingX, 2, paddingX, 2);
  return label;
}

void HideMarginLabel(QLabel* label, const SetListMargin& setMargin) {
  if (label == nullptr || label->isHidden()) return;
  label->hide();
  setMargin(0);
}

void ShowMarginLabel(QLabel& label, const QString& text, const SetListMargin& setMargin) {
  label.setText(text);
  label.setToolTip(text);
  label.show();
  // The margin can change the viewport's geometry, which PlaceInMargin reads: placing comes after
  // this.
  setMargin(label.sizeHint().height());
}

void PlaceInMargin(QLabel& label, const QAbstractScrollArea& list, ListMargin margin) {
  const QRect inner = list.contentsRect();
  const QRect rows = list.viewport()->geometry();
  const int height = label.sizeHint().height();
  // QRect::bottom() is the last pixel row inside, hence the + 1.
  const int top = margin == ListMargin::Top ? inner.top() : inner.bottom() + 1 - height;
  label.setGeometry(rows.left(), top, rows.width(), height);
}

}  // namespace zell
