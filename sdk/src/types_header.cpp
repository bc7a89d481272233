// The operations of the message header: start element, wrapping a payload,
// and the error reply.
#include "types_elements.h"

namespace sdk {
namespace {

// The `message` start element in the header's namespace with the attributes
// type, to, from, id and xml:lang. The start element always carries a type;
// an empty or unknown one is written "normal", which is what an absent type
// means on the wire.
xmpp::xml::Builder StartMessage(const xmpp::MessageHeader& h) {
  xmpp::xml::Builder b("message", h.XMLName.Space);
  b.Attr("type", detail::WireMessageType(h.Type));
  if (!h.To.Empty()) b.Attr("to", h.To.String());
  if (!h.From.Empty()) b.Attr("from", h.From.String());
  if (!h.ID.empty()) b.Attr("id", h.ID);
  if (!h.Lang.empty()) b.Attr(xmpp::xml::kXmlNamespace, "lang", h.Lang);
  return b;
}

}  // namespace

void detail::AppendStanzaError(xmpp::xml::Builder& b, const xmpp::StanzaError& error) {
  b.Start("error").Attr("type", error.type);
  b.Start(error.condition.empty() ? "undefined-condition" : error.condition, xmpp::kStanzasNs).End();
  if (!error.text.empty()) b.Start("text", xmpp::kStanzasNs).Text(error.text).End();
  b.End();
}

xmpp::xml::Stanza MessageHeaderOps::StartElement() const { return std::move(StartMessage(*this)).Finish(); }

xmpp::xml::Stanza MessageHeaderOps::Wrap(const xmpp::xml::Stanza* payload) const {
  auto b = StartMessage(*this);
  if (payload != nullptr && !payload->Empty()) b.Append(payload->Root());
  return std::move(b).Finish();
}

xmpp::xml::Stanza MessageHeaderOps::Error(const xmpp::StanzaError& error) const {
  xmpp::MessageHeader reply = *this;
  std::swap(reply.To, reply.From);
  reply.Type = "error";
  auto b = StartMessage(reply);
  detail::AppendStanzaError(b, error);
  return std::move(b).Finish();
}

}  // namespace sdk
