/*
 * Serves a session on its own thread and carries two results back to the test thread. The
 * constructor blocks on the first, the made session or its error; Wait looks at the second, what
 * Serve returned. ServeMadeSession supplies a factory that builds the session from a connection.
 */
#include "support/serve_thread.h"

namespace zelltest {

using xmpp::Errc;
using xmpp::Error;
using xmpp::Result;
using xmpp::Session;

ServeThread::ServeThread(Factory make, const xmpp::Router& router, std::optional<xmpp::Liveness> liveness)
    : result_(served_.get_future().share()) {
  // Shared, so the promise outlives whichever side finishes last.
  auto madePromise = std::make_shared<std::promise<Result<std::shared_ptr<Session>>>>();
  auto madeFuture = madePromise->get_future();
  thread_ = std::thread([this, &router, make = std::move(make), madePromise, liveness] {
    auto session = make();
    std::shared_ptr<Session> serving = session ? *session : nullptr;
    // Must happen before Serve, because the constructor is blocked on it; `serving` keeps the
    // session after this move.
    madePromise->set_value(std::move(session));
    if (!serving) {
      // Fulfilled here too, so Wait reports an error instead of timing out.
      served_.set_value(std::unexpected(Error(Errc::Other, "no session to serve")));
      return;
    }
    served_.set_value(serving->Serve(router, liveness));
  });
  made_ = madeFuture.get();
}

ServeThread::~ServeThread() {
  if (made_ && *made_) (*made_)->Close();
  thread_.join();
}

std::optional<Result<void>> ServeThread::Wait(std::chrono::milliseconds timeout) {
  if (result_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return result_.get();
}

xmpp::SessionInfo BoundTo(xmpp::Jid address) {
  xmpp::SessionInfo info;
  info.bound = std::move(address);
  return info;
}

std::unique_ptr<ServeThread> ServeMadeSession(xmpp::Connection connection, const xmpp::Router& router,
                                              MadeSession made) {
  // Shared, because a std::function must be copyable and a connection is not.
  auto moved = std::make_shared<xmpp::Connection>(std::move(connection));
  // Read before `made` is moved into the lambda, as the order in which arguments are evaluated is
  // not fixed.
  const auto liveness = made.liveness;
  return std::make_unique<ServeThread>(
      [moved, made = std::move(made)]() -> Result<std::shared_ptr<Session>> {
        // Moves the connection out, so this factory can be run only once.
        return xmpp::MakeSessionForTesting(std::move(*moved), made.info, made.limits, made.lastWriteGrace,
                                           made.stanzaIds);
      },
      router, liveness);
}

}  // namespace zelltest
