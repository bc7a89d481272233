#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "xmpp/dial.h"

namespace xmpp {
namespace {

using namespace std::chrono_literals;

// ---- Candidate order ----------------------------------------------------

TEST(OrderSrvTargets, PriorityThenWeightedDraw) {
  // One draw is expected for each record, the last of a priority included, so draws, order and
  // totals have the same length in each row.
  struct Case {
    std::string name;
    std::vector<SrvTarget> in;
    std::vector<std::uint32_t> draws;   // what pick returns, in turn
    std::vector<std::string> order;     // hosts expected
    std::vector<std::uint32_t> totals;  // totals pick must be asked with
  };
  // In "draw lands on the heaviest" the zero weight c stands first, giving running sums c 0, a 10,
  // b 30. The draw 15 passes c and a and lands on b. With c and a left the total is 10, and draw 0
  // takes c at once; a is then drawn from its own total of 10. A draw thus picks the first record
  // whose running sum is at least the draw, which is why a draw of 0 can reach a zero weight.
  const std::vector<Case> cases = {
      {"priority ascending, zero weights keep their order",
       {{"a", 1, 20, 0}, {"b", 1, 10, 0}, {"c", 1, 10, 0}},
       {0, 0, 0},
       {"b", "c", "a"},
       {0, 0, 0}},
      {"draw lands on the heaviest",
       {{"a", 1, 10, 10}, {"b", 1, 10, 20}, {"c", 1, 10, 0}},
       {15, 0, 10},
       {"b", "c", "a"},
       {30, 10, 10}},
      {"zero draw picks a zero weight first",
       {{"a", 1, 10, 10}, {"z", 1, 10, 0}},
       {0, 10},
       {"z", "a"},
       {10, 10}},
      {"draw at the running sum's edge picks that record",
       {{"a", 1, 10, 10}, {"b", 1, 10, 20}},
       {10, 20},
       {"a", "b"},
       {30, 20}},
      {"each priority drawn on its own",
       {{"late", 1, 5, 1}, {"x", 1, 0, 3}, {"y", 1, 0, 1}},
       {4, 1, 1},
       {"y", "x", "late"},
       {4, 3, 1}},
      {"out-of-range draw is clamped", {{"a", 1, 0, 1}, {"b", 1, 0, 1}}, {99, 99}, {"b", "a"}, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t next = 0;
    std::vector<std::uint32_t> totals;
    // The picker is scripted instead of random, which makes the order repeatable. Once the script
    // runs out it answers 0 rather than read past the end; the surplus call still shows up as an
    // extra entry in totals.
    auto out = OrderSrvTargets(c.in, [&](std::uint32_t total) {
      totals.push_back(total);
      return next < c.draws.size() ? c.draws[next++] : 0;
    });
    std::vector<std::string> hosts;
    for (const auto& t : out) hosts.push_back(t.host);
    EXPECT_EQ(hosts, c.order);
    EXPECT_EQ(totals, c.totals);
  }
}

// An empty list is a successful lookup that offers no service, which is not the same as a failed
// one. A lookup error is reported only when both lookups failed; one empty answer beside a failure
// gives "no XMPP service found" instead.
TEST(MergeCandidates, DirectTlsFirstAndErrors) {
  using Lookup = Result<std::vector<SrvTarget>>;
  // The fields are host, port, priority and weight. The records are already in order, so the
  // expected peers also show that merging keeps each list's own order.
  const Lookup tls = std::vector<SrvTarget>{{"t1", 5223, 0, 0}, {"t2", 443, 1, 0}};
  const Lookup plain = std::vector<SrvTarget>{{"p1", 5222, 0, 0}};
  const Lookup none = std::vector<SrvTarget>{};
  const Lookup tlsErr = Fail(Errc::Dns, "lookup _xmpps-client._tcp.d: boom");
  const Lookup plainErr = Fail(Errc::Dns, "lookup _xmpp-client._tcp.d: bang");
  struct Case {
    std::string name;
    Lookup xmpps, xmpp;
    std::vector<std::string> peers;  // host:port:tls
    std::string error;
  };
  const std::vector<Case> cases = {
      {"both", tls, plain, {"t1:5223:1", "t2:443:1", "p1:5222:0"}, ""},
      {"direct TLS failed", tlsErr, plain, {"p1:5222:0"}, ""},
      {"plain failed", tls, plainErr, {"t1:5223:1", "t2:443:1"}, ""},
      {"both failed: the direct-TLS error", tlsErr, plainErr, {}, "lookup _xmpps-client._tcp.d: boom"},
      {"dot targets on both", none, none, {}, "no XMPP service found at d"},
      {"dot and a failure", none, plainErr, {}, "no XMPP service found at d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = MergeCandidates("d", c.xmpps, c.xmpp);
    // A non-empty error text marks a row that must fail; its peers list is left empty and is not
    // looked at.
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    std::vector<std::string> peers;
    for (const auto& d : *r) peers.push_back(d.host + ":" + std::to_string(d.port) + ":" + (d.directTls ? "1" : "0"));
    EXPECT_EQ(peers, c.peers);
  }
}

// When every candidate fails, the reason shown first is the one that says
// why; the rest follow, and the chosen one stays the error's cause.
TEST(MostTellingFailure, VerificationOverRefusalServerAnswerOverBoth) {
  const Error unverified(DialErrc::TlsUnverified, "a:5223: certificate verify failed: self-signed certificate");
  const Error oldTls(DialErrc::Tls, "a:5223: tls handshake: unsupported protocol");
  const Error refused(DialErrc::Connect, "a:5222: connection refused");
  const Error reset(DialErrc::Io, "a:5222: read: connection reset by peer");
  const Error closed(DialErrc::Closed, "a:5222: connection closed by peer");
  const Error timedOut(StreamErrc::TimedOut, "a:5222: negotiation timed out after 10 ms");
  const Error refusedLogin(SaslErrc::Refused, "a:5222: sasl: not-authorized");
  const Error refusedSecond(DialErrc::Connect, "b:5222: connection refused");
  struct Case {
    const char* name;
    std::vector<Error> failures;
    std::string text;
    std::error_code code;
  };
  // Taken together the rows rank the failures: the server's refusal of the login, then an
  // unverified certificate, then another TLS failure or a timeout, then refused, reset or closed
  // connections. Between equals the later one wins, so a:5222 refused and then b:5222 refused
  // reports b first and a under "also tried".
  const Case cases[] = {
      {"one failure as it is", {refused}, refused.text(), refused.code()},
      {"verification, then refused", {unverified, refused},
       unverified.text() + " (also tried: " + refused.text() + ")", unverified.code()},
      {"verification, then reset", {unverified, reset}, unverified.text() + " (also tried: " + reset.text() + ")",
       unverified.code()},
      {"old TLS, then closed", {oldTls, closed}, oldTls.text() + " (also tried: " + closed.text() + ")",
       oldTls.code()},
      {"timed out over refused", {refused, timedOut}, timedOut.text() + " (also tried: " + refused.text() + ")",
       timedOut.code()},
      {"verification over a later old TLS", {oldTls, unverified},
       unverified.text() + " (also tried: " + oldTls.text() + ")", unverified.code()},
      {"the server's refusal over verification", {unverified, refusedLogin},
       refusedLogin.text() + " (also tried: " + unverified.text() + ")", refusedLogin.code()},
      {"equals: the last", {refused, refusedSecond}, refusedSecond.text() + " (also tried: " + refused.text() + ")",
       refusedSecond.code()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Error e = MostTellingFailure(c.failures);
    EXPECT_EQ(e.text(), c.text);
    EXPECT_EQ(e.code(), c.code);
  }
  // Joining the texts must not cost the error its kind: callers can still test for a TLS failure.
  EXPECT_TRUE(MostTellingFailure({unverified, refused}).Is(Errc::Tls));
}

// An address has no SRV records, so the answer is one target made of the domain as given, brackets
// included, and the port passed in.
TEST(LookupSrv, IpLiteralIsNotLookedUp) {
  for (std::string domain : {"127.0.0.1", "[::1]"}) {
    SCOPED_TRACE(domain);
    auto r = LookupSrv("xmpps-client", domain, 5223);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].host, domain);
    EXPECT_EQ((*r)[0].port, 5223);
  }
}

// ---- Certificates made for the test -------------------------------------

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
// Certificates and keys are reference counted in OpenSSL. The deleters drop just the reference
// held here, so an SSL_CTX that was given the same objects keeps its own.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// For a CA the key signs other certificates; for a server it is what the TLS handshake proves
// possession of.
struct Identity {
  Key key;
  Cert cert;
};

// The context names issuer and subject because some extensions are built from them. An ASSERT in
// this helper returns from the helper only, so the caller goes on after a failure.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  ASSERT_NE(ext, nullptr);
  // X509_add_ext stores a copy, so the extension made here still has to be freed. The position -1
  // appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed CA when `issuer` is null, else a server certificate for
// `name` signed by it.
Identity MakeIdentity(const std::string& name, const Identity* issuer) {
  // Shared by all calls, so no two certificates of a run carry the same serial number, even under
  // the same issuer.
  static long serial = 1;
  Identity id{Key(EVP_EC_gen("P-256")), Cert(X509_new())};
  X509* x = id.cert.get();
  // The field counts from zero: 2 stands for X.509 version 3, the version that allows the
  // extensions added below.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // Valid from an hour ago until a day from now, so a small clock step cannot make the certificate
  // not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, id.key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // A self-signed certificate is its own issuer. Its subject must be filled in before this point,
  // because the issuer name is copied from it below.
  X509* issuerCert = issuer ? issuer->cert.get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(issuerCert));
  if (issuer == nullptr) {
    AddExt(x, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(x, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(x, issuerCert, NID_basic_constraints, "CA:FALSE");
    // The host name check goes by this entry: a client expecting other.test must turn down a
    // certificate made for example.test.
    AddExt(x, issuerCert, NID_subject_alt_name, ("DNS:" + name).c_str());
  }
  // Signing comes last, since the signature covers the fields and extensions set above; a later
  // change would invalidate it.
  X509_sign(x, issuer ? issuer->key.get() : id.key.get(), EVP_sha256());
  return id;
}

std::string Pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // This yields a pointer into the BIO's own buffer, without a terminating zero. The bytes are
  // copied out by length before BIO_free releases them.
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

// ---- A TLS server on 127.0.0.1 ------------------------------------------

enum class Behaviour {
  Tls,            // handshake, send the payload, close with close_notify
  TlsTruncate,    // handshake, send the payload, close TCP without close_notify
  PlainThenTls,   // send "proceed" in the clear, then handshake and send the payload
  Hold,           // accept TCP and never answer
};

// Filled in on the server's thread and handed over as a copy once its coroutine ends. The last two
// fields are the server's view of the channel binding data, to be compared with what the client's
// transport reports.
struct ServerView {
  bool handshook = false;
  std::string sni;
  std::string alpnOffered;  // ALPN list as offered, wire format
  std::string peerFinished;
  std::string exporter;
};

constexpr std::string_view kPayload = "hello over tls";

// Serves a single connection. The constructor starts listening before the thread runs, so a client
// may connect as soon as construction is done. After that only the io thread touches view_; the
// promise carries the result to the test thread.
class TestServer {
 public:
  // Port 0 lets the system choose a free port, which port() reads back. A maxVersion of 0 leaves
  // the library's version range as it is.
  TestServer(Behaviour behaviour, const Identity& identity, int maxVersion = 0)
      : behaviour_(behaviour), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), ssl_(asio::ssl::context::tls_server) {
    SSL_CTX* native = ssl_.native_handle();
    SSL_CTX_use_certificate(native, identity.cert.get());
    SSL_CTX_use_PrivateKey(native, identity.key.get());
    if (maxVersion != 0) SSL_CTX_set_max_proto_version(native, maxVersion);
    // Lowering the maximum alone is not enough for TLS 1.1: the minimum must come down too, and
    // OpenSSL's higher security levels rule that version out.
    if (maxVersion != 0 && maxVersion < TLS1_2_VERSION) {
      SSL_CTX_set_min_proto_version(native, maxVersion);
      SSL_CTX_set_cipher_list(native, "DEFAULT:@SECLEVEL=0");
    }
    SSL_CTX_set_alpn_select_cb(native, &TestServer::SelectAlpn, this);
    // The completion handler runs however Serve ends, also after an early co_return, so View gets
    // an answer for a failed handshake as well.
    asio::co_spawn(io_, Serve(), [this](std::exception_ptr) { done_.set_value(view_); });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestServer() {
    // Stopping makes run() return even while Serve is still waiting, as in Hold. The join then
    // ensures that no handler uses the members while they are destroyed.
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // What the server saw, once its side is done.
  ServerView View() {
    // May be called once per server, because a promise hands out its future only once. Under Hold
    // the coroutine does not end, so a call there would run into the ten-second bound.
    auto f = done_.get_future();
    if (f.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the test server did not finish";
      return {};
    }
    return f.get();
  }

 private:
  static int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                        unsigned int inlen, void* arg) {
    // OpenSSL takes a plain function pointer, so the object comes back through the argument
    // registered with the callback. The callback runs only when the client offers ALPN; otherwise
    // alpnOffered stays empty.
    auto* self = static_cast<TestServer*>(arg);
    self->view_.alpnOffered.assign(reinterpret_cast<const char*>(in), inlen);
    // Wire format is a length byte and then the name: 0x0b is 11, the length of "xmpp-client". The
    // sizeof minus 1 below leaves out the terminating zero, giving 12 bytes. The array is static
    // because the selected pointer may point into it after the return.
    static const unsigned char kProto[] = "\x0bxmpp-client";
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, outlen, kProto, sizeof kProto - 1, in, inlen) != OPENSSL_NPN_NEGOTIATED) {
      // With no protocol in common the handshake goes on without ALPN instead of failing.
      return SSL_TLSEXT_ERR_NOACK;
    }
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
  }

  asio::awaitable<void> Serve() {
    std::error_code ec;
    auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    if (behaviour_ == Behaviour::Hold) {
      // The wait keeps the accepted socket open and silent. It is ended by io_.stop() in the
      // destructor, long before the hour is over.
      asio::steady_timer forever(io_, 1h);
      co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }
    if (behaviour_ == Behaviour::PlainThenTls) {
      co_await asio::async_write(socket, asio::buffer(std::string_view("proceed")),
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
    asio::ssl::stream<asio::ip::tcp::socket> tls(std::move(socket), ssl_);
    co_await tls.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    // Leaves handshook false, which is how a test sees that the client broke off the handshake.
    if (ec) co_return;
    SSL* ssl = tls.native_handle();
    view_.handshook = true;
    if (const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) view_.sni = sni;
    unsigned char buf[EVP_MAX_MD_SIZE];
    // The call fills buf and returns the length while the arguments are evaluated, so the bytes
    // are there before assign reads them.
    view_.peerFinished.assign(reinterpret_cast<char*>(buf), SSL_get_peer_finished(ssl, buf, sizeof buf));
    std::string exporter(32, '\0');
    // The label is 24 characters long and goes with an empty context that is still marked as
    // present, as the tls-exporter binding defines it. The client must derive the same 32 bytes
    // from its end.
    if (SSL_export_keying_material(ssl, reinterpret_cast<unsigned char*>(exporter.data()), 32,
                                   "EXPORTER-Channel-Binding", 24, nullptr, 0, 1) == 1) {
      view_.exporter = exporter;
    }
    co_await asio::async_write(tls, asio::buffer(kPayload), asio::redirect_error(asio::use_awaitable, ec));
    if (behaviour_ == Behaviour::TlsTruncate) {
      // Closing the TCP socket under the TLS stream skips close_notify, so the client meets a
      // truncated stream.
      tls.next_layer().close(ec);
    } else {
      // Sends close_notify and then waits for the client's, so the coroutine ends only once the
      // client closes too.
      co_await tls.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  Behaviour behaviour_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ssl::context ssl_;
  ServerView view_;
  std::promise<ServerView> done_;
  std::thread thread_;
};

// ---- Dialing -----------------------------------------------------------

class DialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running side by side out of each other's files.
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("zell-test-dial-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_ / "certs");
    ca_ = new Identity(MakeIdentity("zell test CA", nullptr));
    // The CA has to exist first, as its key signs this certificate.
    server_ = new Identity(MakeIdentity("example.test", ca_));
    rogue_ = new Identity(MakeIdentity("example.test", nullptr));  // trusted by no one
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // client reads it.
    std::ofstream(*dir_ / "ca.pem") << Pem(ca_->cert.get());
    // The client trusts exactly the test CA.
    setenv("SSL_CERT_FILE", (*dir_ / "ca.pem").c_str(), 1);
    // An empty directory, so that the system's own certificates are not found through the default
    // path.
    setenv("SSL_CERT_DIR", (*dir_ / "certs").c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete ca_;
    delete server_;
    delete rogue_;
  }

  static Result<Connection> DialLocal(std::uint16_t port, bool directTls, const std::string& name = "example.test",
                                      const Context& ctx = Context::Background(), DialOptions options = {}) {
    return DialCandidateAddress(ctx, DialCandidate{"127.0.0.1", port, directTls}, name, options);
  }

  static std::string Peer(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

  template <class T>
  static Result<T> Run(Connection& c, asio::awaitable<Result<T>> op) {
    // Turns one transport operation into a blocking call: it is queued on the connection's
    // io_context, run on this thread, and its result taken from the future.
    auto f = asio::co_spawn(*c.io, std::move(op), asio::use_future);
    // A run that has used up its work leaves the io_context stopped. Without the restart the next
    // run() would return at once and get() would wait for ever.
    c.io->restart();
    c.io->run();
    return f.get();
  }

  // Everything the peer sends until the end of its stream, and that end.
  static std::pair<std::string, Error> ReadAll(Connection& c) {
    std::string got;
    std::array<char, 64> buf{};
    for (;;) {
      auto n = Run(c, c.transport->ReadSome(buf));
      // An orderly end arrives as an error too, so this is the loop's only way out and the bytes
      // gathered so far go back with it.
      if (!n) return {got, n.error()};
      got.append(buf.data(), *n);
    }
  }

  static inline std::filesystem::path* dir_ = nullptr;
  static inline Identity* ca_ = nullptr;
  static inline Identity* server_ = nullptr;
  static inline Identity* rogue_ = nullptr;
};

TEST_F(DialTest, DirectTlsSessions) {
  struct Case {
    std::string name;
    Behaviour behaviour;
    int maxVersion;
    std::string version;
    std::error_code endCause;  // the library's code behind the end of the stream
  };
  const std::vector<Case> cases = {
      {"TLS 1.3, close_notify", Behaviour::Tls, 0, "TLSv1.3", asio::error::eof},
      {"TLS 1.3, closed without close_notify", Behaviour::TlsTruncate, 0, "TLSv1.3", asio::ssl::error::stream_truncated},
      {"TLS 1.2", Behaviour::Tls, TLS1_2_VERSION, "TLSv1.2", asio::error::eof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.behaviour, *server_, c.maxVersion);
    auto conn = DialLocal(server.port(), true);
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_TRUE(conn->directTls);
    EXPECT_EQ(conn->peer, Peer(server.port()));
    EXPECT_TRUE(conn->transport->Secure());
    EXPECT_EQ(conn->transport->TlsVersion(), c.version);

    auto [got, end] = ReadAll(*conn);
    EXPECT_EQ(got, kPayload);
    // Both ways of ending count as Closed for a caller; only the cause tells close_notify from a
    // cut connection.
    EXPECT_EQ(end.code(), Errc::Closed) << end.text();
    ASSERT_NE(end.cause(), nullptr);
    EXPECT_EQ(end.cause()->code(), c.endCause);
    conn->transport->Close();  // ends the server's wait for our close_notify

    ServerView view = server.View();
    ASSERT_TRUE(view.handshook);
    EXPECT_EQ(view.sni, "example.test");
    EXPECT_EQ(view.alpnOffered, "\x0bxmpp-client");
    // tls-unique is our Finished message, which the server saw as the peer's.
    EXPECT_EQ(conn->transport->ChannelBinding("tls-unique"), view.peerFinished);
    if (c.version == "TLSv1.3") {
      EXPECT_EQ(conn->transport->ChannelBinding("tls-exporter"), view.exporter);
    } else {
      // On TLS 1.2 the transport offers no exporter binding, although the server has exported a
      // value of its own.
      EXPECT_EQ(conn->transport->ChannelBinding("tls-exporter"), std::nullopt);
    }
    EXPECT_EQ(conn->transport->ChannelBinding("tls-server-end-point"), std::nullopt);
  }
}

TEST_F(DialTest, StartTlsUpgradesInPlace) {
  TestServer server(Behaviour::PlainThenTls, *server_);
  auto conn = DialLocal(server.port(), false);
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_FALSE(conn->directTls);
  EXPECT_FALSE(conn->transport->Secure());
  EXPECT_EQ(conn->transport->TlsVersion(), "");
  EXPECT_EQ(conn->transport->ChannelBinding("tls-unique"), std::nullopt);

  std::array<char, 7> plain{};
  std::string got;
  while (got.size() < 7) {
    // Asks for no more than is missing, so the read cannot run past "proceed" into bytes that
    // belong to TLS. If 3 bytes come first, the next read allows 4.
    auto n = Run(*conn, conn->transport->ReadSome(std::span(plain).first(7 - got.size())));
    ASSERT_TRUE(n) << n.error().text();
    got.append(plain.data(), *n);
  }
  EXPECT_EQ(got, "proceed");

  auto secured = Run(*conn, conn->transport->StartTls(TlsSettings{"example.test", ""}));
  ASSERT_TRUE(secured) << secured.error().text();
  EXPECT_TRUE(conn->transport->Secure());
  // A second upgrade must fail without harming the session: the payload is still read in full
  // below.
  auto again = Run(*conn, conn->transport->StartTls(TlsSettings{"example.test", ""}));
  EXPECT_FALSE(again);

  auto [rest, end] = ReadAll(*conn);
  EXPECT_EQ(rest, kPayload);
  EXPECT_EQ(end.code(), Errc::Closed);
  conn->transport->Close();
  ServerView view = server.View();
  EXPECT_EQ(view.sni, "example.test");
  EXPECT_EQ(view.alpnOffered, "");  // ALPN only on direct TLS
}

TEST_F(DialTest, TlsFailures) {
  struct Case {
    std::string name;
    const Identity* identity;
    std::string serverName;
    int maxVersion;
    std::string reason;  // after "dial tcp 127.0.0.1:PORT: tls handshake: "
    DialErrc code;
  };
  // In the first two rows the client rejects the certificate; in the last the server rejects the
  // client's versions and sends the alert quoted in the reason.
  const std::vector<Case> cases = {
      {"wrong host name", server_, "other.test", 0, "certificate verify failed: hostname mismatch",
       DialErrc::TlsUnverified},
      {"untrusted certificate", rogue_, "example.test", 0, "certificate verify failed: self-signed certificate",
       DialErrc::TlsUnverified},
      {"server below TLS 1.2", server_, "example.test", TLS1_1_VERSION, "tlsv1 alert protocol version", DialErrc::Tls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(Behaviour::Tls, *c.identity, c.maxVersion);
    auto conn = DialLocal(server.port(), true, c.serverName);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().code(), Errc::Tls);
    // Errc::Tls above fits both codes, so this check is what separates an unverified certificate
    // from other TLS failures.
    EXPECT_TRUE(conn.error().Is(make_error_code(c.code))) << conn.error().text();
    // OpenSSL's code is kept under the text.
    ASSERT_NE(conn.error().cause(), nullptr);
    ASSERT_NE(conn.error().cause()->cause(), nullptr);
    EXPECT_EQ(conn.error().cause()->cause()->code().category(), asio::error::get_ssl_category());
    const std::string prefix = "dial tcp " + Peer(server.port()) + ": tls handshake: ";
    EXPECT_TRUE(conn.error().text().starts_with(prefix)) << conn.error().text();
    EXPECT_EQ(conn.error().text(), prefix + c.reason);
    EXPECT_FALSE(server.View().handshook);
  }
}

TEST_F(DialTest, ConnectionRefused) {
  std::uint16_t port = 0;
  {
    asio::io_context io;
    // Borrows a port the system considers free. The acceptor closes at the end of the block, so
    // nothing listens there when the dial is made.
    asio::ip::tcp::acceptor closed(io, {asio::ip::make_address("127.0.0.1"), 0});
    port = closed.local_endpoint().port();
  }
  for (bool directTls : {true, false}) {
    SCOPED_TRACE(directTls ? "direct TLS" : "STARTTLS");
    auto conn = DialLocal(port, directTls);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().code(), DialErrc::Connect);
    EXPECT_EQ(conn.error().text(), "dial tcp " + Peer(port) + ": connection refused");
    EXPECT_TRUE(conn.error().Is(asio::error::connection_refused));  // the socket's own code, kept
  }
}

TEST_F(DialTest, SilentServerEndsByTimeoutOrContext) {
  struct Case {
    std::string name;
    std::chrono::milliseconds connectTimeout;
    std::function<std::pair<Context, Context::CancelFunc>()> context;
    Errc code;
    std::string text;  // after "dial tcp 127.0.0.1:PORT: "
  };
  // Each row leaves one limit short enough to fire: the timeout at 300 ms, or the context while
  // the timeout stands at 60 s. The connect timeout counts as Errc::Connect, a context deadline as
  // Errc::Timeout.
  const std::vector<Case> cases = {
      {"connect timeout", 300ms, [] { return Context::WithCancel(Context::Background()); }, Errc::Connect,
       "timed out after 300 ms"},
      {"context deadline", 60s, [] { return Context::WithTimeout(Context::Background(), 300ms); }, Errc::Timeout,
       "context deadline exceeded"},
      {"context cancelled", 60s,
       [] {
         auto [ctx, cancel] = Context::WithCancel(Context::Background());
         std::thread([cancel] {
           std::this_thread::sleep_for(200ms);
           cancel();
         }).detach();
         return std::pair{ctx, cancel};
       },
       Errc::Cancelled, "context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TCP connects, but the handshake gets no answer, so the limit has to cover TLS as well as the
    // connect.
    TestServer server(Behaviour::Hold, *server_);
    auto [ctx, cancel] = c.context();
    auto conn = DialLocal(server.port(), true, "example.test", ctx, DialOptions{c.connectTimeout});
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().code(), c.code);
    EXPECT_EQ(conn.error().text(), "dial tcp " + Peer(server.port()) + ": " + c.text);
  }
}

TEST_F(DialTest, EndedContextDialsNothing) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  // Cancelled, and not a connect failure, shows that the ended context takes precedence over
  // trying the port.
  auto conn = DialLocal(1, true, "example.test", ctx);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().code(), Errc::Cancelled);
  auto user = Jid::Parse("user@127.0.0.1");
  ASSERT_TRUE(user) << user.error().text();
  auto dialed = Dial(ctx, *user);
  ASSERT_FALSE(dialed);
  EXPECT_EQ(dialed.error().code(), Errc::Cancelled);
}

}  // namespace
}  // namespace xmpp
