// Threads: the run flag stops the loop, the owner waits until the loop has been left.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"

namespace {

TEST(PlatformThread, StopAndWaitReturnsOnlyAfterTheLoopIsLeft) {
  platform::Thread t;
  std::atomic<int> passes{0};
  std::atomic<bool> left{false};
  ASSERT_TRUE(t.Start([&](platform::Thread& self) {
    while (self.ShouldRun()) {
      ++passes;
      platform::Sleep(1);
    }
    platform::Sleep(20);  // slow to leave: the wait must cover it
    left = true;
  }));
  while (passes < 3) platform::Sleep(1);
  // The loop has passed at least three times by now, so this stops a running thread. Without the
  // wait, left would still be false during the 20 ms sleep.
  t.StopAndWait();
  EXPECT_TRUE(left);
  EXPECT_TRUE(t.HasExited());
  EXPECT_FALSE(t.Start([](platform::Thread&) {})) << "a thread starts once";
}

TEST(PlatformThread, StopFromItsOwnThreadDoesNotWaitForItself) {
  platform::Thread t;
  std::atomic<bool> done{false};
  ASSERT_TRUE(t.Start([&](platform::Thread& self) {
    EXPECT_TRUE(self.IsCurrentThread());
    // Waiting here for its own end would never finish, so the call only clears the run flag and
    // returns.
    self.StopAndWait();
    EXPECT_FALSE(self.ShouldRun());
    done = true;
  }));
  t.StopAndWait();
  EXPECT_TRUE(done);
  EXPECT_FALSE(t.IsCurrentThread());
}

TEST(PlatformThread, DestructorWaitsForARunningThread) {
  // Declared outside the block so that it outlives the thread. The destructor at the closing brace
  // has to stop the loop and wait, or left could still be false below.
  std::atomic<bool> left{false};
  {
    platform::Thread t;
    t.Start([&](platform::Thread& self) {
      while (self.ShouldRun()) platform::Sleep(1);
      left = true;
    });
  }
  EXPECT_TRUE(left);
}

}  // namespace
