/*
 * Builds the ordered list of addresses to dial for a domain from two SRV lookups.
 * ResolveCandidates runs the lookups in parallel and MergeCandidates joins them, direct TLS
 * targets first.
 */
#include <future>

#include "xmpp/dial.h"

namespace xmpp {

namespace {

constexpr std::uint16_t kDirectTlsPort = 5223;
constexpr std::uint16_t kPlainPort = 5222;

void Append(std::vector<DialCandidate>& out, const Result<std::vector<SrvTarget>>& lookup, bool directTls) {
  // A failed lookup adds nothing, so the other one's targets can still be used.
  if (!lookup) return;
  for (const auto& t : *lookup) out.push_back(DialCandidate{t.host, t.port, directTls});
}

}  // namespace

Result<std::vector<DialCandidate>> MergeCandidates(const std::string& domain,
                                                   const Result<std::vector<SrvTarget>>& xmpps,
                                                   const Result<std::vector<SrvTarget>>& xmpp) {
  if (!xmpps && !xmpp) return std::unexpected(xmpps.error());
  std::vector<DialCandidate> candidates;
  Append(candidates, xmpps, true);
  Append(candidates, xmpp, false);
  if (candidates.empty()) return Fail(DialErrc::NoService, "no XMPP service found at " + domain);
  return candidates;
}

Result<std::vector<DialCandidate>> ResolveCandidates(const std::string& domain) {
  // Both lookups at once: each may take the resolver's full timeout.
  auto xmpps = std::async(std::launch::async, [&domain] { return LookupSrv("xmpps-client", domain, kDirectTlsPort); });
  auto xmpp = LookupSrv("xmpp-client", domain, kPlainPort);
  return MergeCandidates(domain, xmpps.get(), xmpp);
}

}  // namespace xmpp
