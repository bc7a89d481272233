/*
 * Runs a session's Serve on a separate thread for tests. The constructor blocks until the factory
 * has run there and its session, or its error, has come back through one promise. Serve's result
 * comes through a second one, read by a shared future so that Wait can be called again after a
 * timeout or a result. The destructor closes the session before it joins, because the thread ends
 * only when Serve returns.
 */
#include "support/serve_thread.h"

namespace xmpp::testing {

ServeThread::ServeThread(Factory make, const Router& router, std::optional<Liveness> liveness)
    : result_(served_.get_future().share()) {
  // Shared, so the promise outlives whichever side finishes last.
  auto madePromise = std::make_shared<std::promise<Result<std::shared_ptr<Session>>>>();
  auto madeFuture = madePromise->get_future();
  thread_ = std::thread([this, &router, make = std::move(make), madePromise, liveness] {
    auto session = make();
    std::shared_ptr<Session> serving = session ? *session : nullptr;
    madePromise->set_value(std::move(session));
    if (!serving) {
      // Without a session the result is still set, so Wait reports an error at once instead of
      // running into its timeout.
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

SessionInfo BoundTo(Jid address) {
  SessionInfo info;
  info.bound = std::move(address);
  return info;
}

std::unique_ptr<ServeThread> ServeMadeSession(Connection connection, const Router& router, SessionInfo info,
                                              xml::ParserLimits limits, std::chrono::milliseconds lastWriteGrace,
                                              std::optional<Liveness> liveness, StanzaIdSource stanzaIds) {
  // Shared, because a std::function must be copyable and a connection is not.
  auto moved = std::make_shared<Connection>(std::move(connection));
  return std::make_unique<ServeThread>(
      [moved, info = std::move(info), limits, lastWriteGrace,
       stanzaIds = std::move(stanzaIds)]() -> Result<std::shared_ptr<Session>> {
        // The first call moves the connection out, so this factory is good for one session.
        return MakeSessionForTesting(std::move(*moved), info, limits, lastWriteGrace, stanzaIds);
      },
      router, liveness);
}

}  // namespace xmpp::testing
