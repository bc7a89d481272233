#pragma once
// Reading back what the client wrote to a memory wire, as a server would.
#include <cstddef>
#include <optional>
#include <string_view>

#include "xmpp/jid.h"
#include "xmpp/xml/element.h"

namespace xmpp::testing {

// A JID spelled out by the test; one that does not parse fails the test.
Jid J(std::string_view text);

// The first stanza in a chunk the client wrote, or nothing (a stream header
// or its end, a partial stanza).
std::optional<xml::Stanza> TryParseWritten(std::string_view chunk);
// The same, where the chunk must hold a stanza: otherwise the test fails
// and the stanza is empty.
xml::Stanza ParseWritten(std::string_view chunk);

// `length` lowercase hex digits, the shape of the ids the session makes.
bool IsHexId(std::string_view text, std::size_t length = 16);

}  // namespace xmpp::testing
