#pragma once
// The TLS client layer of a transport: an OpenSSL session over a connected
// TCP socket that the transport owns. Owner thread: the io_context's.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "xmpp/error.h"
#include "xmpp/transport.h"

namespace xmpp::net {

class TlsStream {
 public:
  using Stream = asio::ssl::stream<asio::ip::tcp::socket&>;

  // Sets up the client session: TLS 1.2 or later, peer certificate verified
  // against OpenSSL's default trust store and `settings.serverName`, SNI,
  // and ALPN when asked for. Nothing is sent yet.
  static Result<std::unique_ptr<TlsStream>> Create(asio::ip::tcp::socket& socket, const TlsSettings& settings);

  asio::awaitable<Result<void>> Handshake();

  Stream& stream() { return stream_; }
  std::string Version() const;
  std::optional<std::string> ChannelBinding(std::string_view type) const;

  // Error of a failed handshake, read or write, with OpenSSL's reason and
  // the certificate verification result when that is what failed.
  Error Describe(std::string_view what, const std::error_code& ec) const;

 private:
  TlsStream(asio::ssl::context context, asio::ip::tcp::socket& socket);

  asio::ssl::context context_;
  Stream stream_;
};

}  // namespace xmpp::net
