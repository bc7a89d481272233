#pragma once
// Runs a session on a thread of its own, so the test thread can play the
// server and send from outside. The session is made on that thread too
// (by negotiation or MakeSessionForTesting), which makes it the session's
// owner from the start.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "xmpp/router.h"
#include "xmpp/session.h"
#include "xmpp/transport.h"

namespace xmpp::testing {

class ServeThread {
 public:
  using Factory = std::function<Result<std::shared_ptr<Session>>()>;
  // Makes the session on the new thread, then serves it with `router`,
  // which must outlive this object. Returns once the session exists.
  // With `liveness`, Serve checks the stream for life as it says.
  ServeThread(Factory make, const Router& router, std::optional<Liveness> liveness = std::nullopt);
  // Closes the session and joins.
  ~ServeThread();
  ServeThread(const ServeThread&) = delete;
  ServeThread& operator=(const ServeThread&) = delete;

  // The session, or the factory's error.
  const Result<std::shared_ptr<Session>>& Made() const { return made_; }
  Session& session() const { return **made_; }

  // Serve's result, once it has returned within `timeout`.
  std::optional<Result<void>> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  Result<std::shared_ptr<Session>> made_;
  std::promise<Result<void>> served_;
  std::shared_future<Result<void>> result_;
  std::thread thread_;
};

// The facts of a session bound to `address` that negotiated nothing else.
SessionInfo BoundTo(Jid address);

// A session made with MakeSessionForTesting on `connection` (usually a
// fake's, whose wire the test keeps) and served with `router`.
std::unique_ptr<ServeThread> ServeMadeSession(Connection connection, const Router& router, SessionInfo info,
                                              xml::ParserLimits limits = {},
                                              std::chrono::milliseconds lastWriteGrace = Deadlines{}.lastWriteGrace,
                                              std::optional<Liveness> liveness = std::nullopt,
                                              StanzaIdSource stanzaIds = RandomStanzaId);

}  // namespace xmpp::testing
