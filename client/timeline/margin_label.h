#pragma once
// A one-line label that a list keeps in one of its own margins, inside its
// frame and as wide as its viewport (beside the scroll bar rather than over
// it, so the bar's repaints do not repaint the line): the room's state under
// the rows, its subject above them. UI thread only.
#include <QString>

class QAbstractScrollArea;
class QLabel;

namespace zell {

enum class ListMargin { Top, Bottom };

// A plain-text, unwrapped label named `objectName`, a child of `list`, with
// `paddingX` left and right.
QLabel* MakeMarginLabel(QAbstractScrollArea& list, const QString& objectName, int paddingX);

// Puts `label` in `list`'s `margin`, at its size hint's height.
void PlaceInMargin(QLabel& label, const QAbstractScrollArea& list, ListMargin margin);

}  // namespace zell
