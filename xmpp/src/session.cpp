// The session: stanza writer, sending from any thread, IQ round trips and
// closing. Serving (the reader) is in session_serve.cpp.
//
// Threads: one thread owns the io_context at a time, the one that
// negotiated and later the one in Serve. The writer coroutine, the
// transport, the parser and the wake timer live on it. Other threads reach
// the session only through the queue, the pending-IQ table and the closed
// flag, all under Impl::mu, and wake the writer with a post.
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "session_impl.h"
#include "session_internal.h"
#include "net/run.h"
#include "session_run.h"
#include "session_stream.h"
#include "session_writer.h"

namespace xmpp {
namespace {

Error SessionClosed() { return Error(StreamErrc::Closed, "session closed"); }

}  // namespace

Session::Impl::Impl(Connection connection, std::unique_ptr<xml::StreamParser> p, SessionInfo i,
                    std::chrono::milliseconds grace, StanzaIdSource ids)
    : io(std::move(connection.io)),
      transport(std::move(connection.transport)),
      parser(std::move(p)),
      info(std::move(i)),
      lastWriteGrace(grace),
      stanzaIds(ids ? std::move(ids) : StanzaIdSource(RandomStanzaId)),
      wake(*io),
      closeDeadline(*io),
      writerRoom(*io),
      livenessTimer(*io),
      writeDeadline(*io),
      owner(std::this_thread::get_id()) {}

// Member order does the rest: the timers and the transport go before the
// io_context, whose destruction frees any coroutine still suspended on them.
Session::Impl::~Impl() {
  // Nobody will write what is still queued; let its senders know.
  MarkClosed("");
}

std::shared_ptr<Session> Session::Impl::Start(std::unique_ptr<Impl> impl) {
  Impl* raw = impl.get();
  std::shared_ptr<Session> session(new Session(std::move(impl)));
  // The writer lives as long as the io_context; it ends when the session
  // closes. Its completion only marks it done.
  asio::co_spawn(*raw->io, raw->WriterLoop(), [raw](std::exception_ptr e) {
    if (e) {
      raw->RecordEnd(net::detail::ExceptionError(e));
      raw->MarkClosed("");
      raw->transport->Close();
      raw->writerDone = true;
    }
  });
  return session;
}

Result<std::shared_ptr<OutboundItem>> Session::Impl::Enqueue(std::string bytes,
                                                             std::shared_ptr<Completion<void>> done) {
  auto item = std::make_shared<OutboundItem>();
  item->bytes = std::move(bytes);
  item->done = std::move(done);
  {
    MutexLock lock(mu);
    if (closed) return std::unexpected(SessionClosed());
    queuedBytes += item->bytes.size();
    queue.push_back(item);
  }
  WakeWriter();
  return item;
}

void Session::Impl::WakeWriter() {
  if (OnOwnerThread()) {
    wake.cancel();
  } else {
    asio::post(*io, [this] { wake.cancel(); });
  }
}

Result<void> Session::Impl::SendBytes(const Context& ctx, std::string bytes) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  const bool onOwner = OnOwnerThread();
  if (onOwner && serving.load()) {
    // The writer runs on this very thread: queue and let it write.
    auto queued = Enqueue(std::move(bytes), nullptr);
    if (!queued) return std::unexpected(queued.error());
    return {};
  }
  auto done = std::make_shared<Completion<void>>();
  auto item = Enqueue(std::move(bytes), done);
  if (!item) return std::unexpected(item.error());
  if (onOwner) {
    // Nobody runs the io_context but us: run it until the write is done.
    if (auto err = detail::DriveUntil(*io, ctx, [&] { return done->IsSet(); })) {
      (*item)->cancelled = true;
      return std::unexpected(*err);
    }
    return done->Await(Context::Background());
  }
  auto r = done->Await(ctx);
  if (!r && !done->IsSet()) (*item)->cancelled = true;
  return r;
}

