#pragma once
// Every XML namespace of the extensions the chat library reads or writes, in
// one place; the protocol layer's own are in xmpp/namespaces.h. types.h and
// upload.h include this header, so their users see the names as before.
#include <string_view>

namespace sdk {

inline constexpr std::string_view kSidNs = "urn:xmpp:sid:0";                  // XEP-0359
inline constexpr std::string_view kReplyNs = "urn:xmpp:reply:0";              // XEP-0461
inline constexpr std::string_view kFallbackNs = "urn:xmpp:fallback:0";        // XEP-0428
inline constexpr std::string_view kReceiptsNs = "urn:xmpp:receipts";          // XEP-0184
inline constexpr std::string_view kMarkersNs = "urn:xmpp:chat-markers:0";     // XEP-0333
inline constexpr std::string_view kChatStatesNs = "http://jabber.org/protocol/chatstates";  // XEP-0085
inline constexpr std::string_view kHttpUploadNs = "urn:xmpp:http:upload:0";   // XEP-0363

}  // namespace sdk
