#pragma once
// The production Transport: a TCP socket, read and written directly until
// StartTls puts a TLS session on it. Owner thread: the io_context's.
#include <asio/ip/tcp.hpp>
#include <memory>

#include "net/tls_stream.h"
#include "xmpp/transport.h"

namespace xmpp::net {

class TcpTransport final : public Transport {
 public:
  // `socket` may still be unconnected: the dialer connects it through
  // socket() and can Close() the transport to abort the attempt.
  explicit TcpTransport(asio::ip::tcp::socket socket);
  ~TcpTransport() override;

  asio::ip::tcp::socket& socket() { return socket_; }

  asio::awaitable<Result<std::size_t>> ReadSome(std::span<char> buffer) override;
  asio::awaitable<Result<void>> Write(std::string_view bytes) override;
  asio::awaitable<Result<void>> StartTls(const TlsSettings& settings) override;
  bool Secure() const override;
  std::string TlsVersion() const override;
  std::optional<std::string> ChannelBinding(std::string_view type) const override;
  void Close() override;

 private:
  asio::ip::tcp::socket socket_;
  std::unique_ptr<TlsStream> tls_;  // set once StartTls has begun; refers to socket_
  bool secured_ = false;            // the handshake completed
};

}  // namespace xmpp::net
