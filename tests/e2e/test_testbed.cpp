// The test bed itself, end to end: DNS answers, every server profile offers
// what it claims, a real peer logs in, joins rooms and finds the upload
// service. When these fail, every other e2e test would fail for the bed's
// sake, so they name what is wrong with the bed.
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <ostream>

#include "support/bed.h"
#include "support/output_capture.h"

namespace {

using namespace std::chrono_literals;
using zelltest::Bed;
using zelltest::BedOptions;
using zelltest::JsonField;
using testing::Contains;
using testing::HasSubstr;

// ------------------------------------------------------------------ DNS

struct SrvAnswer {
  // LookupSrv also stores -1 here when the resolver state cannot be set up. No expected answer has
  // that value, so such a lookup fails its comparison.
  int herrno = 0;  // 0, HOST_NOT_FOUND (NXDOMAIN), NO_DATA or TRY_AGAIN
  std::vector<std::string> targets;  // "host:port", "." for the no-service answer
};

// Asks for the SRV records of exactly `name`, without the resolver's search domains. The resolver
// state is local and set up anew on each call, so every lookup starts from the current resolver
// configuration and not from an earlier one.
SrvAnswer LookupSrv(const std::string& name) {
  struct __res_state state {};
  SrvAnswer out;
  if (res_ninit(&state) != 0) {
    out.herrno = -1;
    return out;
  }
  unsigned char answer[4096];
  int len = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer, sizeof answer);
  // A negative length also covers NXDOMAIN and an answer without records; res_h_errno tells them
  // apart, and has to be read before the state is closed.
  if (len < 0) {
    out.herrno = state.res_h_errno;
    res_nclose(&state);
    return out;
  }
  ns_msg msg;
  if (ns_initparse(answer, len, &msg) == 0) {
    for (int i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
      ns_rr rr;
      // An answer section may hold other record types, such as a CNAME; only SRV data has the
      // layout read below.
      if (ns_parserr(&msg, ns_s_an, i, &rr) != 0 || ns_rr_type(rr) != ns_t_srv) continue;
      const unsigned char* rdata = ns_rr_rdata(rr);
      // SRV data is priority (bytes 0-1), weight (2-3), port (4-5) and then the target name from
      // byte 6. The port is big-endian: 0x14 0x67 is 5223.
      const unsigned port = ns_get16(rdata + 4);
      char target[NS_MAXDNAME];
      // The bounds of the whole message are passed because a compressed name may point back to an
      // earlier part of it.
      if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), rdata + 6, target, sizeof target) < 0) continue;
      std::string host = target;
      // A target that is the DNS root means that the service is not offered. It is recorded as "."
      // without its port, which has no meaning there.
      out.targets.push_back(host.empty() || host == "." ? "." : host + ":" + std::to_string(port));
    }
  }
  res_nclose(&state);
  return out;
}

// Returns the first IPv4 address as text. A failed lookup comes back as "error: ..." so that the
// caller's comparison prints the resolver's reason.
std::string ResolveA(const std::string& name) {
  addrinfo hints{};
  // Limits the results to IPv4, which the cast to sockaddr_in below depends on.
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &result);
  if (rc != 0) return std::string("error: ") + gai_strerror(rc);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(result);
  return text;
}

// What the two SRV names must answer under one of the bed's DNS modes: `xmpps` for direct TLS,
// `xmpp` for the plain port.
struct SrvCase {
  std::string mode;
  SrvAnswer xmpps;
  SrvAnswer xmpp;
};

