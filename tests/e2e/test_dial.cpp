// Dialing against the test bed's DNS and servers: SRV answers of every
// kind, the NXDOMAIN fall-back to the default ports, and the TLS sessions
// the real server gives.
#include <gtest/gtest.h>

#include "support/bed.h"
#include "xmpp/dial.h"

namespace {

using namespace std::chrono_literals;
using zelltest::BedOptions;

// Writes each candidate as one string, so that a whole list, order included, compares in one step:
// host example.test, port 5223 and directTls give "example.test:5223 tls"; port 5222 without it
// gives "example.test:5222".
std::vector<std::string> Describe(const std::vector<xmpp::DialCandidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.host + ":" + std::to_string(c.port) + (c.directTls ? " tls" : ""));
  return out;
}

// A bad address is recorded as a failure and an empty Jid returned, because ASSERT macros cannot
// leave a function that returns a value.
xmpp::Jid User() {
  auto jid = xmpp::Jid::Parse(zelltest::Bed::Jid("user1"));
  EXPECT_TRUE(jid) << jid.error().text();
  return jid.value_or(xmpp::Jid());
}

TEST(Dial, CandidatesFromEveryKindOfSrvAnswer) {
  struct Case {
    std::string srv;
    std::vector<std::string> candidates;  // empty: the error below
    std::string error;
  };
  const std::vector<Case> cases = {
      {"both", {"example.test:5223 tls", "example.test:5222"}, ""},
      // NXDOMAIN: the domain itself on the default port.
      {"none", {"example.test:5223 tls", "example.test:5222"}, ""},
      // Names that exist without SRV records (wildcard DNS): the same.
      {"nodata", {"example.test:5223 tls", "example.test:5222"}, ""},
      {"xmpp", {"example.test:5223 tls", "example.test:5222"}, ""},
      {"xmpps", {"example.test:5223 tls", "example.test:5222"}, ""},
      // "." says no direct TLS here.
      {"dot", {"example.test:5222"}, ""},
      {"dot-both", {}, "no XMPP service found at example.test"},
      // A failed lookup gives no candidate; the other one still counts.
      {"servfail", {"example.test:5222"}, ""},
  };
  // Each row asks for a bed with its own kind of SRV answer, then resolves the same domain, so
  // only the DNS side differs between rows.
  for (const auto& c : cases) {
    SCOPED_TRACE("srv " + c.srv);
    auto bed = zelltest::Shared(BedOptions{.srv = c.srv});
    ASSERT_TRUE(bed) << bed.error();
    auto candidates = xmpp::ResolveCandidates("example.test");
    if (!c.error.empty()) {
      ASSERT_FALSE(candidates);
      EXPECT_EQ(candidates.error().text(), c.error);
      // Dial must give the resolver's error word for word, with no prefix added, since nothing was
      // dialed.
      auto dialed = xmpp::Dial(xmpp::Context::Background(), User());
      ASSERT_FALSE(dialed);
      EXPECT_EQ(dialed.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(candidates) << candidates.error().text();
    EXPECT_EQ(Describe(*candidates), c.candidates);
  }
}

// ResolveCandidates tolerates a single failed lookup, as the "servfail" row above shows;
// LookupSrv, one level below, must still report it. The service and domain are joined into the
// name that was asked for, so "xmpps-client" and "example.test" appear as
// "_xmpps-client._tcp.example.test".
TEST(Dial, FailedLookupIsAnError) {
  auto bed = zelltest::Shared(BedOptions{.srv = "servfail"});
  ASSERT_TRUE(bed) << bed.error();
  auto r = xmpp::LookupSrv("xmpps-client", "example.test", 5223);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), xmpp::Errc::Dns);
  EXPECT_NE(r.error().text().find("_xmpps-client._tcp.example.test"), std::string::npos) << r.error().text();
}

TEST(Dial, WithoutSrvRecordsDirectTlsFirstThenPlain) {
  struct Case {
    std::string profile;
    bool directTls;
    std::string peer;
  };
  // Without SRV records the candidates are 5223 with TLS, then 5222. The peer tells which one was
  // taken: the first when the server has direct TLS, the second when it does not.
  const std::vector<Case> cases = {
      {"default", true, "example.test:5223"},
      {"no-direct-tls", false, "example.test:5222"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    auto bed = zelltest::Shared(BedOptions{.profile = c.profile, .srv = "none"});
    ASSERT_TRUE(bed) << bed.error();
    auto conn = xmpp::Dial(xmpp::Context::Background(), User());
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_EQ(conn->directTls, c.directTls);
    // On 5222 the transport is still unencrypted here, because STARTTLS belongs to the negotiation
    // and not to Dial.
    EXPECT_EQ(conn->transport->Secure(), c.directTls);
    EXPECT_EQ(conn->peer, c.peer);
  }
}

TEST(Dial, DirectTlsSessionOfTheServer) {
  struct Case {
    std::string tls;
    std::string version;
    bool exporter;
  };
  // The exporter binding is expected on TLS 1.3 only, while tls-unique must be there on both
  // versions; the ejabberd login on 1.3 relies on it.
  const std::vector<Case> cases = {{"1.3", "TLSv1.3", true}, {"1.2", "TLSv1.2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tls);
    auto bed = zelltest::Shared(BedOptions{.tls = c.tls});
    ASSERT_TRUE(bed) << bed.error();
    auto conn = xmpp::Dial(xmpp::Context::Background(), User());
    ASSERT_TRUE(conn) << conn.error().text();
    // Stops the row if Dial fell back to 5222, where the transport would have no TLS session to
    // examine.
    ASSERT_TRUE(conn->directTls);
    EXPECT_EQ(conn->transport->TlsVersion(), c.version);
    EXPECT_TRUE(conn->transport->ChannelBinding("tls-unique").has_value());
    EXPECT_EQ(conn->transport->ChannelBinding("tls-exporter").has_value(), c.exporter);
  }
}

TEST(Dial, WrongCertificateIsRefused) {
  auto bed = zelltest::Shared(BedOptions{.profile = "wrong-cert"});
  ASSERT_TRUE(bed) << bed.error();
  // Dials the one address directly. Dial would move on from the failed 5223 to 5222, connect in
  // the clear and hide the refusal.
  auto conn = xmpp::DialCandidateAddress(xmpp::Context::Background(), {"example.test", 5223, true}, "example.test");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().code(), xmpp::Errc::Tls);
  EXPECT_EQ(conn.error().text(),
            "dial tcp example.test:5223: tls handshake: certificate verify failed: hostname mismatch");
}

TEST(Dial, StallingServerTimesOut) {
  auto bed = zelltest::Shared(BedOptions{.profile = "stalling"});
  ASSERT_TRUE(bed) << bed.error();
  // The 300 ms limit ends one candidate's attempt, not the whole Dial: 5223 uses up its time and
  // 5222 is still tried.
  auto conn = xmpp::Dial(xmpp::Context::Background(), User(), xmpp::DialOptions{300ms});
  // 5223 never answers the handshake; 5222 connects in the clear.
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_FALSE(conn->directTls);
  // The same port dialed alone, so that the timeout Dial stepped over comes back as the error.
  auto tls = xmpp::DialCandidateAddress(xmpp::Context::Background(), {"example.test", 5223, true}, "example.test",
                                        xmpp::DialOptions{300ms});
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().text(), "dial tcp example.test:5223: timed out after 300 ms");
}

}  // namespace
