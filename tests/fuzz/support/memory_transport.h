#pragma once
// An in-memory transport for fuzz targets: reads come from a script the
// target fills (all at once, or piece by piece as the client writes), and a
// read past its end is a clean end of the stream, so serving and
// negotiation always return. Everything runs on the one thread that runs
// the connection's io_context.
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "xmpp/transport.h"

namespace fuzz {

class MemoryTransport : public xmpp::Transport {
 public:
  // Called with each write; it may queue the server's answer with Push.
  using Responder = std::function<void(MemoryTransport&, std::string_view written)>;

  explicit MemoryTransport(std::size_t readSize = 4096, Responder responder = {})
      : readSize_(readSize == 0 ? 1 : readSize), responder_(std::move(responder)) {}

  void Push(std::string_view bytes) { inbound_.append(bytes); }
  const std::string& Written() const { return written_; }

  asio::awaitable<xmpp::Result<std::size_t>> ReadSome(std::span<char> buffer) override;
  asio::awaitable<xmpp::Result<void>> Write(std::string_view bytes) override;
  asio::awaitable<xmpp::Result<void>> StartTls(const xmpp::TlsSettings&) override;
  bool Secure() const override { return secure_; }
  std::string TlsVersion() const override { return secure_ ? "TLSv1.3" : ""; }
  std::optional<std::string> ChannelBinding(std::string_view type) const override;
  void Close() override { closed_ = true; }

 private:
  std::size_t readSize_;
  Responder responder_;
  std::string inbound_;
  std::string written_;
  bool secure_ = false;
  bool closed_ = false;
};

// Standard base64 of `bytes`.
std::string Base64(std::string_view bytes);

}  // namespace fuzz
