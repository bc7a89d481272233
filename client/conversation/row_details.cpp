/*
 * Works out when a message was sent, preferring the room's stamp over the local arrival time, and
 * formats it for the user's locale.
 */
#include "conversation/row_details.h"

#include <QLocale>
#include <chrono>

#include "conversation/records.h"

namespace zell {

std::optional<QDateTime> ParseStamp(std::string_view stamp) {
  if (stamp.empty()) return std::nullopt;
  // ISO 8601 with a zone, fractions allowed.
  QDateTime parsed = QDateTime::fromString(
      QString::fromUtf8(stamp.data(), static_cast<qsizetype>(stamp.size())), Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

QDateTime SentTime(const Provenance& from) {
  // A stamp that is missing or does not parse falls through to the arrival time, so bad input
  // never gives an invalid date here.
  if (auto stamp = ParseStamp(from.roomStamp)) return *stamp;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(from.arrival.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
}

QString ShortSentTime(const Message& m) {
  if (!m.Sent.isValid()) return {};
  // Converted before the date is dropped: 23:30 UTC reads as 01:30 at UTC+2.
  return QLocale().toString(m.Sent.toLocalTime().time(), QLocale::ShortFormat);
}

QString FullSentTime(const Message& m) {
  if (!m.Sent.isValid()) return {};
  return QLocale().toString(m.Sent.toLocalTime(), QLocale::LongFormat);
}

bool IsPrivateMessage(const Message& m) { return m.Raw.Type == "chat"; }

}  // namespace zell
