#pragma once
// A selection inside the text of one row of the message list, held as
// positions in the row's laid-out document, and what is done with one: the
// text it covers, how it is painted, which position a point falls on.
// UI thread only (like every QTextDocument).
#include <QAbstractTextDocumentLayout>
#include <QPointF>
#include <QString>

class QPalette;
class QTextDocument;

namespace zell {

// Positions are QTextCursor positions in the row's document. They stay
// valid while the record's text stays the same, whatever width the row is
// laid out at and however often its document is built again.
struct RowTextRange {
  int row = -1;  // -1: nothing selected
  int anchor = 0;  // where the drag began
  int position = 0;  // where it is now
  bool Empty() const { return row < 0 || anchor == position; }
};

// The position nearest to `inText` (relative to the document's top left
// corner); above the text is its start, below it its end.
int TextPositionAt(const QTextDocument& doc, QPointF inText);

// The word at position `pos` of `row`'s text, as a range (empty between
// words).
RowTextRange WordAt(const QTextDocument& doc, int row, int pos);

// The text `range` covers as plain text, with line and paragraph breaks as
// "\n"; positions past the end of the document are taken as its end.
QString SelectedPlainText(const QTextDocument& doc, const RowTextRange& range);
// The whole text of the document, the same way.
QString WholePlainText(const QTextDocument& doc);

// How `range` is painted over the row's text. On a row that is itself
// selected it still stands out against the row's highlight.
QAbstractTextDocumentLayout::Selection PaintedSelection(const QTextDocument& doc, const RowTextRange& range,
                                                        const QPalette& palette, bool rowSelected);

}  // namespace zell
