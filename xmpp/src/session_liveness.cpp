// The liveness check of a served session: a silent stream is pinged
// (XEP-0199) and ended when nothing answers. Runs on the owner thread beside
// the reader, while Serve runs.
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "net/run.h"
#include "session_impl.h"
#include "xmpp/xml/element.h"

namespace xmpp {

asio::awaitable<bool> Session::Impl::SleepUntil(Clock::time_point when) {
  livenessTimer.expires_at(when);
  std::error_code ec;
  co_await livenessTimer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // Cancelled: serving is over.
  std::lock_guard lock(mu);
  co_return !ec && !closed;
}

asio::awaitable<void> Session::Impl::LivenessLoop(Liveness liveness) {
  struct DoneFlag {
    bool& flag;
    ~DoneFlag() { flag = true; }
  } done{livenessDone};
  for (;;) {
    if (!co_await SleepUntil(lastArrival + liveness.idle)) co_return;
    if (Clock::now() < lastArrival + liveness.idle) continue;  // something came meanwhile
    const Clock::time_point pinged = Clock::now();
    xml::Builder ping("iq");
    ping.Attr("type", "get").Attr("to", info.bound.Domain());
    ping.Start("ping", "urn:xmpp:ping").End();
    // The answer is dropped as a response nobody waits for; any arrival
    // counts as life.
    QueueFromOwner(std::move(ping).Finish());
    if (!co_await SleepUntil(pinged + liveness.answer)) co_return;
    if (lastArrival >= pinged) continue;
    RecordEnd(Error(StreamErrc::TimedOut, "connection timed out"));
    ShutdownOnOwner("");
    transport->Close();
    co_return;
  }
}

void Session::Impl::StartLiveness(Liveness liveness) {
  if (liveness.idle <= std::chrono::milliseconds::zero()) return;
  livenessDone = false;
  asio::co_spawn(*io, LivenessLoop(liveness), [this](std::exception_ptr e) {
    if (e) RecordEnd(net::detail::ExceptionError(e));
  });
}

}  // namespace xmpp
