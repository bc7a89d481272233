#pragma once
// A cancellable context with an optional deadline, shared by copy. Blocking
// operations of this library take one and give up with Errc::Cancelled or
// Errc::Timeout when it ends. Thread-safe: any thread may cancel or wait.
// Where it and Completion hand data between threads: docs/architecture.md.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "xmpp/error.h"

namespace xmpp {

namespace detail {
struct ContextState;
}

using Clock = std::chrono::steady_clock;

class Context;

// Undoes an OnDone registration when destroyed.
class DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(std::weak_ptr<detail::ContextState> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
  DoneRegistration(DoneRegistration&& o) noexcept : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}
  DoneRegistration& operator=(DoneRegistration&& o) noexcept;
  DoneRegistration(const DoneRegistration&) = delete;
  DoneRegistration& operator=(const DoneRegistration&) = delete;
  ~DoneRegistration();

 private:
  std::weak_ptr<detail::ContextState> state_;
  std::uint64_t id_ = 0;
};

class Context {
 public:
  using CancelFunc = std::function<void()>;

  // The root context: never cancelled, no deadline.
  static Context Background();
  // A child that ends when the parent ends or when the returned function runs.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  // A child that also ends when the timeout has passed.
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

  // Why the context ended, or nothing while it runs.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  std::optional<Clock::time_point> Deadline() const;

  // Runs fn once when the context ends (at once, on this thread, if it has
  // already ended). fn runs on the cancelling thread: keep it short and
  // never block in it.
  [[nodiscard]] DoneRegistration OnDone(std::function<void()> fn) const;

 private:
  explicit Context(std::shared_ptr<detail::ContextState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::ContextState> state_;
};

// A one-shot hand-over of a Result<T> from one thread to another.
//
// The value, its lock and its condition variable live in a shared record:
// a context's wake-up callback runs on the cancelling thread after the
// context has released its lock, possibly after the waiter has returned and
// destroyed this object, so the callback holds the record itself.
template <class T>
class Completion {
 public:
  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  void Set(Result<T> value) {
    std::lock_guard lock(state_->mu);
    if (state_->value) return;
    state_->value.emplace(std::move(value));
    state_->cv.notify_all();
  }
  bool IsSet() const {
    std::lock_guard lock(state_->mu);
    return state_->value.has_value();
  }
  // Waits for the value, or for ctx to end (its error is returned then).
  Result<T> Await(const Context& ctx) {
    auto reg = ctx.OnDone([state = state_] {
      std::lock_guard lock(state->mu);
      state->cv.notify_all();
    });
    std::unique_lock lock(state_->mu);
    for (;;) {
      if (state_->value) return std::move(*state_->value);
      if (auto err = ctx.Err()) return std::unexpected(*err);
      auto deadline = ctx.Deadline();
      if (deadline) {
        state_->cv.wait_until(lock, *deadline);
      } else {
        state_->cv.wait(lock);
      }
    }
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<T>> value;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace xmpp
