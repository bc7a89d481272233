#pragma once
// The line above a reply's text that names the message it answers: the
// answered message's author and the start of its text, dimmed, on one
// line. A click on it selects the answered row. UI thread only.
#include <QPointF>
#include <QRect>
#include <QStaticText>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

namespace zell {

struct Message;
class RowCache;
struct RowLayout;

// How much of the answered text the line takes at most, before eliding it
// to the row's width.
inline constexpr int kReplyLineChars = 160;

// The line of a reply to `answered`: "author: start of its text", with
// line breaks as spaces.
QString ReplyLineText(const Message& answered);

// The line of a recently shown row, shaped once for its width.
struct ReplyLine {
  int answered = -1;  // the answered row; -1 when the row shows no line
  int width = -1;     // the width `shaped` was elided to; -1: not yet
  Qt::LayoutDirection direction = Qt::LeftToRight;
  QStaticText shaped;
};

// Where the line of a row laid out as `layout` is drawn, relative to the
// row's top left corner; empty for a row without one.
QRect ReplyLineArea(const RowCache& s, const RowLayout& layout);
// Draws the line, if the row has one, in `rowRect`.
void PaintReplyLine(QPainter& painter, RowCache& s, RowLayout& layout, const QStyleOptionViewItem& option);
// Selects the answered row and brings it into view when `at` (in the
// viewport) is on the line of the row drawn in `option`; true when it was.
bool SelectAnsweredRow(RowCache& s, const RowLayout& layout, const QStyleOptionViewItem& option, QPointF at);

}  // namespace zell
