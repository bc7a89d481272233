#pragma once
// XEP-0410 self-ping: an XEP-0199 ping to our own occupant address tells
// whether the room still counts us as an occupant.
#include "xmpp/context.h"
#include "xmpp/jid.h"
#include "xmpp/session.h"

namespace xmpp {

enum class SelfPingAnswer {
  Joined,     // a result, or an error that only a joined occupant gets
  NotJoined,  // any other error, or no answer before ctx's deadline: the room does not know us (any more)
  Unknown,    // the session gone, ctx cancelled, the ping not sent
};

// Blocks until the answer or the end of ctx; not on the session's owner
// thread while it serves. ctx's deadline is the time the room has to answer.
SelfPingAnswer SelfPing(const Context& ctx, Session& session, const Jid& occupant);

}  // namespace xmpp
