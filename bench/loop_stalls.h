// The longest time the UI thread's event loop went without looking for
// input, from the loop itself: a GLib source at the highest priority is
// asked to prepare just before every poll and checked just after it, so
// the time from one check to the next prepare is one pass of dispatching
// what was ready. A probe timer would measure the same by waking the thread
// hundreds of times a second, and its wake-ups would count as the client's
// CPU. Qt on Linux runs its loops on GLib's default main context.
#pragma once

#include <chrono>
#include <memory>

namespace zellbench {

class LoopStalls {
 public:
  // Attaches to the calling thread's default main context; that thread
  // owns the object and is the only one that may touch it.
  LoopStalls();
  ~LoopStalls();
  LoopStalls(const LoopStalls&) = delete;
  LoopStalls& operator=(const LoopStalls&) = delete;

  // The longest pass since the object was made.
  std::chrono::microseconds Longest() const;

  struct Source;

 private:
  std::unique_ptr<Source, void (*)(Source*)> source_;
};

}  // namespace zellbench
