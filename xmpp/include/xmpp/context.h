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
template <class T>
class Completion {
 public:
  void Set(Result<T> value) {
    std::lock_guard lock(mu_);
    if (value_) return;
    value_.emplace(std::move(value));
    cv_.notify_all();
  }
  bool IsSet() const {
    std::lock_guard lock(mu_);
    return value_.has_value();
  }
  // Waits for the value, or for ctx to end (its error is returned then).
  Result<T> Await(const Context& ctx) {
    auto reg = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    for (;;) {
      if (value_) return std::move(*value_);
      if (auto err = ctx.Err()) return std::unexpected(*err);
      auto deadline = ctx.Deadline();
      if (deadline) {
        cv_.wait_until(lock, *deadline);
      } else {
        cv_.wait(lock);
      }
    }
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Result<T>> value_;
};

}  // namespace xmpp
