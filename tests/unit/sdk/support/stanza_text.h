#pragma once
// Reading and writing stanzas as text in tests.
#include <string>
#include <string_view>

#include "xmpp/xml/element.h"

namespace sdk::test {

// Parses one stanza as if it arrived on a client stream (default namespace
// "jabber:client"). Fails the running test when the text does not parse.
xmpp::xml::Stanza ParseStanza(std::string_view xml);

// The stanza as written on a client stream.
std::string Xml(const xmpp::xml::Stanza& stanza);

}  // namespace sdk::test
