#pragma once
// Hand-over from stream negotiation to the session. Owner thread only.
#include <chrono>
#include <memory>

#include "xmpp/session.h"
#include "xmpp/stanza_ids.h"
#include "xmpp/transport.h"
#include "xmpp/xml/parser.h"

namespace xmpp::detail {

// `parser` has read the final stream header (and features); the session
// keeps parsing the same stream with it. `lastWriteGrace` bounds the
// session's last write when it closes; `stanzaIds` gives the ids of stanzas
// sent without one.
std::shared_ptr<Session> StartSession(Connection connection, std::unique_ptr<xml::StreamParser> parser,
                                      SessionInfo info, std::chrono::milliseconds lastWriteGrace,
                                      StanzaIdSource stanzaIds);

}  // namespace xmpp::detail
