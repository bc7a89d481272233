// Client stream negotiation (RFC 6120 sections 4 to 7): STARTTLS unless
// the connection is secured already, SASL on the secured stream, resource
// binding, and legacy session establishment when the server requires it.
//
// Threads: runs on the calling thread, which runs the connection's
// io_context until negotiation ends and then owns the session.
#include <algorithm>

#include "negotiate_sasl.h"
#include "negotiate_steps.h"
#include "negotiate_stream.h"
#include "net/run.h"
#include "session_internal.h"
#include "xmpp/dial.h"
#include "xmpp/session.h"

namespace xmpp {
namespace {

// Takes a connected transport to a running session. Negotiate sets the deadline and drives
// RunNegotiation on the connection's io_context; that coroutine owns the stream and runs Steps,
// which does the protocol work in order and returns at the first failure. The stream is opened
// afresh after TLS and again after SASL, and each time the features are replaced. On success the
// parser and the collected info pass to StartSession; on failure Negotiate decides which error the
// caller sees.
struct Negotiated {
  SessionInfo info;
  std::unique_ptr<xml::StreamParser> parser;
};

// Builds the list for an error message, so an empty list reads "none" instead of leaving a gap.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out.empty() ? "none" : out;
}

asio::awaitable<Result<Negotiated>> Steps(detail::NegotiationStream& stream, Transport& transport,
                                          const StreamConfig& config, bool secured) {
  const Jid& from = config.from;
  auto features = co_await stream.Open(from, config.lang);
  if (!features) co_return std::unexpected(features.error());

  // Without an offer of STARTTLS this ends here, before any credentials are used.
  if (!secured) {
    if (!features->starttls) {
      co_return std::unexpected(Error(
          DialErrc::TlsRefused, "server does not offer STARTTLS; refusing to authenticate over an unencrypted stream"));
    }
    TlsSettings tls;
    tls.serverName = from.Domain();
    if (auto upgraded = co_await detail::StartTls(stream, transport, tls); !upgraded) {
      co_return std::unexpected(upgraded.error());
    }
    // What the server announced before TLS was unprotected, so those features are thrown away and
    // read again over the encrypted stream.
    stream.Restart();
    features = co_await stream.Open(from, config.lang);
    if (!features) co_return std::unexpected(features.error());
  }

  // This has to come before RunSasl, while the password has not yet been used.
  if (auto downgrade = detail::MechanismDowngrade(config.mechanisms, config.expectedMechanism, *features)) {
    co_return std::unexpected(std::move(*downgrade));
  }
  // Binding data belongs to the TLS session, so it is asked for only now that the stream is
  // secured. The lambda holds the transport by reference.
  detail::TlsBindingSource binding{transport.TlsVersion(),
                                   [&transport](std::string_view type) { return transport.ChannelBinding(type); }};
  // Computed here because features is overwritten after SASL, when the list that the login was
  // based on is gone.
  const std::string strongestOffered = detail::StrongestOffered(config.mechanisms, *features);
  auto attempts = detail::PlanSaslAttempts(config.mechanisms, *features, binding);
  if (attempts.empty()) {
    co_return std::unexpected(Error(SaslErrc::NoMechanism, "sasl: no usable mechanism (the server offers: " +
                                                    Join(features->mechanisms) + ")"));
  }
  detail::SaslCredentials credentials{from.Local(), config.password, {}};
  auto mechanism = co_await detail::RunSasl(stream, attempts, credentials);
  if (!mechanism) co_return std::unexpected(mechanism.error());

  // A successful login starts a new stream too; bind and sessionRequired are read from the
  // features that follow it, not from the earlier ones.
  stream.Restart();
  features = co_await stream.Open(from, config.lang);
  if (!features) co_return std::unexpected(features.error());
  if (!features->bind) co_return std::unexpected(Error(StreamErrc::BindFailed, "bind: the server does not offer resource binding"));
  auto bound = co_await detail::BindResource(stream, from.Resource(), config.stanzaIds);
  if (!bound) co_return std::unexpected(bound.error());
  if (auto ours = detail::CheckBoundAccount(from, *bound); !ours) co_return std::unexpected(ours.error());
  // If the domain does not parse, the request goes out with a default Jid instead of failing the
  // login.
  if (features->sessionRequired) {
    Jid domain;
    if (auto d = Jid::Parse(from.Domain())) domain = std::move(*d);
    if (auto established = co_await detail::EstablishSession(stream, domain, config.stanzaIds); !established) {
      co_return std::unexpected(established.error());
    }
  }

  Negotiated out;
  out.info.bound = std::move(*bound);
  out.info.streamId = stream.StreamId();
  out.info.mechanism = std::move(*mechanism);
  out.info.strongestOffered = strongestOffered;
  out.info.tlsVersion = transport.TlsVersion();
  // The parser is taken out because the stream ends with RunNegotiation, while the session goes on
  // reading with the same parser.
  out.parser = stream.TakeParser();
  co_return out;
}

// The stream lives in this coroutine's frame, so it outlasts Steps, which only borrows it. Abandon
// is called on failure alone, with the error that ended the negotiation.
asio::awaitable<Result<Negotiated>> RunNegotiation(Transport& transport, const StreamConfig& config, bool secured) {
  detail::NegotiationStream stream(transport, config.limits);
  auto result = co_await Steps(stream, transport, config, secured);
  if (!result) co_await stream.Abandon(result.error());
  co_return result;
}

}  // namespace

