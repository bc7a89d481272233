#pragma once
// A one-line label that a list keeps in one of its own margins, inside its
// frame and as wide as its viewport (beside the scroll bar rather than over
// it, so the bar's repaints do not repaint the line): the room's state under
// the rows, its subject above them. UI thread only.
#include <QString>
#include <functional>

class QAbstractScrollArea;
class QLabel;

namespace zell {

enum class ListMargin { Top, Bottom };

// A plain-text, unwrapped label named `objectName`, a child of `list`, with
// `paddingX` left and right.
QLabel* MakeMarginLabel(QAbstractScrollArea& list, const QString& objectName, int paddingX);

// How a line gives the list the height of the margin it takes (0: none).
using SetListMargin = std::function<void(int height)>;

// Hides `label` (null: never made) and gives its margin back; nothing when
// it is hidden already.
void HideMarginLabel(QLabel* label, const SetListMargin& setMargin);
// Shows `label` with `text` as its text and tooltip and takes its height
// as the margin; the caller then places it.
void ShowMarginLabel(QLabel& label, const QString& text, const SetListMargin& setMargin);

// Puts `label` in `list`'s `margin`, at its size hint's height.
void PlaceInMargin(QLabel& label, const QAbstractScrollArea& list, ListMargin margin);

}  // namespace zell
