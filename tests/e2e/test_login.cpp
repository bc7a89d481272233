// Logging in against the test bed's real servers: how the connection is
// found and secured, which SASL mechanism wins, what each failure says, and
// how a served stream ends.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <unistd.h>

#include "support/served_session.h"
#include "support/bed.h"
#include "xmpp/dial.h"
#include "xmpp/session.h"

namespace {

using namespace std::chrono_literals;
using zelltest::Bed;
using zelltest::BedOptions;

xmpp::Jid J(const std::string& text) {
  auto j = xmpp::Jid::Parse(text);
  EXPECT_TRUE(j) << text;
  return j.value_or(xmpp::Jid());
}

struct LoginOptions {
  std::string user = "user1";
  std::string password{};  // empty: the bed's password
  std::string resource{};
  std::chrono::milliseconds timeout = 10s;
};

// Dial + Negotiate, as the chat library does it. Errors say which stage.
xmpp::Result<std::shared_ptr<xmpp::Session>> Login(const LoginOptions& o = {}) {
  auto ctx = xmpp::Context::Background();
  auto jid = J(Bed::Jid(o.user) + (o.resource.empty() ? "" : "/" + o.resource));
  auto connection = xmpp::Dial(ctx, jid, xmpp::DialOptions{3s});
  if (!connection) return xmpp::Fail(xmpp::Error::Wrap("dial: ", connection.error()));
  xmpp::StreamConfig config;
  config.from = jid;
  config.password = o.password.empty() ? Bed::Password(o.user) : o.password;
  config.negotiationTimeout = o.timeout;
  return xmpp::Negotiate(ctx, std::move(*connection), std::move(config));
}

std::string Text(const xmpp::Result<std::shared_ptr<xmpp::Session>>& r) { return r ? "ok" : r.error().text(); }

bool EjabberdMissing() { return access("/usr/sbin/ejabberdctl", X_OK) != 0; }

// A session logged in and served without routes: requests go unanswered
// by handlers.
class Served : public zelltest::ServedSession {
 public:
  explicit Served(LoginOptions options = {}) : ServedSession([options] { return Login(options); }) {}
};

struct MechanismCase {
  std::string server;
  std::string profile;
  std::string tls;
  std::string mechanism;
};

void PrintTo(const MechanismCase& c, std::ostream* os) { *os << c.server << " " << c.profile << " TLS " << c.tls; }

// A test name made of a row's words: "no-plus", "1.3" -> "no_plus_1_3".
std::string RowName(const std::string& first, const std::string& second) {
  std::string name = first + "_" + second;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

void ExpectMechanisms(const std::vector<MechanismCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.profile + " TLS " + c.tls);
    auto bed = zelltest::Shared(BedOptions{.server = c.server, .profile = c.profile, .tls = c.tls});
    ASSERT_TRUE(bed) << bed.error();
    auto session = Login({.resource = "desk"});
    ASSERT_TRUE(session) << Text(session);
    const auto& info = (*session)->Info();
    EXPECT_EQ(info.mechanism, c.mechanism);
    EXPECT_EQ(info.tlsVersion, "TLSv" + c.tls);
    EXPECT_TRUE(info.directTls);  // SRV names 5223 first
    EXPECT_EQ(info.bound, J(Bed::Jid("user1") + "/desk"));
    (*session)->Close();
  }
}

TEST(Login, ProsodyMechanismsOnBothTlsVersions) {
  ExpectMechanisms({
      {"prosody", "default", "1.2", "SCRAM-SHA-1-PLUS"},
      {"prosody", "default", "1.3", "SCRAM-SHA-1"},  // 0.12 cannot bind on TLS 1.3
      {"prosody", "no-plus", "1.3", "SCRAM-SHA-1"},
      {"prosody", "plain-only", "1.2", "PLAIN"},
      {"prosody", "plain-only", "1.3", "PLAIN"},
  });
}

