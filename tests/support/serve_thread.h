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
#include "xmpp/stanza_ids.h"
#include "xmpp/transport.h"

namespace zelltest {

class ServeThread {
 public:
  using Factory = std::function<xmpp::Result<std::shared_ptr<xmpp::Session>>()>;
  // Makes the session on the new thread, then serves it with `router`,
  // which must outlive this object. Returns once the session exists.
  // With `liveness`, Serve checks the stream for life as it says.
  ServeThread(Factory make, const xmpp::Router& router, std::optional<xmpp::Liveness> liveness = std::nullopt);
  // Closes the session and joins.
  ~ServeThread();
  ServeThread(const ServeThread&) = delete;
  ServeThread& operator=(const ServeThread&) = delete;

  // The session, or the factory's error.
  const xmpp::Result<std::shared_ptr<xmpp::Session>>& Made() const { return made_; }
  xmpp::Session& session() const { return **made_; }

  // Serve's result, once it has returned within `timeout`.
  std::optional<xmpp::Result<void>> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  xmpp::Result<std::shared_ptr<xmpp::Session>> made_;
  std::promise<xmpp::Result<void>> served_;
  std::shared_future<xmpp::Result<void>> result_;
  std::thread thread_;
};

// The facts of a session bound to `address` that negotiated nothing else.
xmpp::SessionInfo BoundTo(xmpp::Jid address);

// How MakeSessionForTesting makes the session, and how it is served.
struct MadeSession {
  xmpp::SessionInfo info;
  xmpp::xml::ParserLimits limits{};
  std::chrono::milliseconds lastWriteGrace = xmpp::Deadlines{}.lastWriteGrace;
  std::optional<xmpp::Liveness> liveness{};
  xmpp::StanzaIdSource stanzaIds = xmpp::RandomStanzaId;
};

// A session made with MakeSessionForTesting on `connection` (usually a
// memory one, whose wire the test keeps) and served with `router`.
std::unique_ptr<ServeThread> ServeMadeSession(xmpp::Connection connection, const xmpp::Router& router,
                                              MadeSession made);

}  // namespace zelltest
