#include "timeline/state_line.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <utility>

namespace zell {

StateLine::StateLine(QAbstractScrollArea& list, SetMargin setBottomMargin, int paddingX)
    : list_(list), setMargin_(std::move(setBottomMargin)), paddingX_(paddingX) {}

void StateLine::Show(const QString& text) {
  if (text.isEmpty()) {
    if (label_ == nullptr || label_->isHidden()) return;
    label_->hide();
    setMargin_(0);
    return;
  }
  if (label_ == nullptr) {
    label_ = new QLabel(&list_);
    label_->setObjectName(QStringLiteral("roomStateLine"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(false);
    label_->setContentsMargins(paddingX_, 2, paddingX_, 2);
    label_->setForegroundRole(QPalette::PlaceholderText);
    QFont italic = label_->font();
    italic.setItalic(true);
    label_->setFont(italic);
  }
  label_->setText(text);
  label_->setToolTip(text);
  label_->setAccessibleName(text);
  label_->show();
  setMargin_(label_->sizeHint().height());
  Place();
}

void StateLine::Place() {
  if (label_ == nullptr || label_->isHidden()) return;
  // Inside the frame, under the viewport and as wide: beside the scroll
  // bar rather than over it, so the bar's repaints do not repaint the line.
  const QRect inner = list_.contentsRect();
  const QRect rows = list_.viewport()->geometry();
  const int height = label_->sizeHint().height();
  label_->setGeometry(rows.left(), inner.bottom() + 1 - height, rows.width(), height);
}

}  // namespace zell
