#pragma once
// Fuzz input read as the stanzas of a client stream: the stream header is
// put in front, so the fuzzer spends its time on stanzas.
#include <functional>
#include <string_view>

#include "xmpp/xml/parser.h"

namespace fuzz {

inline constexpr std::string_view kClientStreamHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='example.org' id='s1' version='1.0'>";

// Calls `each` for every stanza of `input` read inside a client stream.
inline void ForEachStanza(std::string_view input, const std::function<void(const xmpp::xml::Stanza&)>& each) {
  xmpp::xml::StreamParser parser;
  bool ok = parser.Feed(kClientStreamHeader).has_value() && parser.Feed(input).has_value();
  (void)ok;  // the stanzas read before an error still count
  while (auto event = parser.Next()) {
    if (const auto* stanza = std::get_if<xmpp::xml::Stanza>(&*event)) each(*stanza);
  }
}

}  // namespace fuzz
