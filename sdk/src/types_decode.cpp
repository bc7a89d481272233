// Decoding of received `message` elements into the message records. Children
// are matched by local name; a matched child of a namespaced record must
// carry exactly that namespace, or the whole message fails to decode.
#include <iterator>
#include <string>
#include <vector>

#include "decimal.h"
#include "edits_decode.h"
#include "types_elements.h"

namespace sdk {
namespace {

using detail::ChatField;
using detail::ElementName;
using xmpp::Errc;
using xmpp::xml::ElementView;

// Peer-supplied text quoted in an error is cut to this many bytes.
constexpr std::size_t kQuoteLimit = 64;

// The limit counts bytes: 64 bytes are quoted whole, 65 become the first 64 and "...". The cut may
// fall inside a UTF-8 character.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  out.append(text.substr(0, kQuoteLimit));
  if (text.size() > kQuoteLimit) out.append("...");
  out.push_back('"');
  return out;
}

xmpp::Error DecodeError(std::string text) { return xmpp::Error(Errc::Decode, std::move(text)); }

// An expected name with an empty namespace accepts the element from any namespace.
std::optional<xmpp::Error> CheckNamespace(ElementView element, const ElementName& expected) {
  if (expected.ns.empty() || element.Namespace() == expected.ns) return std::nullopt;
  return DecodeError("expected element \"" + std::string(expected.local) + "\" in namespace \"" +
                     std::string(expected.ns) + "\", found namespace " + Quote(element.Namespace()));
}

QName NameOf(ElementView element) { return QName{std::string(element.Namespace()), std::string(element.Name())}; }

// An absent attribute and an empty one look the same to the caller. ParseReply relies on this: a
// reply with no id or no "to" is treated as no reply.
std::string AttrOrEmpty(ElementView element, std::string_view name) {
  return std::string(element.Attr(name).value_or(std::string_view{}));
}

constexpr bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A decimal integer with optional sign and white space around it; an absent
// attribute is 0.
xmpp::Result<std::int64_t> IntAttr(ElementView element, std::string_view name) {
  auto raw = element.Attr(name);
  if (!raw) return 0;
  std::string_view v = *raw;
  while (!v.empty() && IsXmlSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsXmlSpace(v.back())) v.remove_suffix(1);
  // Only the view is trimmed: " 12 " is parsed as "12", while the error quotes the value as it was
  // received.
  auto parsed = detail::ParseDecimalInt64(v);
  if (parsed) return *parsed;
  return xmpp::Fail(DecodeError("fallback body attribute \"" + std::string(name) +
                                "\" is not an integer: " + Quote(*raw)));
}

xmpp::Result<sdk::Fallback> DecodeFallback(ElementView element) {
  sdk::Fallback out{NameOf(element), AttrOrEmpty(element, "for"), {}};
  for (ElementView child : element.ChildElements()) {
    if (child.Name() != detail::kFallbackBodyName) continue;
    // Only the last body counts, so each one replaces the range before it.
    auto start = IntAttr(child, "start");
    if (!start) return xmpp::Fail(start.error());
    auto end = IntAttr(child, "end");
    if (!end) return xmpp::Fail(end.error());
    out.Body = FallbackBody{*start, *end};
  }
  return out;
}

// True when `text` is the text form of the bare address of `jid`.
bool IsBareText(std::string_view text, const xmpp::Jid& jid) {
  const std::string& local = jid.Local();
  const std::string& domain = jid.Domain();
  if (local.empty()) return text == domain;
  // The length test comes first and keeps the index in range. With local "room" and domain
  // "host.example" the text must have 4 + 1 + 12 = 17 bytes, with the '@' at index 4.
  return text.size() == local.size() + 1 + domain.size() && text.starts_with(local) && text[local.size()] == '@' &&
         text.ends_with(domain);
}

// Records of the children are made where they are kept (in their shared
// block, in their list) and filled there, each part once, so that none is
// moved again after it is read. Each part is constructed and then moved in,
// so its strings keep their exact size.

std::optional<xmpp::Error> DecodeStanzaId(ElementView element, const xmpp::Jid* sender, Shared<sdk::StanzaID>& field) {
  auto out = std::make_shared<sdk::StanzaID>();
  out->XMLName = NameOf(element);
  out->ID = AttrOrEmpty(element, "id");
  std::string_view by = element.Attr("by").value_or(std::string_view{});
  // A room names itself: its address is the sender's, prepared already, and
  // preparing a prepared address changes nothing.
  if (sender != nullptr && !by.empty() && !sender->Domain().empty() && IsBareText(by, *sender)) {
    out->By = sender->Bare();
  } else if (!by.empty()) {
    auto jid = xmpp::Jid::Parse(by);
    if (!jid) {
      return xmpp::Error::Wrap("stanza-id attribute \"by\" is not a valid address: ", jid.error(), Errc::Decode);
    }
    out->By = std::move(*jid);
  }
  field = std::move(out);
  return std::nullopt;
}

// Each part is constructed where it is kept, not assigned there.
void DecodeUnknown(ElementView element, std::vector<UnknownElement>& list) {
  std::vector<UnknownAttr> attrs;
  if (const std::size_t count = element.AttrCount(); count > 0) {
    attrs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const xmpp::xml::AttrView attr = element.AttrAt(i);
      attrs.emplace_back(std::string(attr.ns), std::string(attr.name), std::string(attr.value));
    }
  }
  list.emplace_back(NameOf(element), element.InnerXml(), std::move(attrs));
}

