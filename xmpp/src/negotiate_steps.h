#pragma once
// The non-SASL steps of negotiation: STARTTLS, resource binding and legacy
// session establishment. Owner thread only.
#include <asio/awaitable.hpp>
#include <string>

#include "negotiate_stream.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/stanza_ids.h"
#include "xmpp/transport.h"

namespace xmpp::detail {

// Asks for TLS and upgrades the transport (RFC 6120 section 5).
asio::awaitable<Result<void>> StartTls(NegotiationStream& stream, Transport& transport, const TlsSettings& settings);

// Binds `resource` (none: the server picks one) and returns the full
// address the server bound (RFC 6120 section 7). The request's id comes
// from `ids`.
asio::awaitable<Result<Jid>> BindResource(NegotiationStream& stream, const std::string& resource,
                                          const StanzaIdSource& ids);

// The bound address must be of the account that logged in (RFC 6120
// section 7.7: the server binds a resource of the authenticated account);
// another bare address is an Errc::Bind error.
Result<void> CheckBoundAccount(const Jid& account, const Jid& bound);

// Legacy session establishment (RFC 3921 section 3), for servers that still
// require it. The request's id comes from `ids`.
asio::awaitable<Result<void>> EstablishSession(NegotiationStream& stream, const Jid& domain,
                                               const StanzaIdSource& ids);

}  // namespace xmpp::detail