// Each mode is checked through both service names. Under "dot", for example, the direct TLS name
// answers "." while the plain one still gives example.test:5222; under "servfail" the first lookup
// ends in TRY_AGAIN and the second succeeds.
TEST(TestBedDns, SrvModesAnswerAsDocumented) {
  const SrvAnswer direct{0, {"example.test:5223"}};
  const SrvAnswer plain{0, {"example.test:5222"}};
  const SrvAnswer nxdomain{HOST_NOT_FOUND, {}};
  const SrvAnswer dot{0, {"."}};
  const std::vector<SrvCase> cases = {
      {"both", direct, plain},    {"xmpps", direct, nxdomain}, {"xmpp", nxdomain, plain},
      {"none", nxdomain, nxdomain}, {"dot", dot, plain},       {"dot-both", dot, dot},
      {"servfail", {TRY_AGAIN, {}}, plain}, {"nodata", {NO_DATA, {}}, {NO_DATA, {}}},
  };
  for (const auto& c : cases) {
    auto bed = zelltest::Shared({.srv = c.mode});
    ASSERT_TRUE(bed) << bed.error();
    for (const auto& [service, expected] :
         {std::pair{"_xmpps-client._tcp.example.test", c.xmpps}, std::pair{"_xmpp-client._tcp.example.test", c.xmpp}}) {
      SrvAnswer got = LookupSrv(service);
      EXPECT_EQ(got.herrno, expected.herrno) << "srv mode " << c.mode << ", " << service;
      EXPECT_EQ(got.targets, expected.targets) << "srv mode " << c.mode << ", " << service;
    }
    // The domain itself resolves in every mode; unknown names do not exist.
    EXPECT_EQ(ResolveA("example.test"), "127.0.0.1") << c.mode;
  }
  // These checks run against the bed as the last mode, "nodata", left it.
  EXPECT_EQ(ResolveA("upload.example.test"), "127.0.0.1");
  EXPECT_EQ(LookupSrv("_xmpp-client._tcp.nowhere.test").herrno, HOST_NOT_FOUND);
  // A name that exists without SRV records is "no data", not NXDOMAIN.
  EXPECT_EQ(LookupSrv("example.test").herrno, NO_DATA);
  // upload.example.test resolves but this name does not exist, so the zone has no wildcard that
  // would answer for any host.
  EXPECT_EQ(LookupSrv("sub.example.test").herrno, HOST_NOT_FOUND);
}

// ------------------------------------------------------------------ profiles

struct Probe {
  // One JSON object: what probe.py printed, or the one RunProbe makes up when the command could
  // not be run.
  std::string line;
  std::string Field(std::string_view key) const { return JsonField(line, key); }
};

