#pragma once
// Hand-over from stream negotiation to the session. Owner thread only.
#include <chrono>
#include <memory>

#include "xmpp/session.h"
#include "xmpp/transport.h"
#include "xmpp/xml/parser.h"

namespace xmpp::detail {

// `parser` has read the final stream header (and features); the session
// keeps parsing the same stream with it. `lastWriteGrace` bounds the
// session's last write when it closes.
std::shared_ptr<Session> StartSession(Connection connection, std::unique_ptr<xml::StreamParser> parser,
                                      SessionInfo info, std::chrono::milliseconds lastWriteGrace);

// Random 16 lower-case hex digits from 8 random bytes.
std::string RandomStanzaId();

}  // namespace xmpp::detail