// A marker record holds its element's name only, which the namespace check
// has made the table's: every message shares one immutable record of each.
template <class T, ChatField F>
Shared<T> Marker() {
  static const Shared<T> shared =
      MakeShared<T>(T{QName{std::string(detail::NameOf(F).ns), std::string(detail::NameOf(F).local)}});
  return shared;
}

// Fills the field that `child` belongs to; the last child of a single field
// replaces the ones before it.
std::optional<xmpp::Error> DecodeField(ChatMessageBody& out, ChatField field, ElementView child,
                                       std::vector<sdk::Fallback>& fallbacks, const xmpp::Jid* sender) {
  switch (field) {
    case ChatField::Body:
      out.Body = MakeShared<std::string>(child.Text());
      break;
    case ChatField::OriginID:
      out.OriginID = MakeShared<sdk::OriginID>(sdk::OriginID{NameOf(child), AttrOrEmpty(child, "id")});
      break;
    case ChatField::StanzaID:
      if (auto err = DecodeStanzaId(child, sender, out.StanzaID)) return err;
      break;
    case ChatField::Reply:
      out.Reply =
          MakeShared<sdk::Reply>(sdk::Reply{NameOf(child), AttrOrEmpty(child, "id"), AttrOrEmpty(child, "to")});
      break;
    case ChatField::Fallback: {
      auto fallback = DecodeFallback(child);
      if (!fallback) return fallback.error();
      fallbacks.push_back(std::move(*fallback));
      break;
    }
    case ChatField::Request:
      out.Request = Marker<DeliveryReceiptRequest, ChatField::Request>();
      break;
    case ChatField::Markable:
      out.Markable = Marker<ReadReceiptRequest, ChatField::Markable>();
      break;
    case ChatField::Gone:
      out.GoneChatState = Marker<GoneChatstate, ChatField::Gone>();
      break;
    case ChatField::Active:
      out.ActiveChatState = Marker<ActiveChatstate, ChatField::Active>();
      break;
    case ChatField::Inactive:
      out.InactiveChatState = Marker<InactiveChatstate, ChatField::Inactive>();
      break;
    case ChatField::Composing:
      out.ComposingChatState = Marker<ComposingChatstate, ChatField::Composing>();
      break;
    case ChatField::Paused:
      out.PausedChatState = Marker<PausedChatstate, ChatField::Paused>();
      break;
  }
  return std::nullopt;
}

// The id of the last child named like `name`, which must be in its namespace.
xmpp::Result<std::optional<std::pair<QName, std::string>>> DecodeAck(ElementView message, const ElementName& name) {
  std::optional<std::pair<QName, std::string>> found;
  for (ElementView child : message.ChildElements()) {
    if (child.Name() != name.local) continue;
    if (auto err = CheckNamespace(child, name)) return xmpp::Fail(std::move(*err));
    found.emplace(NameOf(child), AttrOrEmpty(child, "id"));
  }
  return found;
}

// Whether an unknown child goes into the record's list.
bool Kept(ElementView child, RoomUnknown kept) {
  return kept == RoomUnknown::All || (child.Name() == "delay" && child.Namespace() == xmpp::kDelayNs);
}

}  // namespace

