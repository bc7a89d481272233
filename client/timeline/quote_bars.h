#pragma once
// The bars that mark quoted lines: at the left of each quote, one bar for
// each level of quoting, running down every block the quote holds. Found
// once a row's text is laid out, drawn on each paint. UI thread only.
#include <QColor>
#include <QRectF>
#include <vector>

class QPainter;
class QTextDocument;

namespace zell {

inline constexpr int kQuoteBarWidth = 3;

// Where the bars of `doc`'s quotes go, in the document's coordinates; none
// for a text without quotes. `doc` is laid out at its width.
std::vector<QRectF> QuoteBars(const QTextDocument& doc);
void PaintQuoteBars(QPainter& painter, const std::vector<QRectF>& bars, const QColor& colour);

}  // namespace zell
