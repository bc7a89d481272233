#pragma once
// Driving one coroutine to completion from the thread that owns an
// io_context, under a Context.
//
//   Result<T> r = net::RunUntilDone(io, SomeCoroutine(args...), ctx,
//                                   [&] { transport.Close(); });
//
// The calling thread runs `io` (restarting it when it ran out of work) until
// `task` has finished, then returns its result. Other work queued on `io`
// (a reader loop, timers) also runs meanwhile, on this same thread.
//
// When `ctx` is cancelled (any thread) or its deadline passes, the abort
// step runs on this thread while the task is still pending: first `abort`
// (typically closing the socket, which fails every pending read, write,
// connect or handshake at once), then a terminal cancellation of the
// operation the task is awaiting (asio timers and sockets honour it). The
// task still runs to its end; RunUntilDone then returns the context's error
// (Errc::Cancelled or Errc::Timeout) unless the task succeeded anyway.
// A context that has already ended returns its error without running the
// task.
//
// Operations that cannot be interrupted (an asio host name resolution in
// progress) delay the return until they finish on their own.
//
// Nothing queued on `io` keeps references into this call after it returns,
// so `io` may be run again, or destroyed, afterwards.
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "xmpp/context.h"
#include "xmpp/error.h"

namespace xmpp::net {

namespace detail {

// Shared between the running call, the context's callback (any thread) and
// handlers left queued on the io_context. `io` is guarded by `mu`; the rest
// belongs to the io_context's thread.
struct RunState {
  std::mutex mu;
  asio::io_context* io = nullptr;  // null once the call has returned

  bool finished = false;
  bool aborted = false;
  std::function<void()> abort;
  asio::cancellation_signal cancel;

  // On the io thread.
  void Abort() {
    if (finished || aborted) return;
    aborted = true;
    if (abort) abort();
    cancel.emit(asio::cancellation_type::terminal);
  }

  // Any thread.
  void PostAbort(const std::shared_ptr<RunState>& self) {
    std::lock_guard lock(mu);
    if (io != nullptr) asio::post(*io, [self] { self->Abort(); });
  }
};

inline Error ExceptionError(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return Error(Errc::Other, std::string("unexpected exception: ") + ex.what());
  } catch (...) {
    return Error(Errc::Other, "unexpected exception");
  }
}

template <class T>
asio::awaitable<void> StoreResult(asio::awaitable<Result<T>> task, std::optional<Result<T>>* out) {
  out->emplace(co_await std::move(task));
}

}  // namespace detail

template <class T>
Result<T> RunUntilDone(asio::io_context& io, asio::awaitable<Result<T>> task, const Context& ctx,
                       std::function<void()> abort = {}) {
  if (auto err = ctx.Err()) return std::unexpected(*err);

  auto state = std::make_shared<detail::RunState>();
  state->io = &io;
  state->abort = std::move(abort);

  std::optional<Result<T>> result;
  std::optional<Error> foreign;  // an exception thrown by other work on `io`
  asio::co_spawn(io, detail::StoreResult(std::move(task), &result),
                 asio::bind_cancellation_slot(state->cancel.slot(), [state, &result](std::exception_ptr e) {
                   state->finished = true;
                   if (e && !result) result.emplace(std::unexpected(detail::ExceptionError(e)));
                 }));

  asio::steady_timer deadline(io);
  if (auto when = ctx.Deadline()) {
    deadline.expires_at(*when);
    deadline.async_wait([state](const std::error_code& ec) {
      if (!ec) state->Abort();
    });
  }
  DoneRegistration registration = ctx.OnDone([state] { state->PostAbort(state); });

  if (io.stopped()) io.restart();
  while (!state->finished) {
    try {
      if (io.run_one() == 0) io.restart();
    } catch (...) {
      // A handler of other work on this io_context threw (the task's own
      // exceptions end up in its completion). Keep driving the task: its
      // frame refers to this call's locals.
      if (!foreign) foreign = detail::ExceptionError(std::current_exception());
    }
  }

  deadline.cancel();
  {
    std::lock_guard lock(state->mu);
    state->io = nullptr;
  }
  state->abort = nullptr;

  if (state->aborted && result && !result->has_value()) {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    return std::unexpected(Error(Errc::Timeout, "context deadline exceeded"));
  }
  if (foreign && result->has_value()) return std::unexpected(std::move(*foreign));
  return std::move(*result);
}

}  // namespace xmpp::net