// ejabberd takes seconds to start: one test per start, so that the shards
// of this program run them side by side. Each start also refuses a wrong
// password.
class EjabberdLogin : public testing::TestWithParam<MechanismCase> {};

TEST_P(EjabberdLogin, MechanismWinsAndWrongPasswordIsRefused) {
  if (EjabberdMissing()) GTEST_SKIP() << "ejabberd is not installed";
  ExpectMechanisms({GetParam()});
  auto session = Login({.password = "not-the-password"});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().code(), xmpp::Errc::Sasl);
  EXPECT_NE(session.error().text().find("sasl: not-authorized"), std::string::npos) << session.error().text();
}

INSTANTIATE_TEST_SUITE_P(
    BothTlsVersions, EjabberdLogin,
    testing::Values(MechanismCase{"ejabberd", "default", "1.2", "SCRAM-SHA-1-PLUS"},
                    // tls-exporter refused, then ejabberd's own tls-unique
                    // (the client's Finished message).
                    MechanismCase{"ejabberd", "default", "1.3", "SCRAM-SHA-1-PLUS"},
                    MechanismCase{"ejabberd", "no-plus", "1.3", "SCRAM-SHA-1"},
                    MechanismCase{"ejabberd", "plain-only", "1.3", "PLAIN"}),
    [](const testing::TestParamInfo<MechanismCase>& row) { return RowName(row.param.profile, row.param.tls); });

struct StartTlsCase {
  std::string server;
  std::string tls;
};

void PrintTo(const StartTlsCase& c, std::ostream* os) { *os << c.server << " TLS " << c.tls; }

// One test per server start, as above.
class PlainPortLogin : public testing::TestWithParam<StartTlsCase> {};

TEST_P(PlainPortLogin, StartTlsWhenThereIsNoDirectTls) {
  const auto& [server, tls] = GetParam();
  if (server == "ejabberd" && EjabberdMissing()) GTEST_SKIP() << "ejabberd is not installed";
  auto bed = zelltest::Shared(BedOptions{.server = server, .profile = "no-direct-tls", .tls = tls});
  ASSERT_TRUE(bed) << bed.error();
  auto session = Login();
  ASSERT_TRUE(session) << Text(session);
  EXPECT_FALSE((*session)->Info().directTls);
  EXPECT_EQ((*session)->Info().tlsVersion, "TLSv" + tls);
  // No resource asked for: the server picks one.
  EXPECT_EQ((*session)->Info().bound.Bare(), J(Bed::Jid("user1")));
  EXPECT_FALSE((*session)->Info().bound.Resource().empty());
  (*session)->Close();
}

INSTANTIATE_TEST_SUITE_P(Servers, PlainPortLogin,
                         testing::Values(StartTlsCase{"prosody", "1.2"}, StartTlsCase{"prosody", "1.3"},
                                         StartTlsCase{"ejabberd", "1.2"}, StartTlsCase{"ejabberd", "1.3"}),
                         [](const testing::TestParamInfo<StartTlsCase>& row) {
                           return RowName(row.param.server, row.param.tls);
                         });

