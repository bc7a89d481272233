/*
 * Keeps a subject in a list's top margin, with the full text in text_ and a cut copy on the label.
 * Show stores the text and ends in Place, which cuts it to the viewport's width; Refit runs Show
 * again with the stored text.
 */
#include "timeline/subject_line.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <algorithm>
#include <utility>

#include "timeline/margin_label.h"

namespace zell {

SubjectLine::SubjectLine(QAbstractScrollArea& list, SetMargin setTopMargin, int paddingX)
    : list_(list), setMargin_(std::move(setTopMargin)), paddingX_(paddingX) {}

void SubjectLine::Show(const QString& text) {
  text_ = text;
  // Assistive clients see a list's rows as its only children, not the line
  // in its margin: the list says the subject itself.
  list_.setAccessibleDescription(text.isEmpty() ? QString() : QStringLiteral("Subject: ") + text);
  if (text.isEmpty()) {
    HideMarginLabel(label_, setMargin_);
    return;
  }
  if (label_ == nullptr) {
    label_ = MakeMarginLabel(list_, QStringLiteral("roomSubjectLine"), paddingX_);
    label_->setAccessibleName(QStringLiteral("Subject"));
  }
  label_->setAccessibleDescription(text);
  ShowMarginLabel(*label_, text, setMargin_);
  Place();
}

void SubjectLine::Refit() {
  // Here Show's `text` refers to text_ itself, so its first assignment changes nothing.
  if (label_ != nullptr && !label_->isHidden()) Show(text_);
}

void SubjectLine::Place() {
  if (label_ == nullptr || label_->isHidden()) return;
  const QMargins margins = label_->contentsMargins();
  // A 300 pixel viewport with margins of 8 leaves 284; one narrower than the margins gives 0, not
  // a negative width.
  const int room = std::max(0, list_.viewport()->width() - margins.left() - margins.right());
  // Cuts from text_, not the label's text, so a widened list regains lost words.
  label_->setText(label_->fontMetrics().elidedText(text_, Qt::ElideRight, room));
  PlaceInMargin(*label_, list_, ListMargin::Top);
}

}  // namespace zell
