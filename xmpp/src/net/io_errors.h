#pragma once
// Error values for socket and TLS failures reported by asio.
#include <string>
#include <string_view>
#include <system_error>

#include "xmpp/error.h"

namespace xmpp::net {

// The system's message with its first letter in lower case
// ("Connection refused" -> "connection refused").
// For OpenSSL errors the bare reason ("certificate verify failed").
std::string LowerMessage(const std::error_code& ec);

// A failed read or write on an established stream, with `ec` as its cause.
// The end of the peer's byte stream and a local close are
// DialErrc::Closed; see the definition for the TLS cases.
Error StreamError(std::string_view what, const std::error_code& ec);

}  // namespace xmpp::net