void Session::Impl::MarkClosed(std::string last) {
  std::deque<std::shared_ptr<OutboundItem>> dropped;
  std::map<std::string, std::shared_ptr<PendingIq>> unanswered;
  {
    MutexLock lock(mu);
    if (closed) return;
    closed = true;
    tail = std::move(last);
    dropped.swap(queue);
    queuedBytes = 0;
    unanswered.swap(pending);
  }
  lifetime.second();
  for (auto& item : dropped) {
    if (item->done) item->done->Set(std::unexpected(SessionClosed()));
  }
  for (auto& [id, p] : unanswered) p->done.Set(std::unexpected(SessionClosed()));
}

void Session::Impl::RecordEnd(Error e) {
  if (!endReason) endReason = std::move(e);
}

void Session::Impl::ShutdownOnOwner(std::string last) {
  MarkClosed(std::move(last));
  wake.cancel();
  ArmCloseDeadline();
}

void Session::Impl::ArmCloseDeadline() {
  if (writerDone) return;
  closeDeadline.expires_after(lastWriteGrace);
  closeDeadline.async_wait([this](const std::error_code& ec) {
    // Aborted also when the timer goes with the session: `this` may be gone.
    if (ec || writerDone) return;
    transport->Close();
    wake.cancel();
  });
}

void Session::Impl::ArmWriteDeadline() {
  writing = true;
  const std::uint64_t write = ++writesStarted;
  if (writeLimit <= std::chrono::milliseconds::zero()) return;
  writeDeadline.expires_after(writeLimit);
  writeDeadline.async_wait([this, write](const std::error_code& ec) {
    // Aborted also when the timer goes with the session: `this` may be gone.
    // A write that finished while the expiry was queued is not late.
    if (ec || writerDone || !writing || write != writesStarted) return;
    EndTimedOut();
  });
}

void Session::Impl::DrainWriter() {
  auto writerEnded = [this] { return writerDone; };
  if (writerEnded()) return;
  wake.cancel();
  auto [grace, cancel] = Context::WithTimeout(Context::Background(), lastWriteGrace);
  if (detail::DriveUntil(*io, grace, writerEnded)) {
    // The peer does not take our last bytes: give up on them.
    transport->Close();
    wake.cancel();
    detail::DriveUntil(*io, Context::Background(), writerEnded);
  }
  cancel();
}

