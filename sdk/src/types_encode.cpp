// Wire form of outbound message records: `message` with no namespace of its
// own (it takes the stream's), header attributes in the order id, to, from,
// xml:lang, type, then the children in field order.
#include <string>

#include "types_elements.h"

namespace sdk {
namespace {

using detail::ChatField;
using detail::NameOf;
using xmpp::xml::Builder;

Builder StartMessage(const xmpp::MessageHeader& h) {
  Builder b("message");
  if (!h.ID.empty()) b.Attr("id", h.ID);
  if (!h.To.Empty()) b.Attr("to", h.To.String());
  if (!h.From.Empty()) b.Attr("from", h.From.String());
  if (!h.Lang.empty()) b.Attr(xmpp::xml::kXmlNamespace, "lang", h.Lang);
  if (!h.Type.empty()) b.Attr("type", detail::WireMessageType(h.Type));
  return b;
}

Builder& StartField(Builder& b, ChatField field) {
  const auto& name = NameOf(field);
  return b.Start(name.local, name.ns);
}

// An element without attributes or content: the requests and chat states.
template <class T>
void WriteMarker(Builder& b, const Shared<T>& element, ChatField field) {
  if (element) StartField(b, field).End();
}

void WriteFallback(Builder& b, const Fallback& fallback) {
  StartField(b, ChatField::Fallback).Attr("for", fallback.For);
  // No namespace of its own: the body lies in the fallback namespace.
  b.Start(detail::kFallbackBodyName)
      .Attr("start", std::to_string(fallback.Body.Start))
      .Attr("end", std::to_string(fallback.Body.End))
      .End();
  b.End();
}

void WriteUnknown(Builder& b, const UnknownElement& element) {
  if (element.XMLName.Local.empty()) return;  // nothing that could be written well-formed
  // A received element names its namespace; none means it had none
  // (xmlns=""), and inheriting the message's would put it in jabber:client.
  if (element.XMLName.Space.empty()) {
    b.StartWithoutNamespace(element.XMLName.Local);
  } else {
    b.Start(element.XMLName.Local, element.XMLName.Space);
  }
  for (const auto& attr : element.Attrs) {
    // Namespace declarations follow from the element's name; copying them
    // could declare a prefix twice.
    if (attr.Space == xmpp::xml::kXmlnsNamespace || (attr.Space.empty() && attr.Local == "xmlns")) continue;
    if (attr.Space.empty()) {
      b.Attr(attr.Local, attr.Value);
    } else {
      b.Attr(attr.Space, attr.Local, attr.Value);
    }
  }
  if (!element.Content.empty()) b.RawXml(element.Content);
  b.End();
}

void WriteBody(Builder& b, const ChatMessageBody& body) {
  if (body.Body) StartField(b, ChatField::Body).Text(*body.Body).End();
  if (body.OriginID) StartField(b, ChatField::OriginID).Attr("id", body.OriginID->ID).End();
  if (body.StanzaID) {
    StartField(b, ChatField::StanzaID).Attr("id", body.StanzaID->ID).Attr("by", body.StanzaID->By.String()).End();
  }
  if (body.Reply) StartField(b, ChatField::Reply).Attr("id", body.Reply->ID).Attr("to", body.Reply->To).End();
  if (body.Fallback) {
    for (const auto& fallback : *body.Fallback) WriteFallback(b, fallback);
  }
  WriteMarker(b, body.Request, ChatField::Request);
  WriteMarker(b, body.Markable, ChatField::Markable);
  WriteMarker(b, body.GoneChatState, ChatField::Gone);
  WriteMarker(b, body.ActiveChatState, ChatField::Active);
  WriteMarker(b, body.InactiveChatState, ChatField::Inactive);
  WriteMarker(b, body.ComposingChatState, ChatField::Composing);
  WriteMarker(b, body.PausedChatState, ChatField::Paused);
  if (body.Unknown) {
    for (const auto& element : *body.Unknown) WriteUnknown(b, element);
  }
}

void WriteAck(Builder& b, const detail::ElementName& name, const std::string& id) {
  b.Start(name.local, name.ns).Attr("id", id).End();
}

}  // namespace

xmpp::xml::Stanza Encode(const XMPPChatMessage& msg) {
  auto b = StartMessage(msg);
  WriteBody(b, msg);
  return std::move(b).Finish();
}

xmpp::xml::Stanza Encode(const DeliveryReceiptResponse& msg) {
  auto b = StartMessage(msg);
  WriteAck(b, detail::kReceivedElement, msg.Received.ID);
  return std::move(b).Finish();
}

xmpp::xml::Stanza Encode(const ReadReceiptResponse& msg) {
  auto b = StartMessage(msg);
  WriteAck(b, detail::kDisplayedElement, msg.Displayed.ID);
  return std::move(b).Finish();
}

}  // namespace sdk
