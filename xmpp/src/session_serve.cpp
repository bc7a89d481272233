// Serving a session: the reader coroutine feeds the parser and hands each
// stanza on. Runs on the thread that called Serve, which owns the session's
// io_context for as long as Serve runs; receivers and IQ handlers run there
// too, one stanza at a time.
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "session_impl.h"
#include "session_iq.h"
#include "net/run.h"
#include "session_run.h"
#include "session_stream.h"
#include "xmpp/stanza.h"

namespace xmpp {

asio::awaitable<Result<void>> Session::Impl::ReaderLoop(const Router& router) {
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    while (auto event = parser->Next()) {
      // A whole element is what the liveness check counts, not bytes: a
      // peer can trickle whitespace for ever.
      lastStanza = Clock::now();
      if (auto* stanza = std::get_if<xml::Stanza>(&*event)) {
        if (auto err = Dispatch(router, std::move(*stanza))) co_return std::unexpected(*err);
        // Answers wait for the writer: rather than queue without end for a
        // peer that sends faster than it reads, stop reading until the
        // writer is down to its resume marks, has nothing left to write
        // after a close, or ends; it cancels the timer then.
        while (WriterBehind()) {
          readerWaiting = true;
          writerRoom.expires_at(asio::steady_timer::time_point::max());
          std::error_code ec;  // operation_aborted is the wake-up
          co_await writerRoom.async_wait(asio::redirect_error(asio::use_awaitable, ec));
          readerWaiting = false;
        }
      } else if (auto* skipped = std::get_if<xml::SkippedStanza>(&*event)) {
        // Dropped whole by the parser for going past a limit: serving goes on.
        router.ReportSkipped(*skipped);
        FailSkippedIqResponse(*skipped);
      } else if (std::holds_alternative<xml::StreamClose>(*event)) {
        // The peer ended the stream: answer in kind.
        ShutdownOnOwner(std::string(detail::kStreamClose));
        co_return Result<void>{};
      } else {
        ShutdownOnOwner(detail::StreamErrorAndClose("invalid-xml"));
        co_return std::unexpected(Error(StreamErrc::Protocol, "unexpected stream header inside the stream"));
      }
    }
    auto read = co_await transport->ReadSome(buffer);
    if (read) router.Reading();
    if (!read) {
      bool local = false;
      {
        MutexLock lock(mu);
        local = localClose;
      }
      ShutdownOnOwner("");
      // A Close() of ours ends the stream in order, however it went.
      if (local) co_return Result<void>{};
      if (endReason) co_return std::unexpected(*endReason);
      co_return std::unexpected(Error::Wrap("connection lost: ", read.error()));
    }
    if (auto fed = parser->Feed(std::string_view(buffer.data(), *read)); !fed) {
      auto condition = detail::StreamConditionForParseError(fed.error());
      ShutdownOnOwner(condition ? detail::StreamErrorAndClose(*condition) : std::string(detail::kStreamClose));
      co_return std::unexpected(fed.error());
    }
  }
}

bool Session::Impl::WriterBehind() {
  if (writerDone) return false;
  MutexLock lock(mu);
  return !closed && QueueAtLocked(kPauseQueued, kPauseQueuedBytes);
}

std::optional<Error> Session::Impl::Dispatch(const Router& router, xml::Stanza stanza) {
  auto root = stanza.Root();
  if (detail::IsStreamError(root)) {
    ShutdownOnOwner(std::string(detail::kStreamClose));
    return detail::StreamErrorFromElement(root);
  }
  // Other first-level elements (stream management and the like) answer
  // nothing we asked for, since we negotiate no such feature: pass over them.
  if (root.Namespace() != kClientNs) return std::nullopt;
  std::optional<Error> err;
  try {
    // A message or presence that cannot be read (an address that does not
    // prepare, an element that does not decode) is dropped with a line:
    // rooms replay such stanzas on every join, so ending the stream for one
    // would keep the user out for good.
    if (root.Name() == "message") {
      if (auto dropped = router.RouteMessage(root)) router.ReportDropped(root, *dropped);
    } else if (root.Name() == "presence") {
      if (auto dropped = router.RoutePresence(root)) router.ReportDropped(root, *dropped);
    } else if (root.Name() == "iq") {
      auto type = root.Attr("type").value_or("");
      if (type == "result" || type == "error") {
        HandleIqResponse(router, std::move(stanza));
      } else if (type == "get" || type == "set") {
        HandleIqRequest(router, stanza);
      }
    }
  } catch (...) {
    err = net::detail::ExceptionError(std::current_exception());
  }
  if (err) ShutdownOnOwner(detail::StreamErrorAndClose("undefined-condition"));
  return err;
}

