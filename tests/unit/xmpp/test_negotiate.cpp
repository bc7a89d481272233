// Stream negotiation against a scripted server over the memory transport.
#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/memory_transport.h"
#include "support/stanza_ids.h"
#include "xmpp/session.h"

namespace xmpp {
namespace {

using testing::FakeServer;
using testing::FakeServerOptions;

// The password must not turn up in any error text checked by FailuresAreErrorsWithTheirCause, so
// it has to stay a string that no message would contain by chance.
constexpr std::string_view kPassword = "s3cret pass";  // the client's; servers may hold another
// Compared byte for byte, attribute order included. The from address stays bare even when the
// configured address carries a resource, as "/balcony" does in
// SendsHeaderAndBindsRequestedResource.
constexpr std::string_view kClientHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "version='1.0' xml:lang='en' from='juliet@example.org' to='example.org'>";

// The TLS layer the client sees: which version and which bindings it can
// produce (the same canned values the fake server binds).
struct Tls {
  // False starts the run on an unencrypted connection, where the client has to upgrade with
  // STARTTLS before it may log in.
  bool secure = true;
  std::string version = "TLSv1.3";
  // The order here does not decide what is tried first: with this same list the client begins with
  // tls-exporter on TLS 1.3 and with tls-unique on TLS 1.2. An empty list means no binding data at
  // all.
  std::vector<std::string> bindings = {"tls-unique", "tls-exporter"};
};

// Keeps the server and the wire next to the outcome, so that a test can still look at the
// attempts, headers and written bytes after the negotiation has ended, failed ones included.
struct Run {
  Result<std::shared_ptr<Session>> session;
  std::unique_ptr<FakeServer> server;
  std::shared_ptr<zelltest::MemoryWire> wire;
};

// What a login brings from earlier in the run: the strongest mechanism
// offered then, and the candidates that failed before this connection.
struct Earlier {
  // Empty stands for the first login of a run, which has nothing to compare the offer with.
  std::string expectedMechanism;
  std::vector<Error> failedBefore;
};

// Wires up one complete negotiation: binding data and earlier failures go onto the connection
// first, then the server is attached to the wire, and the client runs last, as it needs somebody
// to answer its header. Each call builds a new wire and server, so no state passes from one case
// to the next.
Run Negotiate(FakeServerOptions options, Tls tls = {}, std::string from = "juliet@example.org",
              std::chrono::milliseconds timeout = std::chrono::seconds(5), Earlier earlier = {}) {
  auto fake = zelltest::MakeMemoryConnection(tls.secure, tls.version);
  for (const auto& type : tls.bindings) fake.wire->SetChannelBinding(type, "binding data of " + type);
  fake.connection.failedBefore = std::move(earlier.failedBefore);
  // The session needs some value before it exists, so it starts as an empty error that the
  // negotiation's result replaces. The wire is shared, not moved, because the server and the
  // caller both go on using it.
  Run run{std::unexpected(Error()), std::make_unique<FakeServer>(fake.wire, options), fake.wire};
  StreamConfig config;
  config.from = *Jid::Parse(from);
  config.password = kPassword;
  config.negotiationTimeout = timeout;
  config.expectedMechanism = std::move(earlier.expectedMechanism);
  // The qualified name picks the function under test, not this helper of the same name.
  run.session = xmpp::Negotiate(Context::Background(), std::move(fake.connection), std::move(config));
  return run;
}

// The error may be read only when there is no session, hence the fixed "ok" for a success. That
// lets assertions stream this text whichever way the run ended.
std::string Text(const Run& run) { return run.session ? "ok" : run.session.error().text(); }

// The server logs each attempt as the mechanism name, followed for SCRAM by the channel binding
// flag: "n" (client cannot bind), "y" (client could, but saw no offer) or "p=" with the type used.
// Comparing the whole log checks the order of the tries as well as the one that worked.
TEST(Negotiate, ChoosesMechanismAndBindingAsServersExpect) {
  using Attempts = std::vector<std::string>;
  struct Case {
    const char* name;
    FakeServerOptions server;
    Tls tls;
    std::string mechanism;
    Attempts attempts;
  };
  FakeServerOptions prosodyTls12;  // PLUS only with tls-unique on TLS 1.2
  prosodyTls12.acceptedBindings = {"tls-unique"};
  FakeServerOptions prosodyTls13;  // no PLUS on TLS 1.3; "y" is fine there
  prosodyTls13.mechanisms = {"SCRAM-SHA-1", "PLAIN"};
  // The client begins with tls-unique on TLS 1.2, is refused, and gets in with tls-exporter on the
  // same stream: two attempts, one session.
  FakeServerOptions exporterOnTls12;  // PLUS with tls-exporter only
  exporterOnTls12.acceptedBindings = {"tls-exporter"};
  FakeServerOptions ejabberdTls13;  // PLUS on TLS 1.3, binds its own tls-unique only
  ejabberdTls13.acceptedBindings = {"tls-unique"};
  FakeServerOptions advertisesUnique;
  advertisesUnique.advertisedBindings = std::vector<std::string>{"tls-server-end-point", "tls-unique"};
  // PLUS is offered, but the client has no data for the one advertised type. It has to send "n"
  // here: "y" would claim that the server offered no binding, and a server that did must refuse
  // that.
  FakeServerOptions advertisesUnknown;
  advertisesUnknown.advertisedBindings = std::vector<std::string>{"tls-server-end-point"};
  // PLAIN stands first on purpose, so taking the first mechanism offered would fail this case.
  FakeServerOptions scramAndPlain;
  scramAndPlain.mechanisms = {"PLAIN", "SCRAM-SHA-1"};
  FakeServerOptions plainOnly;
  plainOnly.mechanisms = {"PLAIN"};
  FakeServerOptions finalAsChallenge;
  finalAsChallenge.finalAsChallenge = true;

  // Has the same bindings as the default Tls, so a different first attempt can come only from the
  // version.
  const Tls tls12{true, "TLSv1.2", {"tls-unique", "tls-exporter"}};
  const Tls noBindings{true, "TLSv1.3", {}};
  const Case cases[] = {
      {"PLUS with tls-exporter on TLS 1.3", {}, {}, "SCRAM-SHA-1-PLUS", Attempts{"SCRAM-SHA-1-PLUS p=tls-exporter"}},
      {"PLUS with tls-unique on TLS 1.2", prosodyTls12, tls12, "SCRAM-SHA-1-PLUS",
       Attempts{"SCRAM-SHA-1-PLUS p=tls-unique"}},
      {"PLUS refused with tls-unique, retried with tls-exporter", exporterOnTls12, tls12, "SCRAM-SHA-1-PLUS",
       Attempts{"SCRAM-SHA-1-PLUS p=tls-unique", "SCRAM-SHA-1-PLUS p=tls-exporter"}},
      {"TLS 1.3: tls-unique only after tls-exporter was refused", ejabberdTls13, {}, "SCRAM-SHA-1-PLUS",
       Attempts{"SCRAM-SHA-1-PLUS p=tls-exporter", "SCRAM-SHA-1-PLUS p=tls-unique"}},
      {"no PLUS offered: flag y", prosodyTls13, {}, "SCRAM-SHA-1", Attempts{"SCRAM-SHA-1 y"}},
      {"XEP-0440 list honoured", advertisesUnique, tls12, "SCRAM-SHA-1-PLUS",
       Attempts{"SCRAM-SHA-1-PLUS p=tls-unique"}},
      {"XEP-0440 list without a type we know", advertisesUnknown, {}, "SCRAM-SHA-1", Attempts{"SCRAM-SHA-1 n"}},
      {"PLUS offered but no binding data", {}, noBindings, "SCRAM-SHA-1", Attempts{"SCRAM-SHA-1 n"}},
      {"SCRAM-SHA-1 preferred over PLAIN", scramAndPlain, noBindings, "SCRAM-SHA-1", Attempts{"SCRAM-SHA-1 n"}},
      {"PLAIN when it is the only one", plainOnly, {}, "PLAIN", Attempts{"PLAIN"}},
      {"server final message as a challenge", finalAsChallenge, {}, "SCRAM-SHA-1-PLUS",
       Attempts{"SCRAM-SHA-1-PLUS p=tls-exporter"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = Negotiate(c.server, c.tls);
    // An assertion, not an expectation, since the lines below dereference the session. It also
    // ends the test, leaving the remaining cases unrun.
    ASSERT_TRUE(run.session) << Text(run);
    EXPECT_EQ((*run.session)->Info().mechanism, c.mechanism);
    EXPECT_EQ(run.server->attempts, c.attempts);
    // No resource was asked for, so the server makes one up; every case has a new server and
    // therefore sees the same name.
    EXPECT_EQ((*run.session)->Info().bound.String(), "juliet@example.org/fake-1");
    EXPECT_EQ((*run.session)->Info().tlsVersion, c.tls.version);
  }
}

// Refusals of channel binding are never answered by a login without it on
// the same stream: a relay that strips SCRAM-SHA-1-PLUS from the features,
// or that binds a TLS session of its own, looks exactly like this.
TEST(Negotiate, RefusedChannelBindingIsADowngradeError) {
  struct Case {
    const char* name;
    FakeServerOptions server;
    Tls tls;
    std::vector<std::string> attempts;
    std::string text;  // contained in the error text
  };
  // The client has binding data and sees no PLUS, so it sends "y". The server can bind, concludes
  // that its offer was altered on the way, and refuses.
  FakeServerOptions strippedPlus;  // binds, but PLUS is not in the features
  strippedPlus.mechanisms = {"SCRAM-SHA-1", "PLAIN"};
  strippedPlus.canBind = true;
  FakeServerOptions bindsOtherwise;  // a relay: its binding is never ours
  // With no type accepted, the client goes through both of its types and then has to stop: two
  // attempts, and no third one with "n" or "y".
  bindsOtherwise.acceptedBindings = {};
  FakeServerOptions strippedWrongPassword = strippedPlus;
  strippedWrongPassword.password = "another one";
  // Lets "y" pass the first message, so that the refusal comes only after the proof, because of
  // the password. The error must mention the flag all the same, as the client cannot tell the two
  // causes apart.
  strippedWrongPassword.refuseYWithPlus = false;
  const Tls tls12{true, "TLSv1.2", {"tls-unique", "tls-exporter"}};
  const Case cases[] = {
      {"PLUS stripped: \"y\" refused", strippedPlus, {}, {"SCRAM-SHA-1 y"},
       "sasl: malformed-request; the server refused flag \"y\" (we can bind, it offered no SCRAM-SHA-1-PLUS): "
       "a downgrade may be under way"},
      {"PLUS stripped on TLS 1.2", strippedPlus, tls12, {"SCRAM-SHA-1 y"}, "a downgrade may be under way"},
      {"every binding type refused on TLS 1.2", bindsOtherwise, tls12,
       {"SCRAM-SHA-1-PLUS p=tls-unique", "SCRAM-SHA-1-PLUS p=tls-exporter"},
       "sasl: not-authorized; the server refused every channel binding: the password is wrong, or a downgrade may "
       "be under way"},
      {"every binding type refused on TLS 1.3", bindsOtherwise, {},
       {"SCRAM-SHA-1-PLUS p=tls-exporter", "SCRAM-SHA-1-PLUS p=tls-unique"}, "the server refused every channel binding"},
      {"\"y\" refused after the proof", strippedWrongPassword, {}, {"SCRAM-SHA-1 y"},
       "sasl: not-authorized; the server refused flag \"y\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = Negotiate(c.server, c.tls);
    ASSERT_FALSE(run.session);
    EXPECT_EQ(run.session.error().code(), Errc::Sasl);
    // Only a part is compared, as the full text has more around it, such as the server's address
    // in front.
    EXPECT_NE(run.session.error().text().find(c.text), std::string::npos) << run.session.error().text();
    // This is where a silent fallback would show: a further login without binding would add an
    // entry to the log.
    EXPECT_EQ(run.server->attempts, c.attempts);
  }
}

TEST(Negotiate, SendsHeaderAndBindsRequestedResource) {
  auto run = Negotiate({}, {}, "juliet@example.org/balcony");
  ASSERT_TRUE(run.session) << Text(run);
  // TLS is already on here, so there are two streams. With STARTTLS there is one more, see
  // StartTlsOnPlainConnection.
  ASSERT_EQ(run.server->headers.size(), 2u);  // before and after SASL
  std::string header(kClientHeader);
  EXPECT_EQ(run.server->headers[0], header);
  EXPECT_EQ(run.server->headers[1], header);
  EXPECT_EQ(run.server->requestedResource, "balcony");
  EXPECT_EQ((*run.session)->Info().bound.String(), "juliet@example.org/balcony");
  // The id of the stream opened after SASL, which replaces the first stream and its id.
  EXPECT_EQ((*run.session)->Info().streamId, "stream-2");

  auto unnamed = Negotiate({});
  ASSERT_TRUE(unnamed.session) << Text(unnamed);
  EXPECT_EQ(unnamed.server->requestedResource, "");
  // An empty requestedResource would also fit an empty element. The written bytes show that the
  // element is left out altogether.
  EXPECT_EQ(unnamed.wire->AllWritten().find("<resource"), std::string::npos);
}

// The binding and session requests take their ids from the configured
// source, and the negotiated session goes on with it.
TEST(Negotiate, IdsComeFromTheConfiguredSource) {
  // Set up by hand, since the helper above has no parameter for the id source.
  auto fake = zelltest::MakeMemoryConnection();
  for (std::string type : {"tls-unique", "tls-exporter"}) fake.wire->SetChannelBinding(type, "binding data of " + type);
  FakeServerOptions options;
  // A required session makes the client send a second request after the bind, so two ids are used
  // up during negotiation.
  options.session = FakeServerOptions::LegacySession::Required;
  FakeServer server(fake.wire, options);
  StreamConfig config;
  config.from = *Jid::Parse("juliet@example.org");
  config.password = kPassword;
  config.stanzaIds = zelltest::CountingStanzaIds("n-");
  auto session = xmpp::Negotiate(Context::Background(), std::move(fake.connection), std::move(config));
  ASSERT_TRUE(session) << session.error().text();
  const std::string written = fake.wire->AllWritten();
  EXPECT_NE(written.find("<iq type='set' id='n-1'><bind "), std::string::npos) << written;
  EXPECT_NE(written.find("<iq type='set' id='n-2' to='example.org'><session "), std::string::npos) << written;
  // Continuing at 3 after n-1 and n-2 shows that the session holds the same source: a new one
  // would start over, and an id drawn but not sent would leave a gap.
  EXPECT_EQ((*session)->NewStanzaId(), "n-3");
}

// The upgrade path: the client must ask for TLS itself, with the domain of its address as the name
// to verify, and start a new stream on top of it.
TEST(Negotiate, StartTlsOnPlainConnection) {
  auto run = Negotiate({}, Tls{false, "", {}});
  ASSERT_TRUE(run.session) << Text(run);
  auto settings = run.wire->StartTlsSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->serverName, "example.org");
  EXPECT_EQ(settings->alpn, "");
  // One header each on the plain stream, after the TLS handshake and after SASL.
  EXPECT_EQ(run.server->headers.size(), 3u);
  EXPECT_FALSE((*run.session)->Info().directTls);
}

TEST(Negotiate, LegacySessionOnlyWhenRequired) {
  // Only the first entry spells out std::pair; the element type of the list is deduced from it,
  // and the braces of the others are converted to it.
  for (auto [mode, expected] : {std::pair{FakeServerOptions::LegacySession::Absent, false},
                                {FakeServerOptions::LegacySession::Optional, false},
                                {FakeServerOptions::LegacySession::Required, true}}) {
    FakeServerOptions options;
    options.session = mode;
    auto run = Negotiate(options);
    ASSERT_TRUE(run.session) << Text(run);
    EXPECT_EQ(run.server->sessionRequested, expected) << static_cast<int>(mode);
  }
}

// Each case breaks one stage of the login, from the stream header to the resource binding. The
// attempt count shows how far the client got and whether it tried again.
TEST(Negotiate, FailuresAreErrorsWithTheirCause) {
  struct Case {
    const char* name;
    FakeServerOptions server;
    Tls tls;
    Errc code;
    std::string text;  // contained in the error text
    std::size_t attempts;
  };
  FakeServerOptions noStartTls;
  noStartTls.offerStartTls = false;
  // Counts as two attempts with the default offer: a wrong password and a refused binding both
  // come back as not-authorized, so the client tries its second binding type before giving up.
  FakeServerOptions wrongPassword;
  wrongPassword.password = "another one";
  // Without PLUS there is one "y" attempt and no second type to try. PLAIN is on offer too, but
  // falling back to it would hand over the password itself.
  FakeServerOptions wrongPasswordNoPlus = wrongPassword;
  wrongPasswordNoPlus.mechanisms = {"SCRAM-SHA-1", "PLAIN"};
  FakeServerOptions wrongPasswordPlain = wrongPassword;
  wrongPasswordPlain.mechanisms = {"PLAIN"};
  FakeServerOptions disabled;
  // Unlike not-authorized, this condition cannot be due to the binding type, so the client must
  // stop after one attempt although it has a second type left.
  disabled.failureCondition = "account-disabled";
  disabled.password = "another one";
  FakeServerOptions scram256;
  scram256.mechanisms = {"SCRAM-SHA-256"};
  // Here the client is the one that refuses: its own proof was accepted, but the server's
  // signature does not show that it knows the password.
  FakeServerOptions badSignature;
  badSignature.badServerSignature = true;
  // Concerns the resource, not the channel: the login has succeeded by then, which is why one
  // attempt is counted.
  FakeServerOptions bindConflict;
  bindConflict.bindError = "conflict";
  FakeServerOptions hostUnknown;
  hostUnknown.streamErrorOnHeader = "host-unknown";
  const Case cases[] = {
      {"plain stream without STARTTLS", noStartTls, Tls{false, "", {}}, Errc::Tls,
       "server does not offer STARTTLS; refusing to authenticate over an unencrypted stream", 0},
      {"wrong password", wrongPassword, {}, Errc::Sasl, "sasl: not-authorized", 2},
      {"wrong password, no PLUS: y, never n or PLAIN", wrongPasswordNoPlus, {}, Errc::Sasl, "sasl: not-authorized",
       1},
      {"wrong password with PLAIN", wrongPasswordPlain, {}, Errc::Sasl, "sasl: not-authorized", 1},
      {"account disabled: no second attempt", disabled, {}, Errc::Sasl, "sasl: account-disabled", 1},
      {"no mechanism in common", scram256, {}, Errc::Sasl, "sasl: no usable mechanism (the server offers: SCRAM-SHA-256)", 0},
      {"server signature does not verify", badSignature, {}, Errc::Sasl, "sasl: ", 1},
      {"binding refused", bindConflict, {}, Errc::Bind, "bind: conflict", 1},
      {"stream error", hostUnknown, {}, Errc::Stream, "stream error: host-unknown (go away)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = Negotiate(c.server, c.tls);
    ASSERT_FALSE(run.session);
    EXPECT_EQ(run.session.error().code(), c.code) << run.session.error().text();
    EXPECT_NE(run.session.error().text().find(c.text), std::string::npos) << run.session.error().text();
    EXPECT_EQ(run.server->attempts.size(), c.attempts);
    EXPECT_EQ(run.session.error().text().find(kPassword), std::string::npos);
    // Checks the server's count against the bytes sent: with no attempt expected, not even the
    // start of a login may be on the wire.
    EXPECT_EQ(run.wire->AllWritten().find("<auth") != std::string::npos, c.attempts > 0 || c.code == Errc::Bind);
  }
}

// Within a run the server is expected to offer at least what it offered at
// the first login; less is refused before any credential goes out.
TEST(Negotiate, WeakerMechanismsThanBeforeAreADowngrade) {
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    // Compared by strength: PLUS, then plain SCRAM, then PLAIN. With SCRAM-SHA-1 expected, an
    // offer of only PLAIN is refused, while one that adds PLUS is accepted.
    std::string expected;
    bool refused;
  };
  const Case cases[] = {
      {"first login of the run, PLAIN only", {"PLAIN"}, "", false},
      {"PLUS stripped", {"SCRAM-SHA-1", "PLAIN"}, "SCRAM-SHA-1-PLUS", true},
      {"SCRAM stripped, PLAIN left", {"PLAIN"}, "SCRAM-SHA-1", true},
      {"everything of ours stripped", {"SCRAM-SHA-256"}, "PLAIN", true},
      {"the same again", {"SCRAM-SHA-1", "PLAIN"}, "SCRAM-SHA-1", false},
      {"more than before", {"SCRAM-SHA-1-PLUS", "SCRAM-SHA-1"}, "SCRAM-SHA-1", false},
      {"PLAIN as before", {"PLAIN"}, "PLAIN", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServerOptions server;
    server.mechanisms = c.offered;
    // With this off, a refusal in this test comes from the client's own comparison and not from
    // the server's answer to "y".
    server.refuseYWithPlus = false;
    auto run = Negotiate(server, {}, "juliet@example.org", std::chrono::seconds(5), {.expectedMechanism = c.expected, .failedBefore = {}});
    // The comparison has to happen as soon as the features arrive. A refusal after the auth
    // element would come too late, as PLAIN already carries the password there.
    EXPECT_EQ(run.wire->AllWritten().find("<auth") != std::string::npos, !c.refused);
    if (!c.refused) {
      ASSERT_TRUE(run.session) << Text(run);
      // The lists are written strongest first, so the front is what the session has to report, not
      // what was expected: "more than before" expects SCRAM-SHA-1 and reports SCRAM-SHA-1-PLUS.
      EXPECT_EQ((*run.session)->Info().strongestOffered, c.offered.front() == "SCRAM-SHA-256" ? "" : c.offered.front());
      continue;
    }
    ASSERT_FALSE(run.session);
    EXPECT_EQ(run.session.error().code(), make_error_code(SaslErrc::Downgrade));
    EXPECT_NE(run.session.error().text().find("sasl: the server offered " + c.expected + " at the first login"),
              std::string::npos)
        << Text(run);
    EXPECT_NE(run.session.error().text().find("a downgrade may be under way"), std::string::npos) << Text(run);
  }
}

// RFC 6120 section 7.7: the server binds a resource of the account that
// logged in. Case differences are the same account.
TEST(Negotiate, BoundAddressOfAnotherAccountEndsTheLogin) {
  struct Case {
    const char* name;
    std::string bound;
    bool accepted;
  };
  // The bare address decides. The resource is the server's choice, so "/other" is fine although
  // nobody asked for it, while a different name or domain, or a missing name, ends the login.
  const Case cases[] = {
      {"another account elsewhere", "mallory@evil.example/x", false},
      {"another account here", "romeo@example.org/x", false},
      {"the domain alone", "example.org/x", false},
      {"the account in other case", "Juliet@EXAMPLE.org/other", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServerOptions server;
    server.boundJid = c.bound;
    auto run = Negotiate(server);
    if (c.accepted) {
      ASSERT_TRUE(run.session) << Text(run);
      EXPECT_EQ((*run.session)->Info().bound.BareString(), "juliet@example.org");
      continue;
    }
    ASSERT_FALSE(run.session);
    EXPECT_EQ(run.session.error().code(), Errc::Bind) << Text(run);
    // The message quotes the server's address as it was sent, next to the account the client
    // logged in for.
    EXPECT_NE(Text(run).find("bind: the server bound \"" + c.bound + "\", which is not the account juliet@example.org"),
              std::string::npos)
        << Text(run);
  }
}

// A negotiation that fails on a fallback candidate reports the earlier
// candidates' failures with its own, the most telling first.
TEST(Negotiate, FailureOnAFallbackNamesTheEarlierCandidates) {
  const Error unverified(DialErrc::TlsUnverified,
                         "dial tcp example.org:5223: tls handshake: certificate verify failed: hostname mismatch");
  FakeServerOptions stalls;
  // The server goes silent after the client's header, so this run ends by its timeout, kept to 100
  // ms below.
  stalls.stallAtWrite = 1;
  FakeServerOptions wrongPassword;
  wrongPassword.password = "another one";
  {
    SCOPED_TRACE("stalled fallback: the certificate said more");
    auto run = Negotiate(stalls, {}, "juliet@example.org", std::chrono::milliseconds(100), {.expectedMechanism = {}, .failedBefore = {unverified}});
    ASSERT_FALSE(run.session);
    // A timeout says little, so the earlier certificate failure takes the lead with both its code
    // and its text, and the timeout moves into the "also tried" part.
    EXPECT_EQ(run.session.error().code(), make_error_code(DialErrc::TlsUnverified));
    EXPECT_TRUE(Text(run).starts_with(unverified.text() + " (also tried: fake:5222: negotiation timed out")) << Text(run);
  }
  {
    SCOPED_TRACE("refused login on the fallback: the server's own answer");
    auto run = Negotiate(wrongPassword, {}, "juliet@example.org", std::chrono::seconds(5), {.expectedMechanism = {}, .failedBefore = {unverified}});
    ASSERT_FALSE(run.session);
    // An answer from the server says more than a failed handshake elsewhere, so here the order is
    // reversed and the earlier failure follows in brackets.
    EXPECT_EQ(run.session.error().code(), Errc::Sasl);
    EXPECT_TRUE(Text(run).starts_with("fake:5222: sasl: not-authorized")) << Text(run);
    EXPECT_NE(Text(run).find("(also tried: " + unverified.text() + ")"), std::string::npos) << Text(run);
  }
}

// The worst case for a plain stream: PLAIN is the one mechanism offered and there is no way to
// encrypt, so a login would send the password readable by anyone on the path.
TEST(Negotiate, PlainStreamNeverAuthenticates) {
  FakeServerOptions options;
  options.offerStartTls = false;
  options.mechanisms = {"PLAIN"};
  auto run = Negotiate(options, Tls{false, "", {}});
  ASSERT_FALSE(run.session);
  EXPECT_EQ(run.wire->AllWritten().find("<auth"), std::string::npos);
  // A failed negotiation must also close the connection it was given.
  EXPECT_TRUE(run.wire->Closed());
}

TEST(Negotiate, StallingServerTimesOut) {
  for (int stallAt : {1, 2, 3, 4}) {  // header, auth, response, restart
    SCOPED_TRACE(stallAt);
    FakeServerOptions options;
    options.stallAtWrite = stallAt;
    auto started = Clock::now();
    auto run = Negotiate(options, {}, "juliet@example.org", std::chrono::milliseconds(150));
    ASSERT_FALSE(run.session);
    EXPECT_EQ(run.session.error().code(), Errc::Timeout) << run.session.error().text();
    // The bound lies well above the 150 ms timeout, to leave room for slow machines, but below the
    // helper's default of 5 s, so a timeout that is not applied would be noticed.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  }
}

TEST(Negotiate, CancelledContextEndsIt) {
  auto fake = zelltest::MakeMemoryConnection();
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // Nobody else can end the wait below in time, so the cancel has to come from another thread
  // while the negotiation is blocked. The delay gives it time to get there.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  StreamConfig config;
  config.from = *Jid::Parse("juliet@example.org");
  auto r = xmpp::Negotiate(ctx, std::move(fake.connection), config);  // nobody answers
  // Joined before the first assertion, because a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), Errc::Cancelled);
}

// Every transport operation of a full negotiation (STARTTLS included) fails
// in turn; each must end in an error value, until none fails.
TEST(Negotiate, FailureAtEveryOperation) {
  for (int n = 1;; ++n) {
    // Bounds the loop, which otherwise ends only with a success.
    ASSERT_LT(n, 200) << "negotiation never succeeded";
    auto fake = zelltest::MakeMemoryConnection(false, "");
    fake.wire->SetChannelBinding("tls-exporter", "binding data of tls-exporter");
    FakeServer server(fake.wire, {});
    // Set after the server is attached and before the client starts. Once n is larger than the
    // number of operations in a negotiation, nothing fails and the login goes through.
    fake.wire->FailOperation(n);
    StreamConfig config;
    config.from = *Jid::Parse("juliet@example.org/r");
    config.password = kPassword;
    config.negotiationTimeout = std::chrono::seconds(5);
    auto r = xmpp::Negotiate(Context::Background(), std::move(fake.connection), config);
    if (r) {
      // Guards the test itself: a success at n = 1 would mean that no failure was ever injected.
      // More than ten rounds must have failed first.
      EXPECT_GT(n, 10);
      break;
    }
    // A broken transport has to be reported as such. A timeout would mean that the failure was
    // swallowed and the client waited out its 5 s.
    EXPECT_NE(r.error().code(), Errc::Timeout) << "n=" << n << ": " << r.error().text();
    EXPECT_FALSE(r.error().text().empty()) << "n=" << n;
  }
}

}  // namespace
}  // namespace xmpp
