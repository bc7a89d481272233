#pragma once
// Dialing a client connection (RFC 6120 section 3.2 with XEP-0368): SRV
// lookups of _xmpps-client._tcp and _xmpp-client._tcp at once, candidates
// tried in order, direct TLS for the former and plain TCP for the latter.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xmpp/context.h"
#include "xmpp/deadlines.h"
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
// priority and weight), or an error. A name without SRV records (NXDOMAIN,
// or one that exists with other records only) yields the domain itself on
// the service's default port; a single "." target yields no targets; any
// other failure is an Errc::Dns error.
// An IP address as domain is not looked up: it is the one target.
// `service` is "xmpps-client" or "xmpp-client".
Result<std::vector<SrvTarget>> LookupSrv(const std::string& service, const std::string& domain,
                                         std::uint16_t defaultPort);

// RFC 2782 order: ascending priority; within one priority a weighted random
// draw, zero weights first in the draw. `pick(total)` returns a number in
// [0, total]; LookupSrv draws at random, tests inject a fixed sequence.
std::vector<SrvTarget> OrderSrvTargets(std::vector<SrvTarget> targets,
                                       const std::function<std::uint32_t(std::uint32_t total)>& pick);

struct DialCandidate {
  std::string host;
  std::uint16_t port = 0;
  bool directTls = false;
};

// Both lookups at once, then the candidate list: xmpps-client targets first.
Result<std::vector<DialCandidate>> ResolveCandidates(const std::string& domain);
// The candidate list from the two lookup outcomes: all direct-TLS targets,
// then all plain ones; the xmpps-client error when both failed; Errc::Connect
// "no XMPP service found at DOMAIN" when there is none at all.
Result<std::vector<DialCandidate>> MergeCandidates(const std::string& domain,
                                                   const Result<std::vector<SrvTarget>>& xmpps,
                                                   const Result<std::vector<SrvTarget>>& xmpp);

struct DialOptions {
  std::chrono::milliseconds connectTimeout = Deadlines{}.dial;  // per candidate, TCP connect plus TLS handshake
};

// One error for the failures of several candidates, in the order they were
// tried: the text of the most telling one (a certificate that did not
// verify says more than a refused or reset connection; an answer of the
// server itself, such as a refused login, says the most; among equals the
// later one), then the others' in brackets; its code and cause are that
// failure's. One failure is returned as it is.
Error MostTellingFailure(const std::vector<Error>& failures);

// Resolves and connects; the first candidate that connects wins, and the
// failures of the ones before it come with the Connection. When all fail,
// the error is MostTellingFailure of their failures. TLS: SNI and certificate name = the domain of `user`,
// TLS 1.2 or later, ALPN "xmpp-client" on direct TLS. Blocks the calling
// thread, which then owns the Connection; gives up with ctx's error when ctx
// ends (also during the DNS lookups).
Result<Connection> Dial(const Context& ctx, const Jid& user, const DialOptions& options = {});
// Connects to one candidate (used by Dial and by tests): resolves its host
// (A/AAAA), connects within options.connectTimeout, and for a direct-TLS
// candidate completes the handshake within the same time. Errors read
// "dial tcp HOST:PORT: <reason>".
Result<Connection> DialCandidateAddress(const Context& ctx, const DialCandidate& candidate,
                                        const std::string& tlsServerName, const DialOptions& options = {});

}  // namespace xmpp
