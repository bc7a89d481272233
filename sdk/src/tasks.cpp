/*
 * Runs functions on threads of their own, joining finished ones at the next Spawn and the rest in
 * JoinAll. An exception that ends a task becomes text for the reporter, called on that task's
 * thread.
 */
#include "sdk/tasks.h"

#include <exception>

#include "sdk/output.h"

namespace sdk {
namespace {

std::string EscapedText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("task ended by an exception: ") + ex.what();
  } catch (...) {
    return "task ended by an exception: not a std::exception";
  }
}

}  // namespace

TaskGroup::TaskGroup() : TaskGroup([](std::string_view text) { PrintErrorLine(text); }) {}

TaskGroup::TaskGroup(Reporter report) : report_(std::move(report)) {}

void TaskGroup::Spawn(std::function<void()> fn) {
  xmpp::MutexLock lock(mu_);
  ReapLocked();
  Task task;
  auto done = task.done;
  task.thread = std::thread([this, fn = std::move(fn), done] {
    // An exception leaving a thread's function would end the process.
    try {
      fn();
    } catch (...) {
      // With an empty reporter the exception is dropped silently.
      if (report_) report_(EscapedText(std::current_exception()));
    }
    done->store(true);
  });
  tasks_.push_back(std::move(task));
}

void TaskGroup::ReapLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      // The flag is set after the task and its report, so this join under the lock hardly waits.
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
    xmpp::MutexLock lock(mu_);
    // Joining outside the lock lets running tasks still call Spawn; what they add after the swap
    // waits for a later call.
    all.swap(tasks_);
  }
  for (auto& t : all) {
    if (t.thread.joinable()) t.thread.join();
  }
}

}  // namespace sdk