Result<std::shared_ptr<Session>> Negotiate(const Context& ctx, Connection connection, StreamConfig config) {
  if (!connection.io || !connection.transport) return Fail(StreamErrc::Usage, "negotiate: no connection");
  if (config.from.Domain().empty()) return Fail(Errc::Address, "negotiate: the account address has no domain");
  // Filled in before the coroutine starts, since binding and session establishment both use the
  // generator.
  if (!config.stanzaIds) config.stanzaIds = RandomStanzaId;
  auto [deadline, cancel] = Context::WithTimeout(ctx, config.negotiationTimeout);
  Transport& transport = *connection.transport;
  const bool secured = connection.directTls || transport.Secure();
  // The coroutine keeps references to config and the transport, so both must stay in place until
  // it has ended; connection is moved from only afterwards.
  auto negotiated = net::RunUntilDone(*connection.io, RunNegotiation(transport, config, secured), deadline,
                                      [&transport] { transport.Close(); });
  cancel();
  if (!negotiated) {
    Error failure = negotiated.error();
    // A timeout while the caller's ctx is still live came from our own limit, so the message names
    // it: 15000 gives "timed out after 15000 ms". If ctx itself has ended, its error is kept.
    if (failure.code() == Errc::Timeout && !ctx.Err()) {
      failure = Error(StreamErrc::TimedOut,
                      "negotiation timed out after " + std::to_string(config.negotiationTimeout.count()) + " ms");
    }
    // With no earlier candidates, or once the caller's ctx has ended, this failure is returned
    // alone.
    if (connection.failedBefore.empty() || ctx.Err()) return std::unexpected(std::move(failure));
    // A fallback candidate that failed too: the earlier candidates' reasons
    // may say more (a certificate that did not verify on direct TLS).
    std::vector<Error> failures = std::move(connection.failedBefore);
    // This candidate's failure goes last, after the earlier ones, and is prefixed with its peer to
    // tell them apart.
    failures.push_back(Error::Wrap(connection.peer + ": ", std::move(failure)));
    return std::unexpected(MostTellingFailure(failures));
  }
  // Must be read before connection is moved into StartSession.
  negotiated->info.directTls = connection.directTls;
  return detail::StartSession(std::move(connection), std::move(negotiated->parser), std::move(negotiated->info),
                              config.lastWriteGrace, std::move(config.stanzaIds));
}

}  // namespace xmpp
