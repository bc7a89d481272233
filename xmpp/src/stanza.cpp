// Stanza headers and stanza errors read from received elements.
#include "xmpp/stanza.h"

namespace xmpp {
namespace {

std::string AttrOrEmpty(xml::ElementView e, std::string_view name) {
  return std::string(e.Attr(name).value_or(std::string_view{}));
}

// The header's attributes of a start tag, empty where absent. Every stanza
// passes here, so its attributes are walked once, not once per name.
struct HeaderAttrs {
  std::string_view to, from, id, type, lang;
};

HeaderAttrs ReadHeaderAttrs(xml::ElementView e) {
  HeaderAttrs out;
  // As Attr() would, the first attribute of a name counts.
  bool seenTo = false, seenFrom = false, seenId = false, seenType = false, seenLang = false;
  auto take = [](bool& seen, std::string_view& slot, std::string_view value) {
    if (seen) return;
    seen = true;
    slot = value;
  };
  const std::size_t count = e.AttrCount();
  for (std::size_t i = 0; i < count; ++i) {
    const xml::AttrView a = e.AttrAt(i);
    if (a.ns.empty()) {
      if (a.name == "to") {
        take(seenTo, out.to, a.value);
      } else if (a.name == "from") {
        take(seenFrom, out.from, a.value);
      } else if (a.name == "id") {
        take(seenId, out.id, a.value);
      } else if (a.name == "type") {
        take(seenType, out.type, a.value);
      }
    } else if (a.name == "lang" && a.ns == xml::kXmlNamespace) {
      take(seenLang, out.lang, a.value);
    }
  }
  return out;
}

// An absent or empty address attribute gives the empty address.
std::optional<Error> AddressAttr(std::string_view name, std::string_view text, Jid& out) {
  if (text.empty()) return std::nullopt;
  auto jid = Jid::Parse(text);
  if (!jid) return Error::Wrap("invalid '" + std::string(name) + "' attribute: ", std::move(jid.error()));
  out = std::move(*jid);
  return std::nullopt;
}

// The attributes shared by the three stanza kinds, read into the header in
// place.
template <class Header>
std::optional<Error> ParseCommon(xml::ElementView e, Header& h) {
  const HeaderAttrs attrs = ReadHeaderAttrs(e);
  if (auto err = AddressAttr("to", attrs.to, h.To)) return err;
  if (auto err = AddressAttr("from", attrs.from, h.From)) return err;
  // Constructed, not assigned, so each string is held at its exact size.
  h.ID = std::string(attrs.id);
  h.Type = std::string(attrs.type);
  h.Lang = std::string(attrs.lang);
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

Result<MessageHeader> ParseMessageHeader(xml::ElementView message, HeaderMemo& memo) {
  Result<MessageHeader> h(std::in_place);
  const HeaderAttrs attrs = ReadHeaderAttrs(message);
  if (!attrs.to.empty() && attrs.to == memo.toText) {
    h->To = memo.to;
  } else {
    if (auto err = AddressAttr("to", attrs.to, h->To)) return Fail(std::move(*err));
    memo.toText = std::string(attrs.to);
    memo.to = h->To;
  }
  if (!attrs.from.empty()) {
    auto from = Jid::Parse(attrs.from, memo.fromBareText, memo.fromBare);
    if (!from) return Fail(Error::Wrap("invalid 'from' attribute: ", std::move(from.error())));
    h->From = std::move(*from);
    const std::string_view bareText = attrs.from.substr(0, attrs.from.find('/'));
    if (bareText != memo.fromBareText) {
      memo.fromBareText = std::string(bareText);
      memo.fromBare = h->From.Bare();
    }
  }
  // Constructed, not assigned, so each string is held at its exact size.
  h->ID = std::string(attrs.id);
  h->Type = std::string(attrs.type);
  h->Lang = std::string(attrs.lang);
  // Nearly every message is the header's default name already.
  if (message.Namespace() != h->XMLName.Space) h->XMLName.Space = std::string(message.Namespace());
  if (message.Name() != h->XMLName.Local) h->XMLName.Local = std::string(message.Name());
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
