#pragma once
// The run-on-UI-thread queue. Any thread may queue a step; the steps run on
// the UI thread one at a time, in the order queued. Queuing never waits for
// the step to run. Steps queued after the application object is gone are
// dropped. The whole thread map: docs/architecture.md.
//
// The steps wait in one queue of the process, not one Qt event each: the UI
// thread takes them in slices of a few milliseconds and gives the event
// loop back between slices, so a burst of thousands of steps (a busy room)
// never holds input, timers or painting for longer than one slice. One
// Qt event is posted when the queue goes from idle to busy, and one after
// each slice that left steps behind.
//
// A thread that hands on many steps in a burst (the connection task, per
// read of the network) may hold its wake-ups: its steps are queued in order
// as ever, and the one Qt event, if the queue went busy meanwhile, is posted
// when it lets go, before it waits for more.
//
// Who owns what: the queue's steps and its wake-up flag are guarded by the
// queue's mutex (any thread); a step, once taken off the queue, belongs to
// the UI thread, which runs and destroys it outside the lock, so a step may
// queue further steps.
#include <chrono>
#include <deque>
#include <functional>
#include <utility>

#include "xmpp/thread_annotations.h"

class QCoreApplication;

namespace zell {

using UiStep = std::move_only_function<void()>;

class UiQueue {
 public:
  // How long one slice of steps may run before the event loop gets its
  // turn.
  static constexpr std::chrono::microseconds kSlice{5000};

  // The process's queue; it serves whichever application object exists.
  static UiQueue& Instance();

  // Any thread. Drops the step when there is no application object.
  void Push(UiStep step);

  // The calling thread: until ReleaseWakes, the steps it queues do not wake
  // the UI thread. The UI thread still runs them when woken by another step
  // or slice.
  void HoldWakes();
  // The calling thread: ends HoldWakes, posting the wake-up its steps owe.
  void ReleaseWakes();

  // Any thread: true when no step waits to run.
  bool Idle();

  // UI thread: runs queued steps, in order, until the queue is empty or a
  // slice is used up; in the second case wakes itself again through the
  // event loop.
  void RunSlice();

 private:
  // Under mu_: asks the application's event loop for a RunSlice.
  void PostWakeLocked(QCoreApplication* app) REQUIRES(mu_);

  xmpp::Mutex mu_;
  std::deque<UiStep> steps_ GUARDED_BY(mu_);
  QCoreApplication* wokenApp_ GUARDED_BY(mu_) = nullptr;  // the application a wake-up is posted to, if any
};

template <class Fn>
void RunOnUiThread(Fn&& step) {
  UiQueue::Instance().Push(UiStep(std::forward<Fn>(step)));
}

}  // namespace zell
