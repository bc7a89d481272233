#pragma once
// What a row shows of whose it is, around the author line's text: the
// author's colour, a faint background on the user's own rows and a band
// behind the author line of a row that mentions the user. UI thread only.
#include <QColor>
#include <QRect>

class QPainter;
class QStyleOptionViewItem;

namespace zell {

class RowCache;
struct RowLines;

// Paints the row's background marks into `option.rect` (the author line
// `authorHeight` tall at its top) and returns the colour its author text is
// drawn in. The accent is worked out once per shown row, in `lines`.
QColor PaintAuthorMarks(QPainter& painter, RowCache& cache, int row, RowLines& lines,
                        const QStyleOptionViewItem& option, int authorHeight);

// How strongly the marks tint the row, out of 255.
inline constexpr int kOwnRowAlpha = 28;
inline constexpr int kMentionAlpha = 56;

}  // namespace zell
