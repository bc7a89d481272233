#include "sdk/tasks.h"

namespace sdk {

void TaskGroup::Spawn(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  ReapLocked();
  Task task;
  auto done = task.done;
  task.thread = std::thread([fn = std::move(fn), done] {
    fn();
    done->store(true);
  });
  tasks_.push_back(std::move(task));
}

void TaskGroup::ReapLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskGroup::JoinAll() {
  std::list<Task> all;
  {
    std::lock_guard lock(mu_);
    all.swap(tasks_);
  }
  for (auto& t : all) {
    if (t.thread.joinable()) t.thread.join();
  }
}

}  // namespace sdk
