/*
 * Parses the client's written bytes back into stanzas for the tests, with a fresh parser for each
 * call, so nothing carries over from one chunk to the next.
 */
#include "support/written.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "xmpp/xml/parser.h"

namespace xmpp::testing {

Jid J(std::string_view text) {
  auto j = Jid::Parse(text);
  // EXPECT, because ASSERT returns void and would not compile in a function with a result; the
  // caller goes on with an empty Jid.
  EXPECT_TRUE(j) << text;
  return j.value_or(Jid());
}

std::optional<xml::Stanza> TryParseWritten(std::string_view chunk) {
  xml::StreamParser parser;
  // The client's stanzas stand inside its stream; its header is not in the chunk.
  if (!parser.Feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>") ||
      !parser.Feed(chunk)) {
    return std::nullopt;
  }
  // Other events are skipped, and whatever follows the first stanza is ignored.
  for (auto event = parser.Next(); event; event = parser.Next()) {
    if (auto* stanza = std::get_if<xml::Stanza>(&*event)) return std::move(*stanza);
  }
  return std::nullopt;
}

xml::Stanza ParseWritten(std::string_view chunk) {
  auto stanza = TryParseWritten(chunk);
  if (!stanza) {
    ADD_FAILURE() << "no stanza in " << chunk;
    return {};
  }
  return std::move(*stanza);
}

bool IsHexId(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace xmpp::testing
