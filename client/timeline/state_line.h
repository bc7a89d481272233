#pragma once
// A line of text under the rows of a list (not a row: it cannot be
// selected and the rows keep their indexes), in the list's bottom margin.
// Created when first shown. UI thread only.
#include <QString>
#include <functional>

class QAbstractScrollArea;
class QLabel;

namespace zell {

class StateLine {
 public:
  // `list` outlives the line, which makes room for itself with
  // `setBottomMargin` (the list's viewport margin, protected there).
  using SetMargin = std::function<void(int bottom)>;
  StateLine(QAbstractScrollArea& list, SetMargin setBottomMargin, int paddingX);

  // Shows `text`; an empty text hides the line.
  void Show(const QString& text);
  // Puts the line under the viewport after the list's geometry changed.
  void Place();

 private:
  QAbstractScrollArea& list_;
  SetMargin setMargin_;
  int paddingX_;
  QLabel* label_ = nullptr;  // a child of the list, created when first shown
};

}  // namespace zell
