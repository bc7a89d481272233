// The liveness check of a served session: a stream without stanzas is
// pinged (XEP-0199) and ended when the ping is not answered, and a write
// that does not finish in the ping's answer time ends it the same way. Runs
// on the owner thread beside the reader and the writer, while Serve runs.
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "net/run.h"
#include "session_impl.h"
#include "xmpp/namespaces.h"
#include "xmpp/xml/element.h"

namespace xmpp {

asio::awaitable<bool> Session::Impl::SleepUntil(Clock::time_point when) {
  livenessTimer.expires_at(when);
  std::error_code ec;
  co_await livenessTimer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // Cancelled: serving is over.
  MutexLock lock(mu);
  co_return !ec && !closed;
}

asio::awaitable<void> Session::Impl::LivenessLoop(Liveness liveness) {
  struct DoneFlag {
    bool& flag;
    ~DoneFlag() { flag = true; }
  } done{livenessDone};
  for (;;) {
    if (!co_await SleepUntil(lastStanza + liveness.idle)) co_return;
    if (Clock::now() < lastStanza + liveness.idle) continue;  // a stanza came meanwhile
    const Clock::time_point pinged = Clock::now();
    auto ping = QueuePing();
    if (!ping) co_return;
    if (!co_await SleepUntil(pinged + liveness.answer)) co_return;
    // Only the ping's answer shows that the server still reads the stream:
    // other stanzas and whitespace may come from a server that does not.
    // An error answer is an answer too.
    if (ping->done.IsSet()) continue;
    EndTimedOut();
    co_return;
  }
}

std::shared_ptr<PendingIq> Session::Impl::QueuePing() {
  auto ping = std::make_shared<PendingIq>();
  ping->to = Jid::Parse(info.bound.Domain()).value_or(Jid{});
  std::string id = stanzaIds();
  {
    MutexLock lock(mu);
    if (closed) return nullptr;
    // An id source that repeats itself must not take a sender's request.
    if (pending.contains(id)) id += "-ping";
    if (!pending.emplace(id, ping).second) return nullptr;
  }
  xml::Builder builder("iq");
  builder.Attr("type", "get").Attr("id", id).Attr("to", info.bound.Domain());
  builder.Start("ping", kPingNs).End();
  QueueFromOwner(std::move(builder).Finish());
  return ping;
}

void Session::Impl::EndTimedOut() {
  RecordEnd(Error(StreamErrc::TimedOut, "connection timed out"));
  ShutdownOnOwner("");
  transport->Close();
}

void Session::Impl::StartLiveness(Liveness liveness) {
  if (liveness.idle <= std::chrono::milliseconds::zero()) return;
  writeLimit = liveness.answer;
  livenessDone = false;
  asio::co_spawn(*io, LivenessLoop(liveness), [this](std::exception_ptr e) {
    if (e) RecordEnd(net::detail::ExceptionError(e));
  });
}

}  // namespace xmpp
