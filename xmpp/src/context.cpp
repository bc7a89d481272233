/*
 * Keeps a tree of cancellable states: a child owns its parent, while the parent reaches the child
 * only through a registered callback. Cancelling runs End on one state, whose callbacks then run
 * End on the children with the same error. Deadlines are compared with the clock when Err is
 * called, which also looks at the ancestors. Each state has its own mutex, guarding its error,
 * deadline and callbacks.
 */
#include "xmpp/context.h"

#include <map>

namespace xmpp {
namespace detail {

// Shared state of one context. A child holds its parent alive and registers
// on it, so cancelling a parent cancels every descendant.
struct ContextState : std::enable_shared_from_this<ContextState> {
  std::mutex mu;
  std::optional<Error> err;
  std::optional<Clock::time_point> deadline;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t nextId = 1;
  std::shared_ptr<ContextState> parent;
  DoneRegistration parentReg;
  std::shared_ptr<void> timer;  // keeps the deadline watcher alive

  // The first error wins and later calls do nothing. Callbacks are swapped out under the lock but
  // run after it is released, because a child's callback locks this same mutex to read err.
  void End(Error e) {
    std::map<std::uint64_t, std::function<void()>> run;
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = std::move(e);
      run.swap(callbacks);
    }
    for (auto& [id, fn] : run) fn();
  }

  std::optional<Error> CurrentErr() {
    std::lock_guard lock(mu);
    if (!err && deadline && Clock::now() >= *deadline) {
      err = Error(Errc::Timeout, "context deadline exceeded");
    }
    return err;
  }
};

}  // namespace detail

DoneRegistration& DoneRegistration::operator=(DoneRegistration&& o) noexcept {
  if (this != &o) {
    this->~DoneRegistration();
    state_ = std::move(o.state_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

DoneRegistration::~DoneRegistration() {
  // Ids start at 1, so 0 marks a registration that holds nothing, such as one that was moved from.
  if (id_ == 0) return;
  if (auto s = state_.lock()) {
    std::lock_guard lock(s->mu);
    s->callbacks.erase(id_);
  }
  id_ = 0;
}

Context Context::Background() { return Context(std::make_shared<detail::ContextState>()); }

std::pair<Context, Context::CancelFunc> Context::WithCancel(const Context& parent) {
  auto child = std::make_shared<detail::ContextState>();
  child->parent = parent.state_;
  {
    std::lock_guard lock(parent.state_->mu);
    child->deadline = parent.state_->deadline;
  }
  // A strong pointer here would form a cycle, since the child already owns the parent that stores
  // this callback.
  std::weak_ptr<detail::ContextState> weak = child;
  child->parentReg = parent.OnDone([weak, p = std::weak_ptr(parent.state_)] {
    auto c = weak.lock();
    auto ps = p.lock();
    if (c && ps) {
      std::optional<Error> e;
      {
        std::lock_guard lock(ps->mu);
        e = ps->err;
      }
      c->End(e.value_or(Error(Errc::Cancelled, "context canceled")));
    }
  });
  Context ctx(child);
  return {ctx, [weak] {
            if (auto c = weak.lock()) c->End(Error(Errc::Cancelled, "context canceled"));
          }};
}

std::pair<Context, Context::CancelFunc> Context::WithTimeout(const Context& parent,
                                                             Clock::duration timeout) {
  auto [ctx, cancel] = WithCancel(parent);
  auto when = Clock::now() + timeout;
  {
    std::lock_guard lock(ctx.state_->mu);
    // A timeout can only shorten an inherited deadline: with 5 s left on the parent, asking for 10
    // s keeps the 5 s.
    if (!ctx.state_->deadline || when < *ctx.state_->deadline) ctx.state_->deadline = when;
  }
  return {ctx, cancel};
}

std::optional<Error> Context::Err() const {
  for (auto* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (auto e = s->CurrentErr()) {
      // An ancestor's error is stored here as well, so this state's own callbacks run.
      if (s != state_.get()) state_->End(*e);
      return e;
    }
  }
  return std::nullopt;
}

std::optional<Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

DoneRegistration Context::OnDone(std::function<void()> fn) const {
  if (Err()) {
    fn();
    return {};
  }
  std::lock_guard lock(state_->mu);
  if (state_->err) {
    // Ended between the check and the lock: run after unlocking is not
    // possible here, so run now; callbacks must not take this lock.
    fn();
    return {};
  }
  auto id = state_->nextId++;
  state_->callbacks.emplace(id, std::move(fn));
  return DoneRegistration(state_, id);
}

}  // namespace xmpp
