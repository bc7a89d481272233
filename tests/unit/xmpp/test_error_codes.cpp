// The layers' error codes: each code's category, kind and message, and the
// library code behind a failure kept as its cause, also on a real socket.
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/error.hpp>
#include <set>
#include <thread>

#include "xmpp/dial.h"
#include "xmpp/error.h"
#include "xmpp/session.h"

namespace xmpp {
namespace {

// Callers can test a code against a broad Errc kind without knowing which layer raised it: the
// stream's Closed and the connection's Closed both equal Errc::Closed. The table fixes that
// mapping, so a new code needs a row here with its kind and message.
TEST(ErrorCodes, EveryCodeHasItsCategoryKindAndMessage) {
  struct Case {
    std::error_code code;
    std::string_view category;
    Errc kind;
    std::string_view message;
  };
  // The kind does not always follow from the layer: SaslErrc::Encoding is a Decode failure, and
  // DialErrc::NoService counts as Connect. The last two rows are kinds used directly as codes,
  // under the plain "xmpp" category.
  const std::vector<Case> cases = {
      {StreamErrc::Malformed, "xmpp.stream", Errc::Xml, "malformed XML"},
      {StreamErrc::Restricted, "xmpp.stream", Errc::XmlRestricted, "restricted XML"},
      {StreamErrc::OverLimit, "xmpp.stream", Errc::Limit, "element over a limit"},
      {StreamErrc::Protocol, "xmpp.stream", Errc::Stream, "stream protocol violation"},
      {StreamErrc::StreamError, "xmpp.stream", Errc::Stream, "stream error from the server"},
      {StreamErrc::BindFailed, "xmpp.stream", Errc::Bind, "resource binding failed"},
      {StreamErrc::Closed, "xmpp.stream", Errc::Closed, "session closed"},
      {StreamErrc::TimedOut, "xmpp.stream", Errc::Timeout, "the server did not answer in time"},
      {StreamErrc::Abandoned, "xmpp.stream", Errc::Cancelled, "send abandoned"},
      {StreamErrc::Usage, "xmpp.stream", Errc::Other, "request refused by the session"},
      {StreamErrc::Internal, "xmpp.stream", Errc::Other, "internal failure"},
      {SaslErrc::NoMechanism, "xmpp.sasl", Errc::Sasl, "no usable mechanism"},
      {SaslErrc::Refused, "xmpp.sasl", Errc::Sasl, "authentication refused"},
      {SaslErrc::Malformed, "xmpp.sasl", Errc::Sasl, "malformed server message"},
      {SaslErrc::Unverified, "xmpp.sasl", Errc::Sasl, "the server did not prove it knows the password"},
      {SaslErrc::Downgrade, "xmpp.sasl", Errc::Sasl, "channel binding refused"},
      {SaslErrc::Credentials, "xmpp.sasl", Errc::Sasl, "unusable user name or password"},
      {SaslErrc::Sequence, "xmpp.sasl", Errc::Sasl, "authentication step out of order"},
      {SaslErrc::Internal, "xmpp.sasl", Errc::Sasl, "internal authentication failure"},
      {SaslErrc::Encoding, "xmpp.sasl", Errc::Decode, "invalid base64"},
      {DialErrc::Dns, "xmpp.dial", Errc::Dns, "DNS lookup failed"},
      {DialErrc::NoService, "xmpp.dial", Errc::Connect, "no XMPP service found"},
      {DialErrc::Connect, "xmpp.dial", Errc::Connect, "cannot connect"},
      {DialErrc::TlsSetup, "xmpp.dial", Errc::Tls, "cannot set up TLS"},
      {DialErrc::Tls, "xmpp.dial", Errc::Tls, "TLS failure"},
      {DialErrc::TlsRefused, "xmpp.dial", Errc::Tls, "TLS not available"},
      {DialErrc::Io, "xmpp.dial", Errc::Other, "connection failure"},
      {DialErrc::Closed, "xmpp.dial", Errc::Closed, "connection closed"},
      {DialErrc::Usage, "xmpp.dial", Errc::Other, "request refused by the connection"},
      {DialErrc::TlsUnverified, "xmpp.dial", Errc::Tls, "server certificate not verified"},
      {KindCode(Errc::Address), "xmpp", Errc::Address, "invalid address"},
      {KindCode(Errc::StanzaError), "xmpp", Errc::StanzaError, "refused by the peer"},
  };
  std::set<std::string> messages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.code.category().name(), c.category);
    EXPECT_EQ(c.code.message(), c.message);
    // An error_code with value 0 tests as false, so no enumerator may be 0.
    EXPECT_TRUE(c.code);  // no code is "no error"
    // This comparison goes through the category's mapping to a condition, the route a caller
    // takes; the next line checks the mapped condition itself.
    EXPECT_EQ(c.code, c.kind);
    EXPECT_EQ(c.code.default_error_condition(), make_error_condition(c.kind));
    // Of one kind only: never equal to another.
    for (int other = static_cast<int>(Errc::Other); other <= static_cast<int>(Errc::Decode); ++other) {
      if (other != static_cast<int>(c.kind)) {
        // The loop runs over the integers from Other to Decode, so it relies on these being the
        // first and last kinds. A kind declared outside that span would not be tried.
        EXPECT_NE(c.code, static_cast<Errc>(other)) << other;
      }
    }
    // The insert reports false if the key is already there. The category is part of the key, so
    // two layers may share a wording but one layer may not use it twice.
    EXPECT_TRUE(messages.insert(std::string(c.category) + ":" + std::string(c.message)).second) << "message twice";
  }
}

