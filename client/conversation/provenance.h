#pragma once
// Where one copy of a room message came from, as far as its time goes. Only
// the room's own word on when a message was sent counts, and the room speaks
// only on the history it sends on join (a `delay` it set) and in its archive
// (the stamp on a result's wrapper, which comes from the room). Any other
// copy is live and was sent when it arrived: a delay in it is whatever its
// sender wrote. Plain values and functions, for any thread.
#include <chrono>
#include <string>
#include <string_view>

#include "sdk/types.h"

namespace zell {

struct Provenance {
  std::string roomStamp;  // the room's stamp, or empty for a live copy
  std::chrono::system_clock::time_point arrival;
};

// A live copy arriving now.
inline Provenance LiveNow() { return Provenance{{}, std::chrono::system_clock::now()}; }

// The `stamp` of the last `delay` element of the message that its room set
// (its `from` is the bare address the message came from), or empty; refers
// into `msg`. Only on a copy known to be from the join history does it say
// anything.
std::string_view RoomDelayStamp(const sdk::XMPPChatMessage& msg);

}  // namespace zell
