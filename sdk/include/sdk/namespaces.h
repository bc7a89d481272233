#pragma once
// Every XML namespace of the extensions the chat library reads or writes, in
// one place; the protocol layer's own are in xmpp/namespaces.h. types.h and
// upload.h include this header, so their users see the names as before.
#include <string_view>

namespace sdk {

// Unique and stable stanza ids (XEP-0359).
inline constexpr std::string_view kSidNs = "urn:xmpp:sid:0";
// Replies (XEP-0461) and their fallback text (XEP-0428).
inline constexpr std::string_view kReplyNs = "urn:xmpp:reply:0";
inline constexpr std::string_view kFallbackNs = "urn:xmpp:fallback:0";
// Delivery receipts (XEP-0184), chat markers (XEP-0333), chat states (XEP-0085).
inline constexpr std::string_view kReceiptsNs = "urn:xmpp:receipts";
inline constexpr std::string_view kMarkersNs = "urn:xmpp:chat-markers:0";
inline constexpr std::string_view kChatStatesNs = "http://jabber.org/protocol/chatstates";
// Occupant ids (XEP-0421), corrections (XEP-0308), retractions (XEP-0424)
// and moderation (XEP-0425) in both versions in use, the older ones through
// fastening (XEP-0422), and reactions (XEP-0444).
inline constexpr std::string_view kOccupantIdNs = "urn:xmpp:occupant-id:0";
inline constexpr std::string_view kCorrectNs = "urn:xmpp:message-correct:0";
inline constexpr std::string_view kFastenNs = "urn:xmpp:fasten:0";
inline constexpr std::string_view kRetract0Ns = "urn:xmpp:message-retract:0";
inline constexpr std::string_view kRetract1Ns = "urn:xmpp:message-retract:1";
inline constexpr std::string_view kModerate0Ns = "urn:xmpp:message-moderate:0";
inline constexpr std::string_view kModerate1Ns = "urn:xmpp:message-moderate:1";
inline constexpr std::string_view kReactionsNs = "urn:xmpp:reactions:0";
// HTTP file upload (XEP-0363).
inline constexpr std::string_view kHttpUploadNs = "urn:xmpp:http:upload:0";

}  // namespace sdk
