#include "app/ui_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <optional>
#include <utility>

#include "base/ui_thread.h"
#include "sdk/output.h"

namespace zell {
namespace {

// Per thread: whether its steps wait for ReleaseWakes to wake the UI thread,
// and whether one of them found the queue idle meanwhile.
thread_local bool wakesHeld = false;
thread_local bool wakeOwed = false;

}  // namespace

UiQueue& UiQueue::Instance() {
  // One for the process, like the application object it feeds.
  static UiQueue queue;
  return queue;
}

void UiQueue::Push(UiStep step) {
  std::deque<UiStep> stale;
  {
    xmpp::MutexLock lock(mu_);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    if (wokenApp_ != nullptr && wokenApp_ != app) {
      // The wake-up went down with an earlier application object, and so
      // did the steps queued for it.
      stale.swap(steps_);
      wokenApp_ = nullptr;
    }
    steps_.push_back(std::move(step));
    if (wokenApp_ == nullptr) {
      if (wakesHeld) {
        wakeOwed = true;
      } else {
        PostWakeLocked(app);
      }
    }
  }
  // `stale` goes here, outside the lock.
}

void UiQueue::HoldWakes() { wakesHeld = true; }

void UiQueue::ReleaseWakes() {
  wakesHeld = false;
  if (!std::exchange(wakeOwed, false)) return;
  xmpp::MutexLock lock(mu_);
  QCoreApplication* app = QCoreApplication::instance();
  // A step queued for an earlier application object is dropped by the next
  // Push; the UI thread may also have run everything already.
  if (app == nullptr || wokenApp_ != nullptr || steps_.empty()) return;
  PostWakeLocked(app);
}

bool UiQueue::Idle() {
  xmpp::MutexLock lock(mu_);
  return steps_.empty();
}

void UiQueue::PostWakeLocked(QCoreApplication* app) {
  wokenApp_ = app;
  QMetaObject::invokeMethod(app, [this] { RunSlice(); }, Qt::QueuedConnection);
}

void UiQueue::RunSlice() {
  AssertUiThread();
  {
    // This wake-up is used: a step queued from now on posts the next one,
    // so a step that runs an event loop of its own (a modal dialog) still
    // sees later steps run.
    xmpp::MutexLock lock(mu_);
    wokenApp_ = nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + kSlice;
  for (;;) {
    std::optional<UiStep> step;
    {
      xmpp::MutexLock lock(mu_);
      if (steps_.empty()) return;
      if (std::chrono::steady_clock::now() >= deadline) {
        // The rest after the events that waited meanwhile.
        QCoreApplication* app = QCoreApplication::instance();
        if (wokenApp_ == nullptr && app != nullptr) PostWakeLocked(app);
        return;
      }
      step.emplace(std::move(steps_.front()));
      steps_.pop_front();
    }
    // A step may show what lines held by the connection task are about:
    // they go out first.
    sdk::FlushOutput();
    (*step)();
  }
}

}  // namespace zell
