// Stanza headers and stanza errors read from received elements.
#include "xmpp/stanza.h"

namespace xmpp {
namespace {

std::string AttrOrEmpty(xml::ElementView e, std::string_view name) {
  return std::string(e.Attr(name).value_or(std::string_view{}));
}

// An absent or empty address attribute gives the empty address.
Result<Jid> AddressAttr(xml::ElementView e, std::string_view name) {
  const std::string_view text = e.Attr(name).value_or(std::string_view{});
  if (text.empty()) return Jid();
  auto jid = Jid::Parse(text);
  if (!jid) return Fail(Error::Wrap("invalid '" + std::string(name) + "' attribute: ", std::move(jid.error())));
  return jid;
}

// The attributes shared by the three stanza kinds.
template <class Header>
Result<Header> ParseCommon(xml::ElementView e) {
  Header h;
  auto to = AddressAttr(e, "to");
  if (!to) return Fail(std::move(to.error()));
  auto from = AddressAttr(e, "from");
  if (!from) return Fail(std::move(from.error()));
  h.To = std::move(*to);
  h.From = std::move(*from);
  h.ID = AttrOrEmpty(e, "id");
  h.Type = AttrOrEmpty(e, "type");
  h.Lang = std::string(e.Attr(xml::kXmlNamespace, "lang").value_or(std::string_view{}));
  return h;
}

}  // namespace

Result<MessageHeader> ParseMessageHeader(xml::ElementView message) {
  auto h = ParseCommon<MessageHeader>(message);
  if (h) h->XMLName = QName{std::string(message.Namespace()), std::string(message.Name())};
  return h;
}

Result<PresenceHeader> ParsePresenceHeader(xml::ElementView presence) {
  return ParseCommon<PresenceHeader>(presence);
}

Result<IqHeader> ParseIqHeader(xml::ElementView iq) { return ParseCommon<IqHeader>(iq); }

std::optional<StanzaError> ReadStanzaError(xml::ElementView stanza) {
  const auto error = stanza.Child("error");
  if (!error) return std::nullopt;
  StanzaError out;
  out.type = AttrOrEmpty(*error, "type");
  for (const xml::ElementView& child : error->Children()) {
    if (child.Namespace() != kStanzasNs) continue;
    if (child.Name() == "text") {
      if (out.text.empty()) out.text = child.Text();
    } else if (out.condition.empty()) {
      out.condition = std::string(child.Name());
    }
  }
  return out;
}

std::string StanzaError::Describe() const {
  std::string out = condition.empty() ? "undefined-condition" : condition;
  if (!type.empty()) out += " (" + type + ")";
  if (!text.empty()) out += ": " + text;
  return out;
}

}  // namespace xmpp
