// Stanza headers and stanza errors read from received elements.
#include "xmpp/stanza.h"

namespace xmpp {
namespace {

std::string AttrOrEmpty(xml::ElementView e, std::string_view name) {
  return std::string(e.Attr(name).value_or(std::string_view{}));
}

// An absent or empty address attribute gives the empty address.
std::optional<Error> AddressAttr(xml::ElementView e, std::string_view name, Jid& out) {
  const std::string_view text = e.Attr(name).value_or(std::string_view{});
  if (text.empty()) return std::nullopt;
  auto jid = Jid::Parse(text);
  if (!jid) return Error::Wrap("invalid '" + std::string(name) + "' attribute: ", std::move(jid.error()));
  out = std::move(*jid);
  return std::nullopt;
}

// The attributes shared by the three stanza kinds, read into the header in
// place: every stanza passes here.
template <class Header>
std::optional<Error> ParseCommon(xml::ElementView e, Header& h) {
  if (auto err = AddressAttr(e, "to", h.To)) return err;
  if (auto err = AddressAttr(e, "from", h.From)) return err;
  // Constructed, not assigned, so each string is held at its exact size.
  h.ID = std::string(e.Attr("id").value_or(std::string_view{}));
  h.Type = std::string(e.Attr("type").value_or(std::string_view{}));
  h.Lang = std::string(e.Attr(xml::kXmlNamespace, "lang").value_or(std::string_view{}));
  return std::nullopt;
}

template <class Header>
Result<Header> ParseHeader(xml::ElementView e) {
  Result<Header> h(std::in_place);
  if (auto err = ParseCommon(e, *h)) return Fail(std::move(*err));
  return h;
}

}  // namespace

Result<MessageHeader> ParseMessageHeader(xml::ElementView message) {
  auto h = ParseHeader<MessageHeader>(message);
  if (h) {
    h->XMLName.Space = std::string(message.Namespace());
    h->XMLName.Local = std::string(message.Name());
  }
  return h;
}

Result<PresenceHeader> ParsePresenceHeader(xml::ElementView presence) {
  return ParseHeader<PresenceHeader>(presence);
}

Result<IqHeader> ParseIqHeader(xml::ElementView iq) { return ParseHeader<IqHeader>(iq); }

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
