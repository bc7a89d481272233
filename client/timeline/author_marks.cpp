#include "timeline/author_marks.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "conversation/records.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"
#include "timeline/message_model.h"
#include "timeline/row_cache.h"

namespace zell {

QColor PaintAuthorMarks(QPainter& painter, RowCache& cache, int row, RowLines& lines,
                        const QStyleOptionViewItem& option, int authorHeight) {
  const Message& record = cache.model.Record(row);
  if (lines.accent < 0) {
    // By nick: the occupant id is kept only as a digest keyed for this run,
    // and a colour should stay the same from one run to the next.
    const QString own = cache.model.OwnIdentity();
    lines.own = cache.model.IsOwnRow(row);
    lines.accent = lines.own ? cache.nickColours.Own(own)
                             : cache.nickColours.Other(QString::fromStdString(record.Author), own);
  }
  const ThemeVariant variant = VariantOfPalette(option.palette);
  const QColor accent = AccentColour(lines.accent, variant);
  if (lines.own) {
    QColor faint = accent;
    faint.setAlpha(kOwnRowAlpha);
    painter.fillRect(option.rect, faint);
  }
  if (record.Mentioned) {
    QColor band = myTheme().Color(QStringLiteral("warning"), variant);
    band.setAlpha(kMentionAlpha);
    painter.fillRect(QRect(option.rect.left(), option.rect.top(), option.rect.width(),
                           authorHeight + 2 * MessageDelegate::kPaddingY),
                     band);
  }
  // Selected rows keep the highlight's text colour, which is what reads on it.
  if (option.state & QStyle::State_Selected) return option.palette.color(QPalette::HighlightedText);
  return accent;
}

}  // namespace zell
