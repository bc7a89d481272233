#pragma once
// IQ bookkeeping of a session: which responses count for a request, and the
// error reply to a request nobody handles. Pure functions, any thread.
#include <string>
#include <string_view>

#include "xmpp/jid.h"
#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"

namespace xmpp::detail {

// Whether a response from `from` may answer a request sent to `to` by
// `account` (RFC 6120 section 8.1.2.1): from the address the request went
// to; and for a request to no address, to the account's server or to the
// bare account, also from either of those or from no address.
bool IqResponseAccepted(const Jid& to, const Jid& from, const Jid& account);

// An IQ error answering `request`: to its sender, from its recipient, with
// its id, carrying `error` (RFC 6120 section 8.3).
xml::Stanza IqErrorReply(const IqHeader& request, const StanzaError& error);
// The same from the raw attributes, for a request whose addresses do not
// parse.
xml::Stanza IqErrorReply(std::string_view id, std::string_view to, std::string_view from, const StanzaError& error);
// The result answering `request`, with `payload` as its child if given.
xml::Stanza IqResultReply(const IqHeader& request, const xml::Stanza* payload);

}  // namespace xmpp::detail
