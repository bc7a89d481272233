/*
 * Keeps one label in a list's bottom margin, made at the first non-empty text and reused after.
 * Show sets text and margin, then runs Place, which can also be called alone when the geometry
 * changes.
 */
#include "timeline/state_line.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <utility>

#include "timeline/margin_label.h"

namespace zell {

StateLine::StateLine(QAbstractScrollArea& list, SetMargin setBottomMargin, int paddingX)
    : list_(list), setMargin_(std::move(setBottomMargin)), paddingX_(paddingX) {}

void StateLine::Show(const QString& text) {
  if (text.isEmpty()) {
    // label_ is still null here if nothing was shown before.
    HideMarginLabel(label_, setMargin_);
    return;
  }
  if (label_ == nullptr) {
    label_ = MakeMarginLabel(list_, QStringLiteral("roomStateLine"), paddingX_);
    label_->setForegroundRole(QPalette::PlaceholderText);
    QFont italic = label_->font();
    italic.setItalic(true);
    label_->setFont(italic);
  }
  label_->setAccessibleName(text);
  ShowMarginLabel(*label_, text, setMargin_);
  // Place skips a hidden label, so it runs last.
  Place();
}

void StateLine::Place() {
  if (label_ == nullptr || label_->isHidden()) return;
  PlaceInMargin(*label_, list_, ListMargin::Bottom);
}

}  // namespace zell
