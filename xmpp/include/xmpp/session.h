#pragma once
// A negotiated XMPP client session.
//
// Threads: the session's io_context (from its Connection) is run by one
// thread, the owner: the thread that negotiated it, and from Serve on the one
// that calls Serve. Every transport and TLS object is touched only there. Any
// other thread may call Send, SendIq and Close: they queue their stanza for
// the one writer and wait for it on a Completion, so stanzas are written
// whole, one at a time, in the order they were queued. Such a wait lasts
// until the owner runs the io_context (serves), or until ctx ends. On the
// owner thread, Send while serving (from a receiver) only queues; Send while
// not serving runs the io_context itself until the stanza is written.
// The whole thread map: docs/architecture.md.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xmpp/context.h"
#include "xmpp/deadlines.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/router.h"
#include "xmpp/stanza_ids.h"
#include "xmpp/xml/element.h"
#include "xmpp/xml/parser.h"

namespace xmpp {

struct StreamConfig {
  Jid from;                 // the user's address; its resource is requested at binding
  std::string password;     // never logged or copied into messages
  std::string lang = "en";
  // In order of preference, strongest first; only these are tried.
  std::vector<std::string> mechanisms = {"SCRAM-SHA-1-PLUS", "SCRAM-SHA-1", "PLAIN"};
  // The strongest of `mechanisms` that this server offered at an earlier
  // login (SessionInfo::strongestOffered), or empty. A server that now
  // offers only weaker ones is not given the password: the login ends in
  // an authentication error (a relay may have stripped the stronger ones).
  std::string expectedMechanism;
  xml::ParserLimits limits;
  // Bound on the whole negotiation, so a stalling server cannot hang it.
  std::chrono::milliseconds negotiationTimeout = Deadlines{}.negotiation;
  // The negotiated session's bound on its last write when it closes.
  std::chrono::milliseconds lastWriteGrace = Deadlines{}.lastWriteGrace;
  // The ids of negotiation's requests and, after it, of the session's
  // stanzas sent without one.
  StanzaIdSource stanzaIds = RandomStanzaId;
};

// Facts of a negotiated stream, for callers and tests.
struct SessionInfo {
  Jid bound;              // the full address the server bound
  std::string streamId;
  std::string mechanism;  // SASL mechanism used
  // The strongest of the configured mechanisms that the server offered.
  std::string strongestOffered;
  std::string tlsVersion;
  bool directTls = false;
};

// How a served stream is checked for life: after `idle` without an inbound
// stanza (whitespace and partial stanzas do not count), an XEP-0199 ping
// goes to the server; when its answer (a result or an error) has not come
// `answer` after it, serving ends with Errc::Timeout "connection timed out".
// So does a write that has not finished `answer` after it began: a peer
// that no longer reads must not hold the stream and its senders for ever.
// A zero `idle` turns both checks off.
struct Liveness {
  std::chrono::milliseconds idle{60000};
  std::chrono::milliseconds answer{30000};
};

class Session;
// The byte stream a session runs on (xmpp/transport.h). Only declared here,
// so that users of a session do not compile the networking headers.
struct Connection;

// Negotiates TLS (STARTTLS unless the connection is secured already), SASL
// and resource binding, on the calling thread. Errors carry the cause: TLS,
// SASL condition, stream error, binding.
Result<std::shared_ptr<Session>> Negotiate(const Context& ctx, Connection connection, StreamConfig config);

class Session : public std::enable_shared_from_this<Session> {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const SessionInfo& Info() const;
  const Jid& LocalAddress() const { return Info().bound; }

  // Writes one stanza whole and returns when it is on the wire, or with ctx's
  // error. The writer leaves out empty `id` and `from` on the stanza and gives
  // a stanza without `id` one from the session's id source (by default 16
  // lower-case hex digits from 8 random bytes).
  // Called on the owner thread while serving, it queues and returns at once.
  Result<void> Send(const Context& ctx, const xml::Stanza& stanza);

  // Sends an IQ get/set (an id is added when it has none) and waits for its
  // response: a result or an error stanza, returned as is. A response counts
  // only when it comes from the address the request went to, or, for a
  // request to the server or to the bare account, from either of those or no
  // address (RFC 6120 section 8.1.2.1). Must not be called on the owner
  // thread while serving (Errc::Other: it would wait for itself).
  Result<xml::Stanza> SendIq(const Context& ctx, xml::Stanza iq);

  // Serves the stream on the owner thread until it ends: messages and
  // presences go to the router; IQ responses to their pending requests; an
  // unhandled get/set is answered with service-unavailable (cancel). An
  // orderly end of the stream returns no error. A stanza whose header does
  // not parse or that a receiver fails on is dropped and reported through
  // the router's drop report; serving goes on. While the writer's queue is
  // full the reader waits, so a burst of requests slows the peer down
  // instead of ending the session. An exception escaping a receiver makes
  // the session send the stream error undefined-condition and close; it is
  // returned. The session is closed when Serve returns, in every case.
  // With `liveness`, a stream without stanzas is pinged, and each write is
  // bounded, as described there.
  Result<void> Serve(const Router& router, std::optional<Liveness> liveness = std::nullopt);

  // A fresh id from the session's id source, for a stanza or query whose id
  // the caller needs before sending. Any thread.
  std::string NewStanzaId() const;

  // Closes the stream (sends the closing tag when it can) and the transport.
  void Close();
  bool Closed() const;
  // A context that ends (cancelled) when the session closes, so that a wait
  // which must not outlast the session can wait on that event instead of
  // looking at Closed() now and then. Any thread.
  Context Lifetime() const;

  struct Impl;

 private:
  friend Result<std::shared_ptr<Session>> Negotiate(const Context&, Connection, StreamConfig);
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// For tests and for the session: builds a session over an already negotiated
// transport (no TLS, SASL or binding), with the given facts.
std::shared_ptr<Session> MakeSessionForTesting(Connection connection, SessionInfo info, xml::ParserLimits limits = {},
                                               std::chrono::milliseconds lastWriteGrace = Deadlines{}.lastWriteGrace,
                                               StanzaIdSource stanzaIds = RandomStanzaId);

}  // namespace xmpp
