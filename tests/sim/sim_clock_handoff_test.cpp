// Hand-offs between the test thread and the registered threads under the virtual clock: many
// threads in lockstep at their exact clocks, threads started and ended again and again, wakes
// passed from one registered thread to another at one clock, and the threads kept on the core
// of the thread that drives time.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kvtsim/simulator.h"
#include "platform/event.h"
#include "platform/handle_table.h"
#include "platform/thread.h"
#include "support/forked_test.h"

namespace {

constexpr uint64_t kMs = 33300;  // card clocks

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// A registered thread that waits on its own event with a timeout, noting each wake's clock and
// the processor it woke on.
class Waiter {
 public:
  explicit Waiter(uint32_t timeoutMs) : timeoutMs_(timeoutMs), event_(platform::CreateAutoResetEvent()) {}
  ~Waiter() {
    thread_.StopAndWait();
    platform::CloseHandle(event_);
  }
  bool Start() {
    return thread_.Start([this](platform::Thread& self) {
      while (self.ShouldRun()) {
        platform::WaitForEvent(event_, timeoutMs_);
        std::lock_guard lock(mutex_);
        clocks_.push_back(Sim().NowClocks());
        cpus_.push_back(sched_getcpu());
      }
    });
  }
  void Stop() { thread_.StopAndWait(); }
  std::vector<uint64_t> Clocks() const {
    std::lock_guard lock(mutex_);
    return clocks_;
  }
  std::vector<int> Cpus() const {
    std::lock_guard lock(mutex_);
    return cpus_;
  }

 private:
  uint32_t timeoutMs_;
  platform::Handle event_;
  mutable std::mutex mutex_;
  std::vector<uint64_t> clocks_;
  std::vector<int> cpus_;
  platform::Thread thread_;
};

std::vector<uint64_t> Multiples(uint64_t step, uint64_t upTo) {
  std::vector<uint64_t> v;
  for (uint64_t t = step; t <= upTo; t += step) v.push_back(t);
  return v;
}

KVT_FORK_TEST(SimClockHandoff, ManyThreadsWakeInLockstepAtTheirExactClocks) {
  constexpr int kThreads = 6;
  std::vector<std::unique_ptr<Waiter>> waiters;
  for (int i = 0; i < kThreads; ++i) {
    waiters.push_back(std::make_unique<Waiter>(static_cast<uint32_t>(i + 1)));
    ASSERT_TRUE(waiters.back()->Start());
  }
  Sim().Advance(std::chrono::milliseconds(60));
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(waiters[static_cast<size_t>(i)]->Clocks(), Multiples((i + 1) * kMs, 60 * kMs)) << "thread " << i;
  EXPECT_EQ(Sim().NowClocks(), 60 * kMs);
}

KVT_FORK_TEST(SimClockHandoff, ThreadsStartedAndEndedAgainWakeExactlyEachTime) {
  for (int round = 0; round < 50; ++round) {
    const uint64_t start = Sim().NowClocks();
    Waiter waiter(1);
    ASSERT_TRUE(waiter.Start());
    Sim().Advance(std::chrono::milliseconds(3));
    waiter.Stop();  // in its fourth wait: the join runs time on to its end
    EXPECT_EQ(waiter.Clocks(), (std::vector<uint64_t>{start + kMs, start + 2 * kMs, start + 3 * kMs, start + 4 * kMs}))
        << "round " << round;
    EXPECT_EQ(Sim().NowClocks(), start + 4 * kMs) << "round " << round;
  }
}

// Two registered threads hand a signal back and forth: each set wakes the other at once, at the
// same card clock, and no wake is lost.
KVT_FORK_TEST(SimClockHandoff, SignalsPassedBetweenRegisteredThreadsAreNeverLost) {
  constexpr int kRounds = 2000;
  const platform::Handle ping = platform::CreateAutoResetEvent();
  const platform::Handle pong = platform::CreateAutoResetEvent();
  std::atomic<int> pings{0}, pongs{0};
  std::atomic<uint64_t> lastClock{1};
  platform::Thread a, b;
  ASSERT_TRUE(b.Start([&](platform::Thread& self) {
    while (self.ShouldRun() && pongs < kRounds) {
      if (platform::WaitForEvent(ping, 1000) != platform::WaitResult::Signalled) continue;
      ++pongs;
      platform::SetEvent(pong);
    }
  }));
  ASSERT_TRUE(a.Start([&](platform::Thread& self) {
    platform::SetEvent(ping);
    while (self.ShouldRun() && pings < kRounds) {
      if (platform::WaitForEvent(pong, 1000) != platform::WaitResult::Signalled) continue;
      if (++pings < kRounds) platform::SetEvent(ping);
    }
    lastClock = Sim().NowClocks();
    while (self.ShouldRun()) platform::Sleep(1);
  }));
  Sim().Settle();
  EXPECT_EQ(pings.load(), kRounds);
  EXPECT_EQ(pongs.load(), kRounds);
  EXPECT_EQ(lastClock.load(), 0u) << "every hand-off at the clock it started";
  EXPECT_EQ(Sim().NowClocks(), 0u);
  a.StopAndWait();
  b.StopAndWait();
  platform::CloseHandle(ping);
  platform::CloseHandle(pong);
}

// The registered threads run only while the driving thread waits, so they follow it from core
// to core; pinning the test thread makes the processor known.
KVT_FORK_TEST(SimClockHandoff, RegisteredThreadsRunOnTheDrivingThreadsCore) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  Waiter waiter(1);
  ASSERT_TRUE(waiter.Start());
  size_t seen = 0;
  for (const int cpu : cpus) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    Sim().Advance(std::chrono::milliseconds(5));
    const std::vector<int> woke = waiter.Cpus();
    ASSERT_EQ(woke.size(), seen + 5);
    for (size_t i = seen; i < woke.size(); ++i) EXPECT_EQ(woke[i], cpu) << "wake " << i;
    seen = woke.size();
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

}  // namespace
