/*
 * Turns a message's sent time into text, reusing the last result while second and locale name both
 * match.
 */
#include "timeline/shown_time.h"

#include <QLocale>
#include <utility>

#include "conversation/records.h"
#include "conversation/row_details.h"

namespace zell {

QString ShownTime::Text(const Message& record) {
  if (!record.Sent.isValid()) return ShortSentTime(record);
  const qint64 second = record.Sent.toSecsSinceEpoch();
  QString locale = QLocale().name();
  // 12:00:05.200 and 12:00:05.900 share one second, so the latter reuses text_.
  if (second != second_ || locale != locale_) {
    second_ = second;
    locale_ = std::move(locale);
    text_ = ShortSentTime(record);
  }
  return text_;
}

}  // namespace zell
