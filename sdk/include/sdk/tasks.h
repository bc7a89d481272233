#pragma once
// Background tasks owned by one object. Each task runs on a thread of its
// own; finished threads are joined as new ones start, and the rest when the
// group is destroyed (the owner must first make them end, for example by
// cancelling the context they wait on). Which tasks exist and what they
// share: docs/architecture.md.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "xmpp/thread_annotations.h"

namespace sdk {

class TaskGroup {
 public:
  // Told, on the task's thread, what escaped a task: "task ended by an
  // exception: " and its text.
  using Reporter = std::function<void(std::string_view)>;

  // Reports escaped exceptions as a line on standard error.
  TaskGroup();
  explicit TaskGroup(Reporter report);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { JoinAll(); }

  // Starts fn on a new thread. Any thread may call this. An exception that
  // escapes fn ends that task only: it is reported, not thrown on.
  void Spawn(std::function<void()> fn);
  // Waits for every task started so far.
  void JoinAll();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  void ReapLocked() REQUIRES(mu_);
  const Reporter report_;  // set at construction, then read by every task
  xmpp::Mutex mu_;
  std::list<Task> tasks_ GUARDED_BY(mu_);
};

}  // namespace sdk
