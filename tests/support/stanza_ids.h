#pragma once
// Stanza ids a test can predict, for the sessions and clients it makes.
#include <string>

#include "xmpp/stanza_ids.h"

namespace zelltest {

// "<prefix>1", "<prefix>2", ... in the order they are asked for. Copies
// share one count; safe to call from several threads at once.
xmpp::StanzaIdSource CountingStanzaIds(std::string prefix);

}  // namespace zelltest
