/*
 * Places the mark of a corrected row and words its tooltip in local time; a row counts as
 * corrected when its Edited time is valid.
 */
#include "timeline/edited_mark.h"

#include <QLocale>

namespace zell {

QString EditedTooltip(const Message& m) {
  return QStringLiteral("Edited %1").arg(QLocale().toString(m.More.Get().Edited.toLocalTime(), QLocale::LongFormat));
}

QRect EditedMarkArea(const Message& m, int right, int top, int markWidth, int lineHeight) {
  if (!m.More.Get().Edited.isValid()) return {};
  return {right - markWidth, top, markWidth, lineHeight};
}

}  // namespace zell