asio::awaitable<void> Session::Impl::WriterLoop() {
  for (;;) {
    std::shared_ptr<OutboundItem> item;
    std::optional<std::string> last;
    bool roomForReader = false;
    {
      MutexLock lock(mu);
      if (!queue.empty()) {
        item = std::move(queue.front());
        queue.pop_front();
        queuedBytes -= item->bytes.size();
        roomForReader = !QueueAtLocked(kResumeQueued, kResumeQueuedBytes);
      } else if (closed) {
        last = std::move(tail);
      }
    }
    if (readerWaiting && (roomForReader || last)) writerRoom.cancel();
    if (item) {
      if (item->cancelled) {
        if (item->done) item->done->Set(std::unexpected(Error(StreamErrc::Abandoned, "send abandoned")));
        continue;
      }
      ArmWriteDeadline();
      auto written = co_await transport->Write(item->bytes);
      writing = false;
      writeDeadline.cancel();
      if (item->done) item->done->Set(written);
      if (!written) {
        RecordEnd(Error::Wrap("write failed: ", written.error()));
        MarkClosed("");
        transport->Close();
        break;
      }
      continue;
    }
    if (last) {
      // Best effort: the stream is ending either way.
      if (!last->empty()) (void)co_await transport->Write(*last);
      transport->Close();
      break;
    }
    wake.expires_at(asio::steady_timer::time_point::max());
    std::error_code ec;  // operation_aborted is the wake-up
    co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  writerDone = true;
  closeDeadline.cancel();
  writeDeadline.cancel();
  writerRoom.cancel();
}

void Session::Impl::QueueFromOwner(const xml::Stanza& stanza) {
  auto root = stanza.Root();
  // Enqueue fails only when the stream is ending: a reply queued now has
  // nowhere to go.
  (void)Enqueue(detail::SerializeStanza(root, detail::StanzaIdFor(root, stanzaIds)), nullptr);
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

const SessionInfo& Session::Info() const { return impl_->info; }

Result<void> Session::Send(const Context& ctx, const xml::Stanza& stanza) {
  if (stanza.Empty()) return Fail(StreamErrc::Usage, "send: empty stanza");
  auto root = stanza.Root();
  return impl_->SendBytes(ctx, detail::SerializeStanza(root, detail::StanzaIdFor(root, impl_->stanzaIds)));
}

std::string Session::NewStanzaId() const { return impl_->stanzaIds(); }

Result<xml::Stanza> Session::SendIq(const Context& ctx, xml::Stanza iq) {
  Impl& s = *impl_;
  if (s.OnOwnerThread()) {
    return Fail(StreamErrc::Usage, s.serving.load()
                                 ? "iq: cannot wait for a response on the thread that serves the session"
                                 : "iq: a response needs the session served; call from another thread than the owner");
  }
  if (iq.Empty()) return Fail(StreamErrc::Usage, "iq: empty stanza");
  auto root = iq.Root();
  auto type = root.Attr("type").value_or("");
  if (root.Name() != "iq" || (type != "get" && type != "set")) {
    return Fail(StreamErrc::Usage, "iq: not an iq of type get or set");
  }
  auto p = std::make_shared<PendingIq>();
  if (auto to = root.Attr("to"); to && !to->empty()) {
    auto parsed = Jid::Parse(*to);
    if (!parsed) return Fail(Error::Wrap("iq: bad recipient: ", parsed.error()));
    p->to = std::move(*parsed);
  }
  std::string id = detail::StanzaIdFor(root, s.stanzaIds);
  {
    MutexLock lock(s.mu);
    if (s.closed) return std::unexpected(SessionClosed());
    if (!s.pending.emplace(id, p).second) return Fail(StreamErrc::Usage, "iq: a request with id " + id + " is pending");
  }
  auto forget = [&] {
    MutexLock lock(s.mu);
    auto it = s.pending.find(id);
    if (it != s.pending.end() && it->second == p) s.pending.erase(it);
  };
  if (auto sent = s.SendBytes(ctx, detail::SerializeStanza(root, id)); !sent) {
    forget();
    return std::unexpected(sent.error());
  }
  auto response = p->done.Await(ctx);
  if (!response) forget();
  return response;
}

void Session::Close() {
  Impl& s = *impl_;
  {
    MutexLock lock(s.mu);
    if (!s.closed) s.localClose = true;
  }
  s.MarkClosed(std::string(detail::kStreamClose));
  if (s.OnOwnerThread() && !s.serving.load()) {
    s.DrainWriter();
  } else if (s.OnOwnerThread()) {
    // From a receiver: the writer writes the closing tag and closes the
    // transport, which ends the reader.
    s.wake.cancel();
    s.ArmCloseDeadline();
  } else {
    // The same, once the owner runs the io_context: at once while serving,
    // otherwise when it next serves, or never (the transport goes with the
    // session).
    asio::post(*s.io, [impl = &s] {
      impl->wake.cancel();
      impl->ArmCloseDeadline();
    });
  }
}

bool Session::Closed() const {
  MutexLock lock(impl_->mu);
  return impl_->closed;
}

Context Session::Lifetime() const { return impl_->lifetime.first; }

namespace detail {

std::shared_ptr<Session> StartSession(Connection connection, std::unique_ptr<xml::StreamParser> parser,
                                      SessionInfo info, std::chrono::milliseconds lastWriteGrace,
                                      StanzaIdSource stanzaIds) {
  return Session::Impl::Start(std::make_unique<Session::Impl>(std::move(connection), std::move(parser), std::move(info),
                                                              lastWriteGrace, std::move(stanzaIds)));
}

}  // namespace detail

std::shared_ptr<Session> MakeSessionForTesting(Connection connection, SessionInfo info, xml::ParserLimits limits,
                                               std::chrono::milliseconds lastWriteGrace, StanzaIdSource stanzaIds) {
  auto parser = std::make_unique<xml::StreamParser>(limits);
  // The server's stream header, as negotiation would have consumed it.
  (void)parser->Feed("<stream:stream xmlns='" + std::string(kClientNs) + "' xmlns:stream='" + std::string(kStreamsNs) +
                     "' version='1.0'>");
  (void)parser->Next();
  return detail::StartSession(std::move(connection), std::move(parser), std::move(info), lastWriteGrace,
                              std::move(stanzaIds));
}

}  // namespace xmpp
