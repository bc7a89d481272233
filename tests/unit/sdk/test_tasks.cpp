// Background tasks: an exception escaping a task is reported and ends that
// task only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/tasks.h"

namespace {

using testing::ElementsAre;

TEST(TaskGroup, EscapedExceptionsAreReportedAndTheOtherTasksRun) {
  // Declared before the group, whose report callback and task refer to these until the end of the
  // inner block has joined them.
  std::mutex mu;
  std::vector<std::string> reports;
  std::atomic<int> ran{0};
  {
    sdk::TaskGroup group([&](std::string_view text) {
      std::lock_guard lock(mu);
      reports.emplace_back(text);
    });
    group.Spawn([] { throw std::runtime_error("broken record"); });
    // Joining between the two throws fixes the order of the reports, and the group takes new tasks
    // afterwards.
    group.JoinAll();
    group.Spawn([] { throw 7; });
    group.JoinAll();
    group.Spawn([&] { ++ran; });
  }  // joins
  EXPECT_EQ(ran.load(), 1);
  EXPECT_THAT(reports, ElementsAre("task ended by an exception: broken record",
                                   "task ended by an exception: not a std::exception"));
}

TEST(TaskGroup, ByDefaultTheReportIsALineOnStandardError) {
  testing::internal::CaptureStderr();
  {
    // The inner block ends before the capture is read, so the task has finished and its line is
    // in.
    sdk::TaskGroup group;
    group.Spawn([] { throw std::logic_error("no room"); });
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "task ended by an exception: no room\n");
}

}  // namespace
