#pragma once
// The wire form of an outbound stanza. Pure functions, any thread.
#include <string>
#include <string_view>

#include "xmpp/stanza_ids.h"
#include "xmpp/xml/element.h"

namespace xmpp::detail {

// Serialises `root` for the stream (default namespace jabber:client). The
// root's `id` and empty `from` are left out and `id` is written instead, so
// the caller decides the id (see StanzaIdFor).
std::string SerializeStanza(xml::ElementView root, std::string_view id);

// Appends `value` escaped for an attribute delimited by single quotes.
void AppendSingleQuotedValue(std::string& out, std::string_view value);

// The id a stanza goes out with: its own when it has a non-empty one,
// otherwise a fresh one from `fresh`.
std::string StanzaIdFor(xml::ElementView root, const StanzaIdSource& fresh);

}  // namespace xmpp::detail
