// Auto-reset events: collapse of several sets, time-out, wake from another thread.
#include "platform/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using platform::WaitResult;

TEST(AutoResetEvent, StartsUnsignalledAndTimesOut) {
  const auto e = platform::CreateAutoResetEvent();
  ASSERT_NE(e, 0u);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::WaitForEvent(e, 20), WaitResult::TimedOut);
  // Allows 1 ms less than the 20 ms asked for, and sets no upper bound, so a busy machine cannot
  // fail it.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(19));
  platform::CloseHandle(e);
}

TEST(AutoResetEvent, SeveralSetsCollapseIntoOneSignal) {
  const auto e = platform::CreateAutoResetEvent();
  // The event holds a state and not a count: the first wait below uses up all five sets, and the
  // second finds nothing and times out at once.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(platform::SetEvent(e));
  EXPECT_EQ(platform::WaitForEvent(e, 0), WaitResult::Signalled);
  EXPECT_EQ(platform::WaitForEvent(e, 0), WaitResult::TimedOut);
  platform::CloseHandle(e);
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread) {
  const auto e = platform::CreateAutoResetEvent();
  WaitResult got = WaitResult::Failed;
  std::thread waiter([&] { got = platform::WaitForEvent(e, 10000); });
  // Gives the waiter time to block first. If it is slower than that, the set stays pending and its
  // wait still succeeds.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  platform::SetEvent(e);
  // Joining also makes it legal to read got, which is a plain variable written by the other
  // thread.
  waiter.join();
  EXPECT_EQ(got, WaitResult::Signalled);
  platform::CloseHandle(e);
}

TEST(AutoResetEvent, StaleOrForeignHandlesFail) {
  const auto e = platform::CreateAutoResetEvent();
  platform::CloseHandle(e);
  EXPECT_FALSE(platform::SetEvent(e));
  EXPECT_EQ(platform::WaitForEvent(e, 1000), WaitResult::Failed);
  EXPECT_EQ(platform::WaitForEvent(0, 1000), WaitResult::Failed);
}

}  // namespace
