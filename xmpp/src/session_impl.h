#pragma once
// The state behind a Session, shared by its source files.
//
// Threads: members marked "owner" are touched only on the owner thread (the
// one running the io_context: the negotiating thread, then the one in
// Serve). Members under `mu` may be touched from any thread. `owner` and
// `serving` are atomics read by any thread to decide how to send.
// The whole thread map: docs/architecture.md.
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "xmpp/context.h"
#include "xmpp/router.h"
#include "xmpp/session.h"
#include "xmpp/thread_annotations.h"
#include "xmpp/transport.h"
#include "xmpp/xml/parser.h"

namespace xmpp {

// One stanza waiting for the writer.
struct OutboundItem {
  std::string bytes;
  // Set when the bytes are on the wire or have failed; none for stanzas
  // queued by the owner thread while serving, which nobody waits for.
  std::shared_ptr<Completion<void>> done;
  // The sender stopped waiting: skip the stanza if it is not written yet.
  std::atomic<bool> cancelled{false};
};

// One IQ request waiting for its response.
struct PendingIq {
  Jid to;
  Completion<xml::Stanza> done;
};

struct Session::Impl {
  // The reader stops taking stanzas while this many stanzas or bytes wait
  // for the writer, and goes on once the writer is down to the resume
  // marks. Stanzas queued by the owner are bounded this way (a stanza
  // queues few answers); every other sender waits for its own stanza, so
  // the senders' number bounds theirs.
  static constexpr std::size_t kPauseQueued = 4096;
  static constexpr std::size_t kPauseQueuedBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kResumeQueued = kPauseQueued / 2;
  static constexpr std::size_t kResumeQueuedBytes = kPauseQueuedBytes / 2;

  Impl(Connection connection, std::unique_ptr<xml::StreamParser> parser, SessionInfo info,
       std::chrono::milliseconds lastWriteGrace, StanzaIdSource stanzaIds);
  ~Impl();

  // Builds the Session around this state and starts its writer (owner).
  static std::shared_ptr<Session> Start(std::unique_ptr<Impl> impl);

  bool OnOwnerThread() const { return owner.load() == std::this_thread::get_id(); }

  // Queues serialised bytes for the writer and wakes it; Errc::Closed when
  // the session no longer accepts stanzas. Any thread.
  Result<std::shared_ptr<OutboundItem>> Enqueue(std::string bytes, std::shared_ptr<Completion<void>> done);
  // Queues `bytes` and waits until they are written, or ctx ends. Any thread;
  // on the owner thread while serving it only queues.
  Result<void> SendBytes(const Context& ctx, std::string bytes);

  // Stops accepting stanzas, fails every queued send and pending IQ with
  // Errc::Closed, and makes the writer end with `tail` (a closing tag or a
  // stream error, or nothing). The first call wins. Any thread.
  void MarkClosed(std::string tail);
  // Wakes the writer: directly on the owner thread, else by a post.
  void WakeWriter();
  // Records why the session ended; the first reason wins (owner).
  void RecordEnd(Error e);
  // Closes without waiting for the peer and lets the writer end (owner).
  void ShutdownOnOwner(std::string tail);
  // Runs the io_context until the writer has ended, closing the transport
  // when the writer does not finish its last write in time (owner).
  void DrainWriter();
  // Closes the transport if the writer has not ended a while from now, so
  // a peer that stops reading cannot hold a closing session open (owner).
  void ArmCloseDeadline();