TEST(Login, FailuresSayWhy) {
  struct Case {
    std::string name;
    BedOptions bed;
    LoginOptions login;
    xmpp::Errc code;
    std::string text;  // contained in the error text
  };
  const std::vector<Case> cases = {
      {"wrong password", {}, {.password = "not-the-password"}, xmpp::Errc::Sasl, "sasl: not-authorized"},
      {"wrong password, no PLUS", {.profile = "no-plus"}, {.password = "not-the-password"}, xmpp::Errc::Sasl,
       "sasl: not-authorized"},
      // 5223 fails its handshake; 5222 connects in the clear and STARTTLS
      // meets the same certificate.
      {"certificate for another name", {.profile = "wrong-cert"}, {}, xmpp::Errc::Tls, "certificate verify failed"},
      {"plain port without STARTTLS", {.profile = "no-starttls", .srv = "dot"}, {}, xmpp::Errc::Tls,
       "server does not offer STARTTLS; refusing to authenticate over an unencrypted stream"},
      {"no mechanism in common", {.profile = "sha256-only"}, {}, xmpp::Errc::Sasl, "sasl: no usable mechanism"},
      {"server that never speaks", {.profile = "stalling-tls"}, {.timeout = 500ms}, xmpp::Errc::Timeout,
       "negotiation timed out"},
      {"server that speaks garbage", {.profile = "garbage-tls"}, {}, xmpp::Errc::Xml, ""},
      // A relay that strips SCRAM-SHA-1-PLUS refuses "y" as the server
      // behind it would; had the client gone on without binding, the
      // relay's own refusal text would be the error.
      {"SCRAM-SHA-1-PLUS stripped by a relay", {.profile = "stripped-plus"}, {}, xmpp::Errc::Sasl,
       "sasl: malformed-request; the server refused flag \"y\" (we can bind, it offered no SCRAM-SHA-1-PLUS): a "
       "downgrade may be under way"},
      // Prosody can bind on TLS 1.2 but is told not to offer PLUS: on the
      // wire that is the stripped offer above, so it is refused the same way.
      {"PLUS hidden on TLS 1.2", {.profile = "no-plus", .tls = "1.2"}, {}, xmpp::Errc::Sasl,
       "a downgrade may be under way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bed = zelltest::Shared(c.bed);
    ASSERT_TRUE(bed) << bed.error();
    auto session = Login(c.login);
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().Is(c.code)) << session.error().text();
    EXPECT_NE(session.error().text().find(c.text), std::string::npos) << session.error().text();
    EXPECT_EQ(session.error().text().find(Bed::Password("user1")), std::string::npos);
  }
}

TEST(Login, UnhandledRequestIsAnsweredServiceUnavailable) {
  auto bed = zelltest::Shared();
  ASSERT_TRUE(bed) << bed.error();
  Served us({.resource = "desk"});
  ASSERT_EQ(us.Error(), "");
  auto peer = zelltest::Peer::Start(**bed, {.user = "user2"});
  ASSERT_TRUE(peer) << peer.error();
  const std::string to = Bed::Jid("user1") + "/desk";
  // Our own presence lets the server route the peer's request to us.
  ASSERT_TRUE(us.session().Send(xmpp::Context::Background(), xmpp::xml::Builder("presence").Finish()));
  ASSERT_TRUE((*peer)->Send("{\"cmd\":\"iq\",\"xml\":\"<iq type='get' to='" + to +
                            "'><query xmlns='jabber:iq:version'/></iq>\"}"));
  auto answer = (*peer)->WaitForEvent("iq_result");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(answer->find("\"type\": \"error\""), std::string::npos) << *answer;
  EXPECT_NE(answer->find("service-unavailable"), std::string::npos) << *answer;
  EXPECT_NE(answer->find("cancel"), std::string::npos) << *answer;
  EXPECT_FALSE(us.Wait(0ms)) << "serving ended";
}

TEST(Login, OrderlyEndAndKilledServerToldApart) {
  {
    auto bed = zelltest::Shared();
    ASSERT_TRUE(bed) << bed.error();
    Served us;
    ASSERT_EQ(us.Error(), "");
    auto closed = (*bed)->Shell("c2s:close('" + Bed::Jid("user1") + "')");
    ASSERT_TRUE(closed) << closed.error();
    auto result = us.Wait();
    ASSERT_TRUE(result) << "Serve did not return";
    EXPECT_TRUE(*result) << result->error().text();
  }
  {
    auto bed = zelltest::Shared();
    ASSERT_TRUE(bed) << bed.error();
    Served us;
    ASSERT_EQ(us.Error(), "");
    ASSERT_TRUE((*bed)->KillServer());
    auto result = us.Wait();
    ASSERT_TRUE(result) << "Serve did not return";
    ASSERT_FALSE(*result);
    EXPECT_NE(result->error().text().find("connection lost"), std::string::npos) << result->error().text();
    EXPECT_TRUE(us.session().Closed());
  }
}

}  // namespace
