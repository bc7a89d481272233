#pragma once
// What a row shows beside its author line, without changing the line's own
// text: when the message was sent (dimmed, at the right; the full date as
// the row's tooltip) and, for a private message, a mark in the accent
// colour at its left ("private message" as its tooltip and accessible
// description).
#include <QDateTime>
#include <QString>
#include <optional>

#include "conversation/provenance.h"

namespace zell {

struct Message;

inline constexpr const char* kPrivateMessage = "private message";

// A XEP-0082 date and time (XEP-0203 delay stamps), if it is one.
std::optional<QDateTime> ParseStamp(std::string_view stamp);

// When a copy from `from` was sent: the room's stamp, else its arrival.
QDateTime SentTime(const Provenance& from);

// The time of day in the user's locale, as the row shows it; empty when
// the record has no time.
QString ShortSentTime(const Message& m);
// The full local date and time in the user's locale, the row's tooltip.
QString FullSentTime(const Message& m);

// A message that came as a private message (type "chat"), not in the room.
bool IsPrivateMessage(const Message& m);

}  // namespace zell
