#pragma once
// The client's timing settings, given at creation. The defaults are the
// program's; tests shorten them.
#include <chrono>

#include "xmpp/session.h"

namespace sdk {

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
};

}  // namespace sdk