std::optional<xmpp::Error> detail::DecodeChatMessageBodyInto(ElementView message, const xmpp::Jid* sender,
                                                             ChatMessageBody& out, RoomUnknown kept) {
  const auto children = message.ChildElements();
  // Each child's field is looked up once; a message has few children, so
  // the lookups fit on the stack.
  constexpr std::size_t kInline = 32;
  constexpr std::uint8_t kUnknown = 0xff;
  std::uint8_t inlineFields[kInline];
  std::vector<std::uint8_t> heapFields;
  std::uint8_t* fields = inlineFields;
  if (const auto count = static_cast<std::size_t>(std::distance(children.begin(), children.end())); count > kInline) {
    heapFields.resize(count);
    fields = heapFields.data();
  }
  // The lists are sized exactly: a received record is kept for long.
  std::size_t fallbackCount = 0, unknownCount = 0;
  std::size_t i = 0;
  for (const ElementView child : children) {
    const auto field = detail::FindChatField(child.Name());
    fields[i++] = field ? static_cast<std::uint8_t>(*field) : kUnknown;
    if (!field && Kept(child, kept)) ++unknownCount;
    if (field == ChatField::Fallback) ++fallbackCount;
  }
  std::vector<sdk::Fallback> fallbacks;
  std::vector<UnknownElement> unknown;
  std::shared_ptr<MessageEdits> edits;
  fallbacks.reserve(fallbackCount);
  unknown.reserve(unknownCount);
  i = 0;
  for (const ElementView child : children) {
    const std::size_t at = i++;
    if (fields[at] == kUnknown) {
      if (Kept(child, kept)) DecodeUnknown(child, unknown);
      detail::DecodeEditChild(child, edits);
      continue;
    }
    const auto field = static_cast<ChatField>(fields[at]);
    if (auto err = CheckNamespace(child, detail::NameOf(field))) return err;
    if (auto err = DecodeField(out, field, child, fallbacks, sender)) return err;
  }
  if (!fallbacks.empty()) out.Fallback = MakeShared<std::vector<sdk::Fallback>>(std::move(fallbacks));
  if (!unknown.empty()) out.Unknown = MakeShared<std::vector<UnknownElement>>(std::move(unknown));
  if (edits) out.Edits = std::move(edits);
  return std::nullopt;
}

namespace {

xmpp::Result<ChatMessageBody> Decode(ElementView message, const xmpp::Jid* sender) {
  // The record is built inside the result and filled in place, so it need not be moved there
  // afterwards.
  xmpp::Result<ChatMessageBody> out(std::in_place);
  if (auto err = detail::DecodeChatMessageBodyInto(message, sender, *out)) return xmpp::Fail(std::move(*err));
  return out;
}

}  // namespace

// With no sender known, every non-empty "by" of a stanza id goes through the address parser.
xmpp::Result<ChatMessageBody> DecodeChatMessageBody(ElementView message) { return Decode(message, nullptr); }

// The sender's address lets a stanza id given by the room itself skip that parser. It is only read
// during the call.
xmpp::Result<ChatMessageBody> DecodeChatMessageBody(ElementView message, const xmpp::MessageHeader& header) {
  return Decode(message, &header.From);
}

bool IsBodylessEdit(ElementView message) {
  std::shared_ptr<MessageEdits> edits;
  for (ElementView child : message.ChildElements()) {
    if (child.Name() == "body") return false;
    detail::DecodeEditChild(child, edits);
  }
  return edits && (edits->Retract != RetractBy::None || !edits->ReactionsTo.empty());
}

// A message without the element still succeeds and leaves Received at its default; only a wrong
// namespace is an error. When several are present, the last one's id is returned.
xmpp::Result<DeliveryReceiptBody> DecodeDeliveryReceiptBody(ElementView message) {
  auto found = DecodeAck(message, detail::kReceivedElement);
  if (!found) return xmpp::Fail(found.error());
  DeliveryReceiptBody out;
  if (*found) out.Received = DeliveryReceipt{std::move((*found)->first), std::move((*found)->second)};
  return out;
}

// Follows the same rules as the delivery receipt: a missing element gives a default Displayed, and
// the last of several wins.
xmpp::Result<ReadReceiptBody> DecodeReadReceiptBody(ElementView message) {
  auto found = DecodeAck(message, detail::kDisplayedElement);
  if (!found) return xmpp::Fail(found.error());
  ReadReceiptBody out;
  if (*found) out.Displayed = ReadReceipt{std::move((*found)->first), std::move((*found)->second)};
  return out;
}

}  // namespace sdk
