#pragma once
// Stream-level texts and elements shared by negotiation and serving: the
// stream header, stream errors in both directions, and the mapping from a
// parse failure to the stream error that reports it.
#include <optional>
#include <string>
#include <string_view>

#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/namespaces.h"
#include "xmpp/xml/element.h"

namespace xmpp::detail {

inline constexpr std::string_view kStreamClose = "</stream:stream>";

// The opening tag of a client stream: from the bare account to its domain.
std::string StreamHeader(const Jid& from, std::string_view lang);

// A stream error followed by the closing tag, ready to write.
std::string StreamErrorAndClose(std::string_view condition);

// The stream error for an error of the inbound parser: not-well-formed,
// restricted-xml or policy-violation; nothing for other errors.
std::optional<std::string_view> StreamConditionForParseError(const Error& e);

// True for <stream:error/>.
bool IsStreamError(xml::ElementView element);
// A received <stream:error/> as an error value: Errc::Stream with the
// condition, and the server's text when it gave one.
Error StreamErrorFromElement(xml::ElementView element);

}  // namespace xmpp::detail