// Runs probe.py with the bed's CA file and `extra` as further arguments, for up to 20 s. The exit
// status is not looked at; a probe that fails is recognised by the "error" field of its output.
Probe RunProbe(const Bed& bed, std::vector<std::string> extra) {
  std::vector<std::string> argv = {"/usr/bin/python3", zelltest::ScriptsDir() + "/probe.py", "--ca", bed.CaFile()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto result = zelltest::RunCommand(argv, 20s);
  // Puts the failure in the same form as the probe's own errors, so callers only ever look at
  // Field("error").
  if (!result) return {"{\"error\": " + zelltest::JsonQuote(result.error()) + "}"};
  return {result->out};
}

// One probe and its expected outcome. `tls` is the server's setting, while a "--tls" in probeArgs
// is the probe's own; the two differ where a handshake has to fail.
struct ProfileCase {
  std::string profile;
  std::string tls;
  // Empty for the plain port with STARTTLS; "--direct-tls" goes to the direct TLS port.
  std::vector<std::string> probeArgs;
  std::string expectTls;         // empty: the probe must fail
  std::string expectMechanisms;  // JSON list as the probe prints it, sorted by us
  std::string expectError;       // part of the probe's error
};

// Collects the quoted strings of a JSON list and sorts them, as the order in which a server lists
// its mechanisms does not matter here. Brackets and commas are passed over:
// ["SCRAM-SHA-1","PLAIN"] gives PLAIN, SCRAM-SHA-1. The quotes have to come in pairs and the
// strings must hold no escaped quotes, which is true of mechanism names.
std::vector<std::string> Sorted(std::string list) {
  std::vector<std::string> items;
  size_t pos = 0;
  while ((pos = list.find('"', pos)) != std::string::npos) {
    size_t end = list.find('"', pos + 1);
    items.push_back(list.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  std::sort(items.begin(), items.end());
  return items;
}

// Starts `server` with each case's profile and probes it. Prosody selects
// "xmpp-client" by ALPN on direct TLS; ejabberd selects none.
void ExpectProfiles(const std::string& server, const std::vector<ProfileCase>& cases) {
  for (const auto& c : cases) {
    auto bed = zelltest::Shared({.server = server, .profile = c.profile, .tls = c.tls});
    ASSERT_TRUE(bed) << bed.error();
    Probe probe = RunProbe(**bed, c.probeArgs);
    // Names profile, TLS setting and probe arguments, and quotes the probe's whole output, so a
    // failure can be understood without running it again.
    std::string what = c.profile + " tls " + c.tls + " probe" + testing::PrintToString(c.probeArgs) + ": " + probe.line;
    // An empty expectTls turns the case round: the probe has to fail, and only its error text is
    // compared.
    if (c.expectTls.empty()) {
      EXPECT_THAT(probe.Field("error"), HasSubstr(c.expectError)) << what;
    } else {
      EXPECT_EQ(probe.Field("error"), "") << what;
      EXPECT_EQ(probe.Field("tls"), c.expectTls) << what;
      EXPECT_EQ(Sorted(probe.Field("mechanisms")), Sorted(c.expectMechanisms)) << what;
      // Only a direct TLS probe of Prosody has an ALPN result to check.
      if (server == "prosody" &&
          std::find(c.probeArgs.begin(), c.probeArgs.end(), "--direct-tls") != c.probeArgs.end()) {
        EXPECT_EQ(probe.Field("alpn"), "xmpp-client") << what;
      }
    }
  }
}

// One server start (a profile and TLS setting) with the probes run against
// it. A start takes a fraction of a second (Prosody) to seconds (ejabberd):
// one test per start, so that the shards of this program run them side by
// side.
struct ProfileRow {
  std::string server;
  // Never empty: the row's printed form and its test name are both taken from the first case.
  std::vector<ProfileCase> cases;  // all with the same profile and TLS setting
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in place
// of a dump of its bytes.
void PrintTo(const ProfileRow& row, std::ostream* os) {
  *os << row.server << " " << row.cases.front().profile << " TLS " << row.cases.front().tls;
}

// "prosody", "no-plus", "1.2" -> "prosody_no_plus_1_2"
std::string RowName(const ProfileRow& row) {
  // The three parts have to be unique among the rows, because GoogleTest rejects two parameterised
  // tests of the same name.
  std::string name = row.server + "_" + row.cases.front().profile + "_" + row.cases.front().tls;
  for (char& c : name) {
    // GoogleTest takes only letters, digits and underscores in a test name. The cast is needed
    // because isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ServerProfiles : public testing::TestWithParam<ProfileRow> {};

TEST_P(ServerProfiles, OfferWhatTheyClaim) { ExpectProfiles(GetParam().server, GetParam().cases); }

// Each row reads: profile, server TLS, probe arguments, expected TLS, expected mechanisms,
// expected error. In the first row the third case probes a 1.2 server with 1.3 only, so the
// handshake fails with "SSL" in the text. In the "any" row a probe held to 1.2 is offered
// SCRAM-SHA-1-PLUS, which Prosody leaves out on 1.3.
INSTANTIATE_TEST_SUITE_P(
    TestBed, ServerProfiles,
    testing::Values(
        ProfileRow{"prosody",
                   {{"default", "1.2", {}, "TLSv1.2", R"(["PLAIN","SCRAM-SHA-1","SCRAM-SHA-1-PLUS"])", ""},
                    {"default", "1.2", {"--direct-tls"}, "TLSv1.2", R"(["PLAIN","SCRAM-SHA-1","SCRAM-SHA-1-PLUS"])", ""},
                    {"default", "1.2", {"--direct-tls", "--tls", "1.3"}, "", "", "SSL"}}},
        ProfileRow{"prosody",
                   {{"default", "1.3", {"--direct-tls"}, "TLSv1.3", R"(["PLAIN","SCRAM-SHA-1"])", ""},
                    {"default", "1.3", {"--direct-tls", "--tls", "1.2"}, "", "", "SSL"}}},
        ProfileRow{"prosody",
                   {{"default", "any", {"--direct-tls", "--tls", "1.2"}, "TLSv1.2",
                     R"(["PLAIN","SCRAM-SHA-1","SCRAM-SHA-1-PLUS"])", ""}}},
        ProfileRow{"prosody", {{"plain-only", "1.2", {}, "TLSv1.2", R"(["PLAIN"])", ""}}},
        ProfileRow{"prosody", {{"no-plus", "1.2", {"--direct-tls"}, "TLSv1.2", R"(["PLAIN","SCRAM-SHA-1"])", ""}}},
        ProfileRow{"prosody",
                   {{"no-direct-tls", "any", {"--direct-tls"}, "", "", "Connection refused"},
                    {"no-direct-tls", "any", {}, "TLSv1.3", R"(["PLAIN","SCRAM-SHA-1"])", ""}}},
        ProfileRow{"prosody",
                   {{"no-starttls", "any", {}, "", "", "no STARTTLS offered"},
                    {"no-starttls", "any", {"--direct-tls"}, "TLSv1.3", R"(["PLAIN","SCRAM-SHA-1"])", ""}}},
        ProfileRow{"prosody",
                   {{"wrong-cert", "any", {"--direct-tls"}, "", "", "certificate verify failed"},
                    {"wrong-cert", "any", {}, "", "", "certificate verify failed"}}},
        ProfileRow{"prosody",
                   {{"sha256-only", "1.2", {}, "TLSv1.2", R"(["SCRAM-SHA-256","SCRAM-SHA-256-PLUS"])", ""}}},
        // ejabberd offers PLUS on TLS 1.3 too.
        ProfileRow{"ejabberd",
                   {{"default", "1.3", {"--direct-tls"}, "TLSv1.3", R"(["PLAIN","SCRAM-SHA-1","SCRAM-SHA-1-PLUS"])", ""},
                    {"default", "1.3", {"--direct-tls", "--tls", "1.2"}, "", "", "SSL"}}},
        ProfileRow{"ejabberd", {{"no-plus", "1.2", {}, "TLSv1.2", R"(["PLAIN","SCRAM-SHA-1"])", ""}}},
        ProfileRow{"ejabberd",
                   {{"sha256-only", "any", {"--direct-tls"}, "TLSv1.3", R"(["SCRAM-SHA-256","SCRAM-SHA-256-PLUS"])",
                     ""}}},
        ProfileRow{"ejabberd", {{"wrong-cert", "any", {}, "", "", "certificate verify failed"}}}),
    [](const testing::TestParamInfo<ProfileRow>& row) { return RowName(row.param); });

// The plain port of no-starttls offers SCRAM in the clear, so a client that
// would authenticate without TLS is caught.
TEST(TestBedProfiles, NoStartTlsOffersScramInTheClear) {
  auto bed = zelltest::Shared({.profile = "no-starttls"});
  ASSERT_TRUE(bed) << bed.error();
  // Without arguments the probe uses the plain port. It ends in "no STARTTLS offered", as the
  // table above expects, but still reports in plain_mechanisms what was offered before any TLS.
  EXPECT_EQ(Sorted(RunProbe(**bed, {}).Field("plain_mechanisms")), Sorted(R"(["SCRAM-SHA-1"])"));
}

// Connects to 127.0.0.1:port and returns what arrives within `wait`.
std::string FirstBytes(int port, std::chrono::milliseconds wait) {
  // Reads once, at most 256 bytes, which is enough to tell silence from garbage. An empty result
  // means that nothing came in time or that the server closed the connection.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    // Differs from the empty string on purpose: a port where nobody listens must not pass for a
    // server that stalls.
    return "connect failed";
  }
  pollfd p{fd, POLLIN, 0};
  // Zero means that the wait ran out. A positive result may also be a hang-up, in which case read
  // returns 0 and `got` stays empty.
  if (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.assign(buf, static_cast<size_t>(n));
  }
  close(fd);
  return got;
}

TEST(TestBedProfiles, MisbehavingServersStallOrSendGarbage) {
  for (const std::string profile : {"stalling", "garbage"}) {
    auto bed = zelltest::Shared({.profile = profile});
    ASSERT_TRUE(bed) << bed.error();
    // Both the plain and the direct TLS port have to misbehave, so a client that falls back from
    // one to the other meets the same server.
    for (int port : {5222, 5223}) {
      // Garbage comes at once (the wait only ends early); silence is judged
      // over a short while.
      std::string got = FirstBytes(port, profile == "stalling" ? 300ms : 5000ms);
      if (profile == "stalling") {
        EXPECT_EQ(got, "") << profile << " port " << port;
      } else {
        EXPECT_THAT(got, HasSubstr("garbage")) << profile << " port " << port;
      }
    }
  }
}

// ------------------------------------------------------------------ peers

TEST(TestBedPeer, LogsInOverStartTlsAndDirectTls) {
  auto bed = zelltest::Shared();
  ASSERT_TRUE(bed) << bed.error();
  // The same account logs in both ways in turn; each round's peer is gone before the next one
  // starts.
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct TLS" : "STARTTLS");
    auto peer = zelltest::Peer::Start(**bed, {.user = "user1", .directTls = direct});
    ASSERT_TRUE(peer) << peer.error();
    EXPECT_EQ((*peer)->Jid(), "user1@example.test/peer");
    // A ping needs an answer, so this shows a stream that works in both directions and not just a
    // finished login.
    EXPECT_TRUE((*peer)->Ping()) << "direct TLS " << direct;
  }
}

TEST(TestBedPeer, WrongPasswordAndWrongCertificateFailTheLogin) {
  auto bed = zelltest::Shared();
  ASSERT_TRUE(bed) << bed.error();
  // The 5 s limit keeps a login that gets no answer from holding up the test.
  auto wrong_password = zelltest::Peer::Start(**bed, {.user = "user1", .password = "not-it", .timeout = 5s});
  ASSERT_FALSE(wrong_password);
  EXPECT_THAT(wrong_password.error(), HasSubstr("authentication failed"));

  bed = zelltest::Shared({.profile = "wrong-cert"});
  ASSERT_TRUE(bed) << bed.error();
  // No password is overridden this time, so the certificate is what makes the login fail.
  auto untrusted = zelltest::Peer::Start(**bed, {.user = "user1", .timeout = 5s});
  ASSERT_FALSE(untrusted);
  EXPECT_THAT(untrusted.error(), HasSubstr("\"error\""));
}

class TestBedServers : public testing::TestWithParam<std::string> {};

// Runs once per server. Two peers share a room, so each check is made on what the second one
// receives, not on what the first one sent.
TEST_P(TestBedServers, RoomMessagesCarryTheRoomsStanzaIdAndMembersOnlyRefuses) {
  auto bed = zelltest::Shared({.server = GetParam()});
  ASSERT_TRUE(bed) << bed.error();
  auto alice = zelltest::Peer::Start(**bed, {.user = "user1"});
  ASSERT_TRUE(alice) << alice.error();
  auto bob = zelltest::Peer::Start(**bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  const std::string room = Bed::Room("bedcheck");
  // Both have to be in the room before anything is sent, because a room passes live messages to
  // its current occupants.
  ASSERT_TRUE((*alice)->Join(room, "alice"));
  ASSERT_TRUE((*bob)->Join(room, "bob"));

  // The body holds <, > and &, which must be escaped on the wire and come back as typed.
  ASSERT_TRUE((*alice)->SendMessage(room, "groupchat", "hello <room> & all"));
  auto got = (*bob)->WaitForEvent("message", "hello");
  ASSERT_TRUE(got) << got.error();
  // The sender appears as the room address with the nickname, not as the account that sent the
  // message.
  EXPECT_EQ(JsonField(*got, "from"), room + "/alice");
  EXPECT_EQ(JsonField(*got, "body"), "hello <room> & all");
  // The room stamps the message with a stanza id (XEP-0359), whose "by" must name the room itself.
  EXPECT_THAT(JsonField(*got, "xml"), HasSubstr("urn:xmpp:sid:0"));
  EXPECT_THAT(JsonField(*got, "xml"), HasSubstr("by=\"" + room + "\""));

  // A raw stanza reaches the other side unchanged (a private message here).
  ASSERT_TRUE((*alice)->SendRaw("<message to='" + room + "/bob' type='chat' id='raw-1'><body>psst</body>"
                                "<x xmlns='http://jabber.org/protocol/muc#user'/></message>"));
  // Type and id have to survive the way through the room, which shows that SendRaw's attributes
  // are not rewritten.
  auto pm = (*bob)->WaitForEvent("message", "psst");
  ASSERT_TRUE(pm) << pm.error();
  EXPECT_EQ(JsonField(*pm, "type"), "chat");
  EXPECT_EQ(JsonField(*pm, "id"), "raw-1");

  auto refused = (*alice)->Join(Bed::MembersOnlyRoom(), "alice");
  ASSERT_FALSE(refused);
  // The error is itself a JSON object, and its condition shows that membership was the reason and
  // not, say, a nickname conflict.
  EXPECT_EQ(JsonField(refused.error(), "condition"), "registration-required") << refused.error();
}

// Uses the peer's own discovery, so a failure here points at the bed's services and not at the
// library under test.
TEST_P(TestBedServers, UploadServiceIsDiscoverable) {
  const std::string server = GetParam();
  auto bed = zelltest::Shared({.server = server});
  ASSERT_TRUE(bed) << bed.error();
  auto peer = zelltest::Peer::Start(**bed, {.user = "user3"});
  ASSERT_TRUE(peer) << server << ": " << peer.error();
  auto found = (*peer)->FindUpload();
  ASSERT_TRUE(found) << server << ": " << found.error();
  EXPECT_EQ(JsonField(*found, "jid"), Bed::UploadDomain()) << server;
  // 10 * 1024 * 1024 bytes, compared as text because JsonField returns strings.
  EXPECT_EQ(JsonField(*found, "max_size"), "10485760") << server;
  auto info = (*peer)->DiscoInfo(Bed::MucDomain());
  ASSERT_TRUE(info) << server << ": " << info.error();
  EXPECT_THAT(JsonField(*info, "features"), HasSubstr("http://jabber.org/protocol/muc")) << server;
}

// Without a name generator the tests are numbered: /0 is Prosody, /1 is ejabberd.
INSTANTIATE_TEST_SUITE_P(Servers, TestBedServers, testing::Values("prosody", "ejabberd"));

// The two endings must look different to the peer: a closed stream gives the reason "End of
// stream", a killed server must give some other one.
TEST(TestBedPeer, OrderlyCloseAndKilledServerAreSeenByThePeer) {
  auto bed = zelltest::Shared();
  ASSERT_TRUE(bed) << bed.error();
  auto peer = zelltest::Peer::Start(**bed, {.user = "user4"});
  ASSERT_TRUE(peer) << peer.error();
  // Has the server close this account's streams itself, so the peer sees an orderly end while the
  // server keeps running.
  auto closed = (*bed)->Shell("c2s:close('user4@example.test')");
  ASSERT_TRUE(closed) << closed.error();
  auto end = (*peer)->WaitForEvent("disconnected");
  ASSERT_TRUE(end) << end.error();
  EXPECT_THAT(JsonField(*end, "reason"), HasSubstr("End of stream"));

  // The first peer's connection is gone, so the second half needs a new login before the server is
  // killed.
  auto again = zelltest::Peer::Start(**bed, {.user = "user4"});
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE((*bed)->KillServer());
  auto lost = (*again)->WaitForEvent("disconnected");
  ASSERT_TRUE(lost) << lost.error();
  EXPECT_THAT(JsonField(*lost, "reason"), testing::Not(HasSubstr("End of stream")));
  // The next use of the shared bed brings the server back.
  bed = zelltest::Shared();
  ASSERT_TRUE(bed) << bed.error();
  // A login, not just a successful Shared(), shows that the restarted server accepts clients
  // again.
  EXPECT_TRUE(zelltest::Peer::Start(**bed, {.user = "user4"}));
}

TEST(TestBedPeer, RestartWithAnotherProfileIsCheap) {
  // Puts another profile in place first, so that the default one asked for next really has to be
  // started and is not simply found running.
  auto bed = zelltest::Shared({.profile = "no-plus"});
  ASSERT_TRUE(bed) << bed.error();
  bed = zelltest::Shared();
  ASSERT_TRUE(bed) << bed.error();
  std::cout << "[ bed      ] last start took " << (*bed)->StartSeconds() << " s\n";
  // Generous: this guards against a bed that waits on timeouts, not speed.
  EXPECT_LT((*bed)->StartSeconds(), 5.0);
  // OpenSSL reads its default trust store from these two variables. With the file set to the bed's
  // CA and the directory unset, a client in this process that uses the defaults accepts the bed's
  // certificates.
  EXPECT_EQ(std::getenv("SSL_CERT_FILE"), (*bed)->CaFile());
  EXPECT_EQ(std::getenv("SSL_CERT_DIR"), nullptr);
}

// ------------------------------------------------------------------ helpers

TEST(TestBedSupport, InNetnsPassesTheStatusOnAndLeavesNothingBehind) {
  // A namespace inside ours: the wrapper must end the left-over sleeper and
  // remove both the namespace and its resolv.conf directory.
  // A sleep of a length nobody else uses, to be found by its command line.
  const std::string sleeper = "sleep 60." + std::to_string(getpid());
  // The shell prints the namespace name and the resolver file, leaves the sleeper in the
  // background and exits at once with 7, so the wrapper is left with a process that would run for
  // a minute.
  auto run = zelltest::RunCommand({zelltest::ScriptsDir() + "/in-netns", "sh", "-c",
                                  "echo $ZELL_NETNS; cat /etc/resolv.conf; " + sleeper + " & exit 7"},
                                 10s);
  ASSERT_TRUE(run) << run.error();
  // The shell's own status must come through, not one from the clean-up.
  EXPECT_EQ(run->status, 7) << run->err;
  auto lines = zelltest::SplitLines(run->out);
  // One line from echo and one from resolv.conf; a further line would mean that the namespace sees
  // more than the bed's own name server.
  ASSERT_EQ(lines.size(), 2u) << run->out;
  const std::string name = lines[0];
  EXPECT_THAT(name, testing::StartsWith("zell-"));
  EXPECT_EQ(lines[1], "nameserver 127.0.0.1");
  auto list = zelltest::RunCommand({"ip", "netns", "list"}, 5s);
  ASSERT_TRUE(list) << list.error();
  EXPECT_THAT(list->out, testing::Not(HasSubstr(name)));
  // access returns 0 for a path that exists, so any other value means that the directory is gone.
  EXPECT_NE(access(("/etc/netns/" + name).c_str(), F_OK), 0);
  // -f matches whole command lines, and the anchors leave out the wrapper and shell, whose command
  // lines merely contain the sleep. With no match pgrep exits with 1, so the output is checked and
  // not the status.
  auto sleepers = zelltest::RunCommand({"pgrep", "-f", "^" + sleeper + "$"}, 5s);
  ASSERT_TRUE(sleepers) << sleepers.error();
  EXPECT_EQ(sleepers->out, "");
}

TEST(TestBedSupport, OutputCaptureSeesEveryWayOfWriting) {
  zelltest::OutputCapture out;
  std::printf("from printf %d\n", 1);
  // std::endl flushes, so this line and the printf one reach descriptor 1 before the direct write
  // below, which bypasses that buffer. The order expected later depends on it.
  std::cout << "from cout" << std::endl;
  const char raw[] = "from write(2)\npartial";
  // One less than the array's size, to leave out the terminating NUL.
  ASSERT_EQ(write(1, raw, sizeof raw - 1), static_cast<ssize_t>(sizeof raw - 1));
  std::fprintf(stderr, "to stderr\n");
  // The unfinished "partial" is listed here, although WaitForStdoutLine below does not accept it.
  EXPECT_EQ(out.StdoutLines(), (std::vector<std::string>{"from printf 1", "from cout", "from write(2)", "partial"}));
  EXPECT_EQ(out.StderrLines(), (std::vector<std::string>{"to stderr"}));
  EXPECT_TRUE(out.WaitForStdoutLine("from cout", 100ms));
  // A line without its end does not count as written yet.
  EXPECT_FALSE(out.WaitForStdoutLine("partial", 50ms));
  out.Stop();
  // What was captured stays readable after Stop.
  EXPECT_THAT(out.StdoutLines(), Contains("from cout"));
}

TEST(TestBedSupport, JsonLinesRoundTrip) {
  // Covers each kind of character that JSON has to escape, plus characters of two and four UTF-8
  // bytes.
  const std::string text = "quote \" backslash \\ newline \n tab \t control \x01 é 😀";
  // JsonObject takes values that are already JSON, so strings go through JsonQuote while the list
  // and the number are passed as they are.
  std::string line = zelltest::JsonObject({{"event", zelltest::JsonQuote("x")},
                                          {"text", zelltest::JsonQuote(text)},
                                          {"list", R"(["a", "b,}"])"},
                                          {"n", "42"}});
  EXPECT_EQ(JsonField(line, "text"), text);
  // A list comes back as its raw text. The comma and brace inside "b,}" would cut it short if the
  // parser did not keep track of quotes.
  EXPECT_EQ(JsonField(line, "list"), R"(["a", "b,}"])");
  EXPECT_EQ(JsonField(line, "n"), "42");
  // The last two escapes are a surrogate pair and have to be joined into one character: 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ(JsonField(R"({"s": "\u00e9\ud83d\ude00"})", "s"), "é😀");
  EXPECT_FALSE(zelltest::ParseJsonObject("not json"));
  // Input that stops in the middle of a string is refused, not returned as a shortened value.
  EXPECT_FALSE(zelltest::ParseJsonObject(R"({"a": "unterminated)"));
}

}  // namespace
