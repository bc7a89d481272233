#pragma once
// Dialing a client connection (RFC 6120 section 3.2 with XEP-0368): SRV
// lookups of _xmpps-client._tcp and _xmpp-client._tcp at once, candidates
// tried in order, direct TLS for the former and plain TCP for the latter.
#include <chrono>
#include <string>
#include <vector>

#include "xmpp/context.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/transport.h"

namespace xmpp {

struct SrvTarget {
  std::string host;
  std::uint16_t port = 0;
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
};

// Outcome of one SRV lookup: targets in the order to try them (RFC 2782
// priority and weight), or an error. NXDOMAIN yields the domain itself on the
// service's default port; a single "." target yields no targets.
Result<std::vector<SrvTarget>> LookupSrv(const std::string& service, const std::string& domain,
                                         std::uint16_t defaultPort);

struct DialCandidate {
  std::string host;
  std::uint16_t port = 0;
  bool directTls = false;
};

// Both lookups at once, then the candidate list: xmpps-client targets first.
Result<std::vector<DialCandidate>> ResolveCandidates(const std::string& domain);

struct DialOptions {
  std::chrono::milliseconds connectTimeout{10000};  // per candidate, TCP connect plus TLS handshake
};

// Resolves and connects; the first candidate that connects wins, otherwise
// the last error. TLS: SNI and certificate name = the domain of `user`,
// TLS 1.2 or later, ALPN "xmpp-client" on direct TLS.
Result<Connection> Dial(const Context& ctx, const Jid& user, const DialOptions& options = {});
// Connects to one candidate (used by Dial and by tests).
Result<Connection> DialCandidateAddress(const Context& ctx, const DialCandidate& candidate,
                                        const std::string& tlsServerName, const DialOptions& options = {});

}  // namespace xmpp