TEST(ErrorCodes, CausesStayInspectableThroughWraps) {
  // The third argument is the library's code. It becomes an Error of its own beneath this one,
  // with the code's message as its text.
  const Error refused(DialErrc::Connect, "dial tcp 127.0.0.1:1: connection refused",
                      make_error_code(asio::error::connection_refused));
  ASSERT_NE(refused.cause(), nullptr);
  EXPECT_EQ(refused.cause()->code(), asio::error::connection_refused);
  EXPECT_EQ(refused.cause()->text(), std::error_code(asio::error::connection_refused).message());
  EXPECT_EQ(refused.text(), "dial tcp 127.0.0.1:1: connection refused");  // the cause adds nothing to the text

  // Wrapping without a code puts the prefix before the text and keeps the code, so the outer error
  // still says DialErrc::Connect.
  const Error wrapped = Error::Wrap("Could not connect stage 1 - ", refused);
  EXPECT_EQ(wrapped.code(), DialErrc::Connect);
  EXPECT_EQ(wrapped.text(), "Could not connect stage 1 - dial tcp 127.0.0.1:1: connection refused");
  EXPECT_TRUE(wrapped.Is(Errc::Connect));
  // Is also searches the causes: the outer code is Connect, and the socket's code is found one
  // level down.
  EXPECT_TRUE(wrapped.Is(asio::error::connection_refused));
  EXPECT_FALSE(wrapped.Is(asio::error::connection_reset));
  // The counterpart to the recoding below: the error counts as a TLS failure only after the wrap
  // gives it that code.
  EXPECT_FALSE(wrapped.Is(Errc::Tls));

  // A new code on the outside; the old one is still found inside.
  const Error recoded = Error::Wrap("starttls: ", wrapped, DialErrc::Tls);
  // code() gives the outermost code alone, while Is still finds the two older ones underneath.
  EXPECT_EQ(recoded.code(), Errc::Tls);
  EXPECT_TRUE(recoded.Is(DialErrc::Connect));
  EXPECT_TRUE(recoded.Is(asio::error::connection_refused));

  // A failure outside the layers takes its kind as its code.
  const Error plain(Errc::Decode, "cannot decode");
  EXPECT_EQ(plain.code(), KindCode(Errc::Decode));
  EXPECT_EQ(plain.cause(), nullptr);
  // A default-made Error is still a failure of kind Other, not "no error".
  EXPECT_EQ(Error().code(), Errc::Other);
}

// A server that takes the connection and resets it: the read during
// negotiation fails with the system's code, which the session layer's error
// keeps as its cause under its own text.
TEST(ErrorCodes, SocketResetKeepsItsCauseThroughDialAndStream) {
  asio::io_context serverIo;
  // Listening starts here, before the thread exists, so the dial can connect even if accept has
  // not been called yet.
  asio::ip::tcp::acceptor acceptor(serverIo, {asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  std::thread server([&] {
    asio::ip::tcp::socket peer(serverIo);
    acceptor.accept(peer);
    std::array<char, 512> header{};
    std::error_code ec;
    (void)peer.read_some(asio::buffer(header), ec);  // our stream header
    // Lingering with a time of zero makes close drop the connection with a reset. The read before
    // it waits for the client's header, so the reset arrives during negotiation and not during the
    // dial.
    peer.set_option(asio::socket_base::linger(true, 0), ec);
    peer.close(ec);  // a reset, not an orderly end
  });
  // Without direct TLS the dial ends once TCP is connected, so the first exchange with the server
  // takes place in Negotiate.
  auto connection = DialCandidateAddress(Context::Background(), DialCandidate{"127.0.0.1", port, false}, "example.test");
  ASSERT_TRUE(connection) << connection.error().text();
  StreamConfig config;
  config.from = *Jid::Parse("user@example.test");
  config.password = "secret";
  auto session = Negotiate(Context::Background(), std::move(*connection), std::move(config));
  // The server's part is over once it has reset the connection, so this does not wait long.
  // Joining comes before the check below, which may leave the test early, because destroying a
  // joinable std::thread ends the process.
  server.join();
  ASSERT_FALSE(session);
  const Error& err = session.error();
  // The text grows from the inside out: the system's message, the transport's "read: ", then the
  // stream's account of when it happened.
  EXPECT_EQ(err.text(), "connection lost during negotiation: read: connection reset by peer");
  // The stream adds its prefix but no code of its own, so the transport's Io stays on the outside.
  EXPECT_EQ(err.code(), DialErrc::Io);
  EXPECT_TRUE(err.Is(asio::error::connection_reset)) << err.text();
  ASSERT_NE(err.cause(), nullptr);
  // Since this level is Io as well, the connection_reset found above must lie deeper: stream
  // error, transport error, system code.
  EXPECT_EQ(err.cause()->code(), DialErrc::Io);  // the transport's read error, wrapped by the stream
}

}  // namespace
}  // namespace xmpp