  asio::awaitable<void> WriterLoop();
  asio::awaitable<Result<void>> ReaderLoop(const Router& router);
  // Whether the reader should wait: the writer runs and is behind by the
  // pause marks, and the session is not closing (owner).
  bool WriterBehind();
  // Whether the writer is behind by the pause (or resume) marks (mu held).
  bool QueueAtLocked(std::size_t stanzas, std::size_t bytes) const REQUIRES(mu) {
    return queue.size() >= stanzas || queuedBytes >= bytes;
  }
  // Pings a stream that sends no stanzas and ends it when the ping's own
  // answer does not come in time (owner, while serving); ends when serving
  // does.
  asio::awaitable<void> LivenessLoop(Liveness liveness);
  // Starts LivenessLoop and bounds each write by liveness.answer, unless
  // liveness.idle is zero (owner, from Serve).
  void StartLiveness(Liveness liveness);
  // Sleeps on livenessTimer; false when cancelled or the session closed.
  asio::awaitable<bool> SleepUntil(Clock::time_point when);
  // Queues a ping to the server, its answer awaited in `pending`; none when
  // the session no longer takes stanzas (owner).
  std::shared_ptr<PendingIq> QueuePing();
  // Ends the session as a dead connection: "connection timed out" (owner).
  void EndTimedOut();
  // Ends the session when the write about to start has not finished within
  // writeLimit, as a peer that stopped reading would cause (owner, writer).
  void ArmWriteDeadline();
  // Handles one inbound stanza; an error ends serving with that error.
  std::optional<Error> Dispatch(const Router& router, xml::Stanza stanza);
  void HandleIqResponse(const Router& router, xml::Stanza stanza);
  // A response the parser skipped fails the request it answers at once,
  // rather than leaving it to wait for its deadline.
  void FailSkippedIqResponse(const xml::SkippedStanza& skipped);
  // Answers a get or set: the handler's result or error, or an error when
  // nothing handles it (owner).
  void HandleIqRequest(const Router& router, const xml::Stanza& stanza);
  // Queues a stanza built on the owner thread while serving; a stanza that
  // comes after the session closed is dropped.
  void QueueFromOwner(const xml::Stanza& stanza);

  // Declared first so that it is destroyed last: the transport and the
  // timer below belong to it.
  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<Transport> transport;       // owner
  std::unique_ptr<xml::StreamParser> parser;  // owner
  SessionInfo info;                           // set at creation, then read only
  const std::chrono::milliseconds lastWriteGrace;  // bound on the last write when closing
  const StanzaIdSource stanzaIds;             // set at creation; called by any sending thread
  asio::steady_timer wake;                    // owner: the writer sleeps on it
  asio::steady_timer closeDeadline;           // owner
  asio::steady_timer writerRoom;              // owner: the reader sleeps on it while the queue is full
  asio::steady_timer livenessTimer;           // owner
  asio::steady_timer writeDeadline;           // owner: bounds the write under way
  Clock::time_point lastStanza{};             // owner: when a whole first-level element last came
  bool livenessDone = true;                   // owner: no liveness loop runs
  std::chrono::milliseconds writeLimit{0};    // owner: the longest one write may take; zero for no bound
  std::uint64_t writesStarted = 0;            // owner: tells the deadline of one write from the next
  bool writing = false;                       // owner: the writer waits on a stanza's write

  std::atomic<std::thread::id> owner;
  std::atomic<bool> serving{false};

  bool writerDone = false;          // owner
  bool closeTagReceived = false;    // owner
  bool readerWaiting = false;       // owner: the reader sleeps on writerRoom
  std::optional<Error> endReason;   // owner

  // Ends when `closed` turns true (MarkClosed); the context is set at
  // creation and read by any thread, its end is thread-safe.
  const std::pair<Context, Context::CancelFunc> lifetime = Context::WithCancel(Context::Background());

  mutable Mutex mu;
  bool closed GUARDED_BY(mu) = false;      // no new stanzas are accepted
  bool localClose GUARDED_BY(mu) = false;  // Close() was called
  std::string tail GUARDED_BY(mu);         // what the writer writes last
  std::deque<std::shared_ptr<OutboundItem>> queue GUARDED_BY(mu);
  std::size_t queuedBytes GUARDED_BY(mu) = 0;  // the bytes of `queue`
  std::map<std::string, std::shared_ptr<PendingIq>> pending GUARDED_BY(mu);  // by request id
};

}  // namespace xmpp
