/*
 * Converts between XML text and stanzas for tests; parsing feeds a stream header first, since a
 * stanza is only recognised as a child of an open stream, then reads events until a stanza comes.
 */
#include "support/stanza_text.h"

#include <gtest/gtest.h>

#include "xmpp/xml/parser.h"

namespace sdk::test {

xmpp::xml::Stanza ParseStanza(std::string_view xml) {
  xmpp::xml::StreamParser parser;
  auto fed = parser.Feed(
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>");
  if (fed) fed = parser.Feed(xml);
  if (!fed) {
    ADD_FAILURE() << "does not parse: " << fed.error().text() << "\n" << xml;
    return {};
  }
  while (auto event = parser.Next()) {
    if (auto* stanza = std::get_if<xmpp::xml::Stanza>(&*event)) return std::move(*stanza);
  }
  ADD_FAILURE() << "no whole stanza in: " << xml;
  return {};
}

std::string Xml(const xmpp::xml::Stanza& stanza) { return stanza.ToXml("jabber:client"); }

}  // namespace sdk::test
