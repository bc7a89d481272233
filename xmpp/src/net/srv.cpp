// DNS SRV lookups through glibc's resolver. Each lookup has a resolver
// state of its own (res_ninit/res_nclose), so lookups may run on several
// threads at once.
#include <arpa/nameser.h>
#include <netdb.h>
#include <resolv.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <random>
#include <vector>

#include "xmpp/dial.h"

namespace xmpp {

namespace {

constexpr std::size_t kMaxDnsName = 253;
// Room for any answer, also one that came over TCP after truncation.
constexpr int kAnswerBufferSize = 65535;

class ResolverState {
 public:
  ResolverState() { ok_ = res_ninit(&state_) == 0; }
  ~ResolverState() {
    if (ok_) res_nclose(&state_);
  }
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;

  bool ok() const { return ok_; }
  res_state get() { return &state_; }

 private:
  struct __res_state state_ {};
  bool ok_ = false;
};

bool IsIpLiteral(const std::string& domain) {
  std::string bare = domain;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  std::error_code ec;
  (void)asio::ip::make_address(bare, ec);
  return !ec;
}

// The SRV records of an answer, or an error for a malformed one. A record
// whose target is "." comes back with an empty host.
Result<std::vector<SrvTarget>> ParseAnswer(const std::string& name, const unsigned char* answer, int length) {
  ns_msg msg;
  if (ns_initparse(answer, length, &msg) != 0) return Fail(DialErrc::Dns, "lookup " + name + ": malformed DNS answer");
  std::vector<SrvTarget> targets;
  const int count = ns_msg_count(msg, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr rr;
    if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) {
      return Fail(DialErrc::Dns, "lookup " + name + ": malformed DNS answer record");
    }
    // An alias chain may precede the records; only SRV data counts.
    if (ns_rr_type(rr) != ns_t_srv || ns_rr_class(rr) != ns_c_in) continue;
    const unsigned char* rdata = ns_rr_rdata(rr);
    if (ns_rr_rdlen(rr) < 7) return Fail(DialErrc::Dns, "lookup " + name + ": malformed SRV record");
    SrvTarget t;
    t.priority = static_cast<std::uint16_t>(ns_get16(rdata));
    t.weight = static_cast<std::uint16_t>(ns_get16(rdata + 2));
    t.port = static_cast<std::uint16_t>(ns_get16(rdata + 4));
    char host[NS_MAXDNAME];
    if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), rdata + 6, host, sizeof host) < 0) {
      return Fail(DialErrc::Dns, "lookup " + name + ": malformed SRV target");
    }
    t.host = host;  // "" for the root name "."
    targets.push_back(std::move(t));
  }
  return targets;
}

std::string DescribeFailure(int herr) {
  switch (herr) {
    case TRY_AGAIN:
      return "temporary DNS failure (server failure or no answer in time)";
    case NO_RECOVERY:
      return "the DNS server refused or could not answer the query";
    default:
      return "DNS lookup failed";
  }
}

}  // namespace

std::vector<SrvTarget> OrderSrvTargets(std::vector<SrvTarget> targets,
                                       const std::function<std::uint32_t(std::uint32_t)>& pick) {
  std::stable_sort(targets.begin(), targets.end(),
                   [](const SrvTarget& a, const SrvTarget& b) { return a.priority < b.priority; });
  std::vector<SrvTarget> ordered;
  ordered.reserve(targets.size());
  auto group = targets.begin();
  while (group != targets.end()) {
    auto end = std::find_if(group, targets.end(), [&](const SrvTarget& t) { return t.priority != group->priority; });
    std::vector<SrvTarget> left(group, end);
    std::stable_partition(left.begin(), left.end(), [](const SrvTarget& t) { return t.weight == 0; });
    while (!left.empty()) {
      std::uint32_t total = 0;
      for (const auto& t : left) total += t.weight;
      const std::uint32_t draw = std::min(pick(total), total);
      std::uint32_t running = 0;
      auto chosen = left.begin();
      for (; chosen != left.end(); ++chosen) {
        running += chosen->weight;
        if (running >= draw) break;
      }
      if (chosen == left.end()) chosen = std::prev(left.end());
      ordered.push_back(std::move(*chosen));
      left.erase(chosen);
    }
    group = end;
  }
  return ordered;
}

Result<std::vector<SrvTarget>> LookupSrv(const std::string& service, const std::string& domain,
                                         std::uint16_t defaultPort) {
  const std::vector<SrvTarget> fallback{SrvTarget{domain, defaultPort, 0, 0}};
  if (IsIpLiteral(domain)) return fallback;

  const std::string name = "_" + service + "._tcp." + domain;
  if (domain.empty() || name.size() > kMaxDnsName) return Fail(DialErrc::Dns, "lookup " + name + ": invalid domain name");

  ResolverState resolver;
  if (!resolver.ok()) return Fail(DialErrc::Dns, "lookup " + name + ": cannot set up the DNS resolver");
  std::vector<unsigned char> answer(kAnswerBufferSize);
  const int length = res_nquery(resolver.get(), name.c_str(), ns_c_in, ns_t_srv, answer.data(),
                                static_cast<int>(answer.size()));
  if (length < 0) {
    const int herr = resolver.get()->res_h_errno;
    // NXDOMAIN, or a name without SRV records (wildcard DNS gives every
    // name some record): either way no SRV records, so the domain itself
    // (RFC 6120 section 3.2.2).
    if (herr == HOST_NOT_FOUND || herr == NO_DATA) return fallback;
    return Fail(DialErrc::Dns, "lookup " + name + ": " + DescribeFailure(herr));
  }
  auto records = ParseAnswer(name, answer.data(), std::min(length, kAnswerBufferSize));
  if (!records) return std::unexpected(records.error());
  if (records->empty()) return fallback;  // an answer with other records only
  // "." says the service is decidedly not offered at this domain.
  std::erase_if(*records, [](const SrvTarget& t) { return t.host.empty(); });
  if (records->empty()) return std::vector<SrvTarget>{};

  std::mt19937 random(std::random_device{}());
  return OrderSrvTargets(std::move(*records), [&random](std::uint32_t total) {
    return std::uniform_int_distribution<std::uint32_t>(0, total)(random);
  });
}

}  // namespace xmpp
