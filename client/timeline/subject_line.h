#pragma once
// The room's subject on one line above the rows of a list, in the list's
// top margin (not a row: the rows keep their indexes). Too long a subject
// is elided at the width; its tooltip holds the whole line. Created when
// first shown, hidden while there is no subject. The list's accessible
// description says the subject too. UI thread only.
#include <QString>
#include <functional>

class QAbstractScrollArea;
class QLabel;

namespace zell {

class SubjectLine {
 public:
  // `list` outlives the line, which makes room for itself with `setTopMargin`.
  using SetMargin = std::function<void(int top)>;
  SubjectLine(QAbstractScrollArea& list, SetMargin setTopMargin, int paddingX);

  // Shows `text` (plain, one line); an empty text hides the line.
  void Show(const QString& text);
  // Puts the line over the viewport, elided anew, after the list's geometry
  // changed.
  void Place();
  // Measures the line again after a change of font.
  void Refit();

 private:
  QAbstractScrollArea& list_;
  SetMargin setMargin_;
  int paddingX_;
  QString text_;
  QLabel* label_ = nullptr;  // a child of the list, created when first shown
};

}  // namespace zell
