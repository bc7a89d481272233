#include "timeline/subject_line.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <algorithm>
#include <utility>

namespace zell {

SubjectLine::SubjectLine(QAbstractScrollArea& list, SetMargin setTopMargin, int paddingX)
    : list_(list), setMargin_(std::move(setTopMargin)), paddingX_(paddingX) {}

void SubjectLine::Show(const QString& text) {
  text_ = text;
  if (text.isEmpty()) {
    if (label_ == nullptr || label_->isHidden()) return;
    label_->hide();
    setMargin_(0);
    return;
  }
  if (label_ == nullptr) {
    label_ = new QLabel(&list_);
    label_->setObjectName(QStringLiteral("roomSubjectLine"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(false);
    label_->setContentsMargins(paddingX_, 2, paddingX_, 2);
    label_->setAccessibleName(QStringLiteral("Subject"));
  }
  label_->setText(text);
  label_->setToolTip(text);
  label_->setAccessibleDescription(text);
  label_->show();
  setMargin_(label_->sizeHint().height());
  Place();
}

void SubjectLine::Refit() {
  if (label_ != nullptr && !label_->isHidden()) Show(text_);
}

void SubjectLine::Place() {
  if (label_ == nullptr || label_->isHidden()) return;
  // Inside the frame, over the viewport and as wide.
  const QRect inner = list_.contentsRect();
  const QRect rows = list_.viewport()->geometry();
  const QMargins margins = label_->contentsMargins();
  const int room = std::max(0, rows.width() - margins.left() - margins.right());
  label_->setText(label_->fontMetrics().elidedText(text_, Qt::ElideRight, room));
  const int height = label_->sizeHint().height();
  label_->setGeometry(rows.left(), inner.top(), rows.width(), height);
}

}  // namespace zell
