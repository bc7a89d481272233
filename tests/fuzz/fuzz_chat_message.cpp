// Fuzzes the chat message wire form: a message that decodes is encoded and
// decoded again to the same record, and ParseReply takes any record.
// Entry point checked at exit (support/entry_points.h): a message decoded,
// encoded and decoded again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdk/types.h"
#include "support/describe.h"
#include "support/entry_points.h"
#include "support/stanzas.h"
#include "xmpp/stanza.h"

namespace {

fuzz::EntryPoints reached{"message decoded and encoded again"};

[[noreturn]] void Fail(const char* what, const std::string& xml, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- xml\n%s\n--- first\n%s\n--- second\n%s\n", what, xml.c_str(), a.c_str(), b.c_str());
  std::abort();
}

// An empty or unknown type is written "normal", as RFC 6121 reads it.
std::string WireType(const std::string& type) {
  for (const char* known : {"chat", "error", "groupchat", "headline", "normal"}) {
    if (type == known) return type;
  }
  return "normal";
}

std::string Header(const xmpp::MessageHeader& h) {
  return "id=" + h.ID + " to=" + h.To.String() + " from=" + h.From.String() + " lang=" + h.Lang +
         " type=" + WireType(h.Type);
}

// The record a received message becomes, as the receivers make it.
std::optional<sdk::XMPPChatMessage> Decode(xmpp::xml::ElementView message) {
  auto header = xmpp::ParseMessageHeader(message);
  if (!header) return std::nullopt;
  auto body = sdk::DecodeChatMessageBody(message, *header);
  if (!body) return std::nullopt;
  sdk::XMPPChatMessage record;
  static_cast<xmpp::MessageHeader&>(record) = std::move(*header);
  static_cast<sdk::ChatMessageBody&>(record) = std::move(*body);
  return record;
}

void Check(const xmpp::xml::Stanza& stanza) {
  const auto root = stanza.Root();
  if (root.Name() != "message") return;
  auto record = Decode(root);
  if (!record) return;
  // An address whose text form does not parse again is the address
  // target's concern (see fuzz_address.cpp), not the wire form's.
  for (const xmpp::Jid* jid : {&record->To, &record->From}) {
    if (!jid->Empty() && !xmpp::Jid::Parse(jid->String())) return;
  }
  const std::string xml = sdk::Encode(*record).ToXml();
  const std::string before = Header(*record) + " | " + sdk::test::Describe(*record);
  bool seen = false;
  fuzz::ForEachStanza(xml, [&](const xmpp::xml::Stanza& written) {
    seen = true;
    auto again = Decode(written.Root());
    if (!again) Fail("encoded message does not decode", xml, before, "");
    const std::string after = Header(*again) + " | " + sdk::test::Describe(*again);
    if (after != before) Fail("encoded message decodes to another record", xml, before, after);
  });
  if (!seen) Fail("encoded message does not parse", xml, before, "");
  reached.Hit(0);
  record->ParseReply();
  (void)sdk::test::Describe(*record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ForEachStanza(std::string_view(reinterpret_cast<const char*>(data), size), Check);
  return 0;
}
