#include "net/tcp_transport.h"

#include <asio/buffer.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <utility>

#include "net/io_errors.h"

namespace xmpp::net {

TcpTransport::TcpTransport(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

TcpTransport::~TcpTransport() {
  // The TLS layer refers to the socket: drop it first.
  tls_.reset();
}

asio::awaitable<Result<std::size_t>> TcpTransport::ReadSome(std::span<char> buffer) {
  if (buffer.empty()) co_return Fail(DialErrc::Usage, "read: empty buffer");
  if (tls_ && !secured_) co_return Fail(DialErrc::Tls, "read: the TLS handshake did not complete");
  std::error_code ec;
  std::size_t n = 0;
  auto buf = asio::buffer(buffer.data(), buffer.size());
  if (tls_) {
    n = co_await tls_->stream().async_read_some(buf, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    n = co_await socket_.async_read_some(buf, asio::redirect_error(asio::use_awaitable, ec));
  }
  // Bytes that arrived together with an end of stream are handed out
  // first; the next call reports the end.
  if (n > 0) co_return n;
  if (!ec) co_return Fail(DialErrc::Closed, "read: connection closed by peer");
  co_return std::unexpected(StreamError("read", ec));
}

asio::awaitable<Result<void>> TcpTransport::Write(std::string_view bytes) {
  if (tls_ && !secured_) co_return Fail(DialErrc::Tls, "write: the TLS handshake did not complete");
  std::error_code ec;
  auto buf = asio::buffer(bytes.data(), bytes.size());
  if (tls_) {
    co_await asio::async_write(tls_->stream(), buf, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    co_await asio::async_write(socket_, buf, asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) co_return std::unexpected(StreamError("write", ec));
  co_return Result<void>{};
}

asio::awaitable<Result<void>> TcpTransport::StartTls(const TlsSettings& settings) {
  if (tls_) co_return Fail(DialErrc::Usage, "tls: the connection is already secured");
  if (!socket_.is_open()) co_return Fail(DialErrc::Closed, "tls: connection closed");
  auto tls = TlsStream::Create(socket_, settings);
  if (!tls) co_return std::unexpected(tls.error());
  // From here on every byte goes through TLS, also when the handshake
  // fails: the plain stream is then unusable and gets closed.
  tls_ = std::move(*tls);
  auto done = co_await tls_->Handshake();
  if (!done) {
    Close();
    co_return std::unexpected(done.error());
  }
  secured_ = true;
  co_return Result<void>{};
}

bool TcpTransport::Secure() const { return secured_; }

std::string TcpTransport::TlsVersion() const { return secured_ ? tls_->Version() : std::string(); }

std::optional<std::string> TcpTransport::ChannelBinding(std::string_view type) const {
  if (!secured_) return std::nullopt;
  return tls_->ChannelBinding(type);
}

void TcpTransport::Close() {
  // No TLS close_notify is sent: the XMPP stream has its own closing tag,
  // which marks the orderly end, and waiting for the peer's close_notify
  // would let a silent peer hold us up. Errors of shutdown and close
  // (already closed, peer gone) change nothing here.
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace xmpp::net
