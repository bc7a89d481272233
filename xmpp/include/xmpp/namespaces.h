#pragma once
// Every XML namespace the protocol layer reads or writes, in one place, so a
// source file that only matches a child element needs no other header for
// its namespace. The headers of the features (muc.h, disco.h, mam.h, ...)
// include this one, so their users see the names as before.
#include <string_view>

namespace xmpp {

namespace xml {
// Reserved by XML itself: the `xml:` prefix and namespace declarations.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
}  // namespace xml

// The stream and its stanzas (RFC 6120).
inline constexpr std::string_view kClientNs = "jabber:client";
inline constexpr std::string_view kStreamsNs = "http://etherx.jabber.org/streams";
inline constexpr std::string_view kStreamErrorsNs = "urn:ietf:params:xml:ns:xmpp-streams";
inline constexpr std::string_view kStanzasNs = "urn:ietf:params:xml:ns:xmpp-stanzas";

// Negotiation (RFC 6120, RFC 3921, XEP-0440).
inline constexpr std::string_view kTlsNs = "urn:ietf:params:xml:ns:xmpp-tls";
inline constexpr std::string_view kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";
inline constexpr std::string_view kBindNs = "urn:ietf:params:xml:ns:xmpp-bind";
inline constexpr std::string_view kSessionNs = "urn:ietf:params:xml:ns:xmpp-session";
inline constexpr std::string_view kSaslChannelBindingNs = "urn:xmpp:sasl-cb:0";

// Ping (XEP-0199).
inline constexpr std::string_view kPingNs = "urn:xmpp:ping";

// Multi-user chat (XEP-0045).
inline constexpr std::string_view kMucNs = "http://jabber.org/protocol/muc";
inline constexpr std::string_view kMucUserNs = "http://jabber.org/protocol/muc#user";

// Service discovery (XEP-0030) and data forms (XEP-0004).
inline constexpr std::string_view kDiscoInfoNs = "http://jabber.org/protocol/disco#info";
inline constexpr std::string_view kDiscoItemsNs = "http://jabber.org/protocol/disco#items";
inline constexpr std::string_view kDataFormsNs = "jabber:x:data";

// Message archives (XEP-0313) and what their results carry: result set
// management (XEP-0059), forwarding (XEP-0297), delays (XEP-0203).
inline constexpr std::string_view kMamNs = "urn:xmpp:mam:2";
inline constexpr std::string_view kRsmNs = "http://jabber.org/protocol/rsm";
inline constexpr std::string_view kForwardNs = "urn:xmpp:forward:0";
inline constexpr std::string_view kDelayNs = "urn:xmpp:delay";

}  // namespace xmpp
