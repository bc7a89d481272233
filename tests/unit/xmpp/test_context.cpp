// Contexts and completions across threads: the orders of events that
// teardown produces. Each case forces its order instead of hoping for it,
// so a sanitizer build sees a fault on every run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "xmpp/context.h"

namespace xmpp {
namespace {

using namespace std::chrono_literals;

// Cancelling runs the callbacks after the context's lock is released, one
// after another. Here an earlier callback hands the value over and waits
// until the waiter has returned and destroyed its Completion; the waiter's
// own wake-up callback runs after that and must not touch freed memory.
TEST(Completion, WakeUpAfterTheWaiterHasGone) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto completion = std::make_unique<Completion<int>>();
  std::promise<void> registered;
  std::promise<void> waiterGone;
  auto gone = waiterGone.get_future();

  // Registered first, so it runs first.
  auto first = ctx.OnDone([&] {
    completion->Set(7);
    gone.wait_for(5s);  // a bound, so a broken waiter cannot hang the test
  });
  std::thread waiter([&, c = ctx] {
    // The waiter's callback is registered inside Await; the short sleep
    // below lets it get there before the cancel.
    registered.set_value();
    auto value = completion->Await(c);
    EXPECT_EQ(value.value_or(0), 7);
    completion.reset();
    waiterGone.set_value();
  });
  registered.get_future().wait();
  std::this_thread::sleep_for(20ms);
  // A callback that locks a freed mutex may wait for ever (the allocator
  // reuses the bytes); a sanitizer reports it, a plain build aborts here.
  std::promise<void> cancelled;
  auto returned = cancelled.get_future();
  std::thread canceller([&, c = cancel] {
    c();
    cancelled.set_value();
  });
  if (returned.wait_for(5s) != std::future_status::ready) {
    std::fprintf(stderr, "cancelling never returned: a wake-up callback ran on a freed Completion\n");
    std::abort();
  }
  canceller.join();
  waiter.join();
  EXPECT_FALSE(completion);
}

// The ordinary hand-overs still work: a value set before or during the wait
// is returned; a cancel or a deadline without a value is the context's error.
TEST(Completion, ReturnsTheValueOrTheContextsEnd) {
  {
    Completion<int> c;
    c.Set(1);
    c.Set(2);  // only the first value counts
    EXPECT_EQ(c.Await(Context::Background()).value_or(0), 1);
  }
  {
    Completion<int> c;
    std::thread setter([&] {
      std::this_thread::sleep_for(5ms);
      c.Set(3);
    });
    EXPECT_EQ(c.Await(Context::Background()).value_or(0), 3);
    setter.join();
  }
  {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    Completion<int> c;
    std::thread canceller([&] {
      std::this_thread::sleep_for(5ms);
      cancel();
    });
    auto r = c.Await(ctx);
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(Errc::Cancelled)) << r.error().text();
  }
  {
    auto ctx = Context::WithTimeout(Context::Background(), 5ms).first;
    Completion<int> c;
    auto r = c.Await(ctx);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(Errc::Timeout)) << r.error().text();
  }
}

}  // namespace
}  // namespace xmpp
