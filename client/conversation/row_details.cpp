/*
 * Works out when a message was sent and formats that time for its row. SentTime prefers the delay
 * stamp found by DelayStamp to the arrival time; the formatters read the stored Sent time.
 */
#include "conversation/row_details.h"

#include <QLocale>

#include "conversation/records.h"

namespace zell {

std::optional<QDateTime> DelayStamp(const sdk::XMPPChatMessage& msg) {
  if (!msg.Unknown) return std::nullopt;
  for (const sdk::UnknownElement& element : *msg.Unknown) {
    if (element.XMLName.Space != "urn:xmpp:delay" || element.XMLName.Local != "delay") continue;
    for (const sdk::UnknownAttr& attr : element.Attrs) {
      if (!attr.Space.empty() || attr.Local != "stamp") continue;
      // XEP-0082 date-time: ISO 8601 with a zone, fractions allowed.
      QDateTime stamp = QDateTime::fromString(QString::fromStdString(attr.Value), Qt::ISODateWithMs);
      // An unreadable stamp does not end the search, so a later delay element can still supply the
      // time.
      if (stamp.isValid()) return stamp;
    }
  }
  return std::nullopt;
}

QDateTime SentTime(const sdk::XMPPChatMessage& msg, const QDateTime& arrival) {
  return DelayStamp(msg).value_or(arrival);
}

QString ShortSentTime(const Message& m) {
  if (!m.Sent.isValid()) return {};
  // Converted to local before the time is taken: 23:30 UTC shows as 01:30 at UTC+2.
  return QLocale().toString(m.Sent.toLocalTime().time(), QLocale::ShortFormat);
}

QString FullSentTime(const Message& m) {
  if (!m.Sent.isValid()) return {};
  return QLocale().toString(m.Sent.toLocalTime(), QLocale::LongFormat);
}

bool IsPrivateMessage(const Message& m) { return m.Raw.Type == "chat"; }

}  // namespace zell
