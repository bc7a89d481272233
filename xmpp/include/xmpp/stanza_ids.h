#pragma once
// Where a session's stanza ids come from: a value given when the session is
// negotiated or made (StreamConfig, MakeSessionForTesting), random by
// default; tests give one that counts, so the ids they see are known.
#include <functional>
#include <string>

namespace xmpp {

// Returns a fresh id on each call. A session calls it from every thread
// that sends on it, so a source must be safe to call from several threads
// at once.
using StanzaIdSource = std::function<std::string()>;

// The default source: 16 lower-case hex digits from 8 random bytes.
std::string RandomStanzaId();

}  // namespace xmpp
