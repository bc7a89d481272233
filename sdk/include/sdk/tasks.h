#pragma once
// Background tasks owned by one object. Each task runs on a thread of its
// own; finished threads are joined as new ones start, and the rest when the
// group is destroyed (the owner must first make them end, for example by
// cancelling the context they wait on).
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace sdk {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { JoinAll(); }

  // Starts fn on a new thread. Any thread may call this.
  void Spawn(std::function<void()> fn);
  // Waits for every task started so far.
  void JoinAll();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  void ReapLocked();
  std::mutex mu_;  // guards tasks_
  std::list<Task> tasks_;
};

}  // namespace sdk
