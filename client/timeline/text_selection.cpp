#include "timeline/text_selection.h"

#include <QPalette>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>

namespace zell {
namespace {

int LastPosition(const QTextDocument& doc) { return std::max(0, doc.characterCount() - 1); }

// A cursor over `range`, clamped to the document. QTextCursor wants a
// mutable document; it is only read through here.
QTextCursor CursorOver(const QTextDocument& doc, const RowTextRange& range) {
  QTextCursor cursor(const_cast<QTextDocument*>(&doc));
  const int last = LastPosition(doc);
  cursor.setPosition(std::clamp(range.anchor, 0, last));
  cursor.setPosition(std::clamp(range.position, 0, last), QTextCursor::KeepAnchor);
  return cursor;
}

}  // namespace

int TextPositionAt(const QTextDocument& doc, QPointF inText) {
  const int last = LastPosition(doc);
  if (inText.y() < 0) return 0;
  if (inText.y() >= doc.documentLayout()->documentSize().height()) return last;
  const int hit = doc.documentLayout()->hitTest(inText, Qt::FuzzyHit);
  return hit < 0 ? last : std::clamp(hit, 0, last);
}

RowTextRange WordAt(const QTextDocument& doc, int row, int pos) {
  QTextCursor cursor = CursorOver(doc, {.row = row, .anchor = pos, .position = pos});
  cursor.select(QTextCursor::WordUnderCursor);
  return {.row = row, .anchor = cursor.anchor(), .position = cursor.position()};
}

QString SelectedPlainText(const QTextDocument& doc, const RowTextRange& range) {
  if (range.Empty()) return {};
  return CursorOver(doc, range).selection().toPlainText();
}

QString WholePlainText(const QTextDocument& doc) { return doc.toPlainText(); }

QAbstractTextDocumentLayout::Selection PaintedSelection(const QTextDocument& doc, const RowTextRange& range,
                                                        const QPalette& palette, bool rowSelected) {
  QAbstractTextDocumentLayout::Selection selection;
  selection.cursor = CursorOver(doc, range);
  QColor background = palette.color(QPalette::Highlight);
  QColor foreground = palette.color(QPalette::HighlightedText);
  if (rowSelected) {
    if (background.alpha() < 255) {
      // A translucent highlight is already under the whole row: laid on
      // again, twice as strong, it covers about twice as much.
      background.setAlpha(std::min(255, 2 * background.alpha()));
    } else {
      // An opaque one: the selection is its inverse.
      std::swap(background, foreground);
    }
  }
  selection.format.setBackground(background);
  selection.format.setForeground(foreground);
  return selection;
}

}  // namespace zell