void Session::Impl::FailSkippedIqResponse(const xml::SkippedStanza& skipped) {
  if (skipped.name != "iq" || !skipped.id) return;
  Jid from;
  if (skipped.from && !skipped.from->empty()) {
    auto parsed = Jid::Parse(*skipped.from);
    if (!parsed) return;
    from = std::move(*parsed);
  }
  std::shared_ptr<PendingIq> p;
  {
    MutexLock lock(mu);
    auto it = pending.find(*skipped.id);
    // As for a response read whole: only from where the request went.
    if (it == pending.end() || !detail::IqResponseAccepted(it->second->to, from, info.bound)) return;
    p = std::move(it->second);
    pending.erase(it);
  }
  p->done.Set(std::unexpected(Error(StreamErrc::OverLimit, "the answer was skipped: " + skipped.reason)));
}

void Session::Impl::HandleIqResponse(const Router& router, xml::Stanza stanza) {
  auto root = stanza.Root();
  auto id = root.Attr("id");
  if (!id) return;
  Jid from;
  if (auto attr = root.Attr("from"); attr && !attr->empty()) {
    auto parsed = Jid::Parse(*attr);
    if (!parsed) {
      // It cannot be the answer of any request: those went to addresses.
      router.ReportDropped(root, Error::Wrap("invalid 'from' attribute: ", std::move(parsed.error())));
      return;
    }
    from = std::move(*parsed);
  }
  std::shared_ptr<PendingIq> p;
  {
    MutexLock lock(mu);
    auto it = pending.find(std::string(*id));
    // A response from an address the request did not go to is not its
    // answer (it may be spoofed): the request stays pending.
    if (it == pending.end() || !detail::IqResponseAccepted(it->second->to, from, info.bound)) return;
    p = std::move(it->second);
    pending.erase(it);
  }
  p->done.Set(std::move(stanza));
}

void Session::Impl::HandleIqRequest(const Router& router, const xml::Stanza& stanza) {
  auto root = stanza.Root();
  auto id = root.Attr("id").value_or("");
  if (id.empty()) return;  // a request without an id cannot be answered
  auto type = root.Attr("type").value_or("");
  auto header = ParseIqHeader(root);
  if (!header) {
    QueueFromOwner(detail::IqErrorReply(id, root.Attr("from").value_or(""), root.Attr("to").value_or(""),
                                        StanzaError{"modify", "jid-malformed", ""}));
    return;
  }
  const IqHandler* handler = router.FindIqHandler(type, root);
  if (handler == nullptr) {
    QueueFromOwner(detail::IqErrorReply(*header, StanzaError{"cancel", "service-unavailable", ""}));
    return;
  }
  auto answer = (*handler)(*header, root);
  if (!answer) {
    QueueFromOwner(detail::IqErrorReply(*header, answer.error()));
  } else {
    QueueFromOwner(detail::IqResultReply(*header, answer->has_value() ? &**answer : nullptr));
  }
}

Result<void> Session::Serve(const Router& router, std::optional<Liveness> liveness) {
  auto keepAlive = shared_from_this();
  Impl& s = *impl_;
  if (s.serving.load()) return Fail(StreamErrc::Usage, "serve: the session is already being served");
  s.owner = std::this_thread::get_id();
  s.serving = true;
  struct ServingFlag {
    std::atomic<bool>& flag;
    ~ServingFlag() { flag = false; }
  } servingFlag{s.serving};

  if (Closed()) {
    s.DrainWriter();
    if (s.endReason) return std::unexpected(*s.endReason);
    return Fail(StreamErrc::Closed, "session closed");
  }
  auto out = std::make_shared<std::optional<Result<void>>>();
  s.lastStanza = Clock::now();
  if (liveness) s.StartLiveness(*liveness);
  asio::co_spawn(*s.io, s.ReaderLoop(router), [out](std::exception_ptr e, Result<void> r) {
    if (e) {
      out->emplace(std::unexpected(net::detail::ExceptionError(e)));
    } else {
      out->emplace(std::move(r));
    }
  });
  detail::DriveUntil(
      *s.io, Context::Background(), [&] { return out->has_value(); }, [&router] { router.CaughtUp(); });
  router.CaughtUp();
  Result<void> result = std::move(**out);
  // The liveness loop ends at its next wake-up: make that now. The last
  // writes are bounded by lastWriteGrace from here.
  s.livenessTimer.cancel();
  s.writeLimit = std::chrono::milliseconds::zero();
  detail::DriveUntil(*s.io, Context::Background(), [&] { return s.livenessDone; });
  // Every way out of the reader has asked the writer to end already, except
  // an escaped exception.
  s.ShutdownOnOwner(detail::StreamErrorAndClose("undefined-condition"));
  s.DrainWriter();
  return result;
}

}  // namespace xmpp
