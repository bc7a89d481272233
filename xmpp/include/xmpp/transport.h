#pragma once
// The byte-stream seam under the session: TCP, TLS over TCP, or a fake in
// tests. A transport and its io_context belong to one thread, the one that
// runs that io_context; every member is called on it.
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xmpp/error.h"

namespace xmpp {

struct TlsSettings {
  std::string serverName;        // SNI and the name the certificate must match
  std::string alpn;              // "" for none, "xmpp-client" for direct TLS
  // The peer certificate is always verified, against OpenSSL's default trust
  // store (SSL_CERT_FILE / SSL_CERT_DIR, else the system's roots).
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Reads at least one byte; 0 bytes with no error never happens. A clean
  // end of the byte stream is Errc::Closed.
  virtual asio::awaitable<Result<std::size_t>> ReadSome(std::span<char> buffer) = 0;
  virtual asio::awaitable<Result<void>> Write(std::string_view bytes) = 0;
  // Upgrades a plain transport in place (STARTTLS). Errc::Tls on failure.
  virtual asio::awaitable<Result<void>> StartTls(const TlsSettings& settings) = 0;
  virtual bool Secure() const = 0;
  // "TLSv1.2", "TLSv1.3", or "" when not secured.
  virtual std::string TlsVersion() const = 0;
  // Channel-binding data of the TLS session (RFC 5929 tls-unique, RFC 9266
  // tls-exporter), or nothing when not available.
  virtual std::optional<std::string> ChannelBinding(std::string_view type) const = 0;
  // Closes the byte stream at once; pending operations fail.
  virtual void Close() = 0;
};

// An established byte stream with the io_context that drives it.
struct Connection {
  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<Transport> transport;
  bool directTls = false;  // secured from the start: STARTTLS is not negotiated
  std::string peer;        // "host:port" dialed, for messages
  // Why the candidates dialed before this one failed, in order: a failed
  // negotiation on this one reports them with its own error.
  std::vector<Error> failedBefore;
};

}  // namespace xmpp
