/*
 * Tests for CallThread. Calls posted to it run in the order they were posted, on a thread other
 * than the poster's. Post returns without waiting for a call that is still running. An exception
 * thrown by one call does not stop the calls after it. Each test waits on a promise set by its
 * last call, so it ends only after the thread has reached that call.
 */
#include "shell/desktop/call_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace talu::shell::desktop {
namespace {

TEST(CallThreadTest, RunsCallsInArrivalOrderOffTheCallersThread) {
  std::vector<int> order;
  std::promise<void> done;
  const auto caller = std::this_thread::get_id();
  // Starts true, and any call that finds itself on the test's thread clears it. It is atomic
  // because the call thread writes it and the test reads it.
  std::atomic<bool> offThread{true};
  {
    CallThread calls;
    for (int i = 0; i < 500; ++i) {
      calls.Post([&, i] {
        if (std::this_thread::get_id() == caller) offThread = false;
        order.push_back(i);
        if (i == 499) done.set_value();
      });
    }
    // Waiting here, inside the block, ensures call 499 has run before CallThread is destroyed and
    // before order is read below.
    done.get_future().wait();
  }
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_TRUE(offThread);
}

// A slow call holds up the calls behind it, never the thread that posts them.
TEST(CallThreadTest, PostNeverWaitsForASlowCall) {
  CallThread calls;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> second;
  calls.Post([gate] { gate.wait(); });
  calls.Post([&] { second.set_value(); });
  auto f = second.get_future();
  // The first call is still blocked on the gate, so after 50 ms the second must not have run yet.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  f.wait();
}

TEST(CallThreadTest, AFailingCallDoesNotStopTheNext) {
  CallThread calls;
  std::promise<void> ran;
  // The exception is thrown on the call thread; the test passes only if the next call still sets
  // its promise.
  calls.Post([] { throw std::runtime_error("bad page input"); });
  calls.Post([&] { ran.set_value(); });
  ran.get_future().wait();
}

}  // namespace
}  // namespace talu::shell::desktop
