#include "session_run.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <mutex>

namespace xmpp::detail {
namespace {

class Waker {
 public:
  explicit Waker(asio::io_context* io) : io_(io) {}
  void Wake() {
    std::lock_guard lock(mu_);
    if (io_ != nullptr) asio::post(*io_, [] {});
  }
  void Disarm() {
    std::lock_guard lock(mu_);
    io_ = nullptr;
  }

 private:
  std::mutex mu_;
  asio::io_context* io_;
};

}  // namespace

std::optional<Error> DriveUntil(asio::io_context& io, const Context& ctx, const std::function<bool()>& done,
                                const std::function<void()>& idle) {
  if (io.stopped()) io.restart();
  // Keeps run_one blocking while the awaited work sits in another thread's
  // hands (a post from a sender, a cancellation).
  auto guard = asio::make_work_guard(io);
  // Wakes run_one when ctx is cancelled from another thread. The callback
  // may run on that thread after this function has returned, so it reaches
  // the io_context only through a pointer cleared on the way out.
  auto waker = std::make_shared<Waker>(&io);
  auto reg = ctx.OnDone([waker] { waker->Wake(); });
  struct Disarm {
    Waker& w;
    ~Disarm() { w.Disarm(); }
  } disarm{*waker};
  for (;;) {
    if (done()) return std::nullopt;
    if (auto err = ctx.Err()) return err;
    if (idle) {
      // Ready handlers first; the idle step only before a wait.
      if (io.poll_one() > 0) {
        if (io.stopped()) io.restart();
        continue;
      }
      if (io.stopped()) io.restart();
      if (done()) return std::nullopt;
      idle();
    }
    if (auto deadline = ctx.Deadline()) {
      io.run_one_until(*deadline);
    } else {
      io.run_one();
    }
    if (io.stopped()) io.restart();
  }
}

}  // namespace xmpp::detail
