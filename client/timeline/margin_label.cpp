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

void PlaceInMargin(QLabel& label, const QAbstractScrollArea& list, ListMargin margin) {
  const QRect inner = list.contentsRect();
  const QRect rows = list.viewport()->geometry();
  const int height = label.sizeHint().height();
  const int top = margin == ListMargin::Top ? inner.top() : inner.bottom() + 1 - height;
  label.setGeometry(rows.left(), top, rows.width(), height);
}

}  // namespace zell
