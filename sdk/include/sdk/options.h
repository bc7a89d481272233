#pragma once
// The client's settings, given at creation. The timing defaults are the
// program's; tests shorten them.
#include <chrono>
#include <cstdint>

#include "xmpp/session.h"

namespace sdk {

// Which children of a received room message that no field decodes are
// kept in the record's Unknown list.
enum class RoomUnknown : std::uint8_t {
  All,     // every one, as it came
  Delays,  // only delay stamps (XEP-0203), the ones the program reads
};

struct ClientOptions {
  // A stream without stanzas is pinged after liveness.idle (60 s) and ended
  // with "connection timed out" when the ping is not answered within
  // liveness.answer (30 s), or when a write takes longer than that. A room's
  // self-ping has the same answer time; one that goes unanswered counts as
  // a lost room.
  xmpp::Liveness liveness;
  // How often every joined room is asked whether the user is still an
  // occupant (self-ping).
  std::chrono::milliseconds roomCheckInterval{std::chrono::minutes(5)};
  // The ids of the stanzas the client and its sessions send without one
  // (random by default; see xmpp/stanza_ids.h).
  xmpp::StanzaIdSource stanzaIds = xmpp::RandomStanzaId;
  // What a room message's Unknown keeps. Every child by default; the
  // program asks for Delays: a busy room's messages carry occupant ids,
  // hints and the like that it never reads back from Unknown, and copying
  // each costs more than the rest of the record. Claims decoded into Edits
  // are decoded either way.
  RoomUnknown roomUnknown = RoomUnknown::All;
};

}  // namespace sdk
