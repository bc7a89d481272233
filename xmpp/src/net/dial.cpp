/*
 * Opens a connection to a user's XMPP server. Dial resolves the domain to candidates and tries
 * them in order, each through DialCandidateAddress, until one connects or the context ends. Each
 * attempt gets its own io_context, on which Connect resolves the host, connects TCP and, for
 * direct TLS candidates, does the handshake. A successful Connection takes over that io_context
 * and the transport, together with the failures that came before it.
 */
#include "xmpp/dial.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <thread>

#include "net/io_errors.h"
#include "net/run.h"
#include "net/tcp_transport.h"

namespace xmpp {

namespace {

// The resolver wants a bare address, so "[::1]" becomes "::1"; other hosts pass unchanged.
std::string Unbracket(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string PeerName(const DialCandidate& c) {
  std::string host = c.host;
  // A colon in the host means an IPv6 literal, bracketed to set the port apart: "::1" with port
  // 5222 gives "[::1]:5222".
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(c.port);
}

// One connection attempt. Lives on DialCandidateAddress's stack while the
// io_context runs; the abort step of RunUntilDone reaches it there.
struct Attempt {
  explicit Attempt(asio::io_context& io)
      : resolver(io), transport(std::make_unique<net::TcpTransport>(asio::ip::tcp::socket(io))) {}

  // Covers whichever step is pending: the resolver for a lookup, the transport for a connect or
  // handshake.
  void Abort() {
    resolver.cancel();
    transport->Close();
  }

  asio::ip::tcp::resolver resolver;
  std::unique_ptr<net::TcpTransport> transport;
};

// The candidate and server name are taken by value so that the coroutine frame owns them across
// suspensions; `attempt` must outlive the coroutine.
asio::awaitable<Result<void>> Connect(Attempt& attempt, DialCandidate candidate, std::string tlsServerName) {
  const std::string prefix = "dial tcp " + PeerName(candidate) + ": ";
  const std::string host = Unbracket(candidate.host);
  std::error_code ec;
  auto endpoints = co_await attempt.resolver.async_resolve(host, std::to_string(candidate.port),
                                                           asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Fail(Error(DialErrc::Connect, prefix + "lookup " + host + ": " + net::LowerMessage(ec), ec));
  // Tries the resolved endpoints in turn; if all fail, ec holds the last one's error.
  co_await asio::async_connect(attempt.transport->socket(), endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Fail(Error(DialErrc::Connect, prefix + net::LowerMessage(ec), ec));
  // Other candidates are returned as plain TCP, leaving TLS to STARTTLS.
  if (candidate.directTls) {
    // A named local: GCC 12 mishandles temporaries inside co_await operands.
    const TlsSettings settings{tlsServerName, "xmpp-client"};
    auto secured = co_await attempt.transport->StartTls(settings);
    if (!secured) co_return Fail(Error::Wrap(prefix, secured.error()));
  }
  co_return Result<void>{};
}

// The lookups run on a thread of their own so that the caller can give up
// when ctx ends; glibc's resolver cannot be interrupted. The thread only
// touches the shared completion and its own copies, so it may outlive Dial:
// it ends within the resolver's timeout.
Result<std::vector<DialCandidate>> ResolveUnderContext(const Context& ctx, const std::string& domain) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  auto done = std::make_shared<Completion<std::vector<DialCandidate>>>();
  std::thread([done, domain] { done->Set(ResolveCandidates(domain)); }).detach();
  return done->Await(ctx);
}

}  // namespace

Result<Connection> DialCandidateAddress(const Context& ctx, const DialCandidate& candidate,
                                        const std::string& tlsServerName, const DialOptions& options) {
  // On the heap so that its address stays the same when ownership moves into the Connection; the
  // socket keeps referring to it.
  auto io = std::make_unique<asio::io_context>();
  // Ends at connectTimeout or with ctx, whichever comes first.
  auto [attemptCtx, cancelAttempt] = Context::WithTimeout(ctx, options.connectTimeout);
  Result<void> connected;
  std::unique_ptr<net::TcpTransport> transport;
  {
    Attempt attempt(*io);
    connected = net::RunUntilDone(*io, Connect(attempt, candidate, tlsServerName), attemptCtx,
                                  [&attempt] { attempt.Abort(); });
    // The transport is moved out before the scope ends, so only the resolver is destroyed with the
    // attempt.
    transport = std::move(attempt.transport);
  }
  cancelAttempt();
  if (!connected) {
    const std::string prefix = "dial tcp " + PeerName(candidate) + ": ";
    // The caller's context is checked first. If it is still live, a timeout came from this
    // attempt's own limit and is reported as a connect failure, for example "timed out after 5000
    // ms", which lets Dial go on to the next candidate.
    if (auto err = ctx.Err()) return Fail(Error::Wrap(prefix, *err));
    if (connected.error().Is(Errc::Timeout) || connected.error().Is(Errc::Cancelled)) {
      return Fail(DialErrc::Connect,
                  prefix + "timed out after " + std::to_string(options.connectTimeout.count()) + " ms");
    }
    return std::unexpected(connected.error());
  }
  Connection c;
  c.io = std::move(io);
  c.transport = std::move(transport);
  c.directTls = candidate.directTls;
  c.peer = PeerName(candidate);
  return c;
}

Result<Connection> Dial(const Context& ctx, const Jid& user, const DialOptions& options) {
  const std::string& domain = user.Domain();
  if (domain.empty()) return Fail(DialErrc::NoService, "dial: the address has no domain");
  auto candidates = ResolveUnderContext(ctx, domain);
  if (!candidates) return std::unexpected(candidates.error());
  if (candidates->empty()) return Fail(DialErrc::NoService, "no XMPP service found at " + domain);
  std::vector<Error> failures;
  for (const auto& candidate : *candidates) {
    // The TLS name is the user's domain, not candidate.host, which may be a different name taken
    // from an SRV record.
    auto connection = DialCandidateAddress(ctx, candidate, domain, options);
    if (connection) {
      connection->failedBefore = std::move(failures);
      return connection;
    }
    // Given up because ctx ended: that is the outcome, whatever came before.
    if (ctx.Done()) return std::unexpected(connection.error());
    failures.push_back(std::move(connection.error()));
  }
  // At least one failure exists here, because an empty candidate list returned earlier.
  return std::unexpected(MostTellingFailure(failures));
}

}  // namespace xmpp
