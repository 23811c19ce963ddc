// Interrupts under the real clock: the runner thread signals the registered event on each tick
// and at a move's end without any request, runs only while the card's line is enabled, and is
// joined when the line goes off and when the process ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/process_threads.h"
#include "kvtsim/simulator.h"
#include "platform/event.h"
#include "platform/handle_table.h"
#include "sim_client.h"
#include "sim_interrupts_support.h"
#include "support/forked_test.h"

namespace {

using irqtest::kTimerPeriod;
using simtest::Client;

constexpr uint32_t kDev = 1;
constexpr int kSignalsToSee = 50;  // about 50 ms of ticks
constexpr auto kPatience = std::chrono::seconds(30);  // real time the signals may take before the test gives up

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

KVT_FORK_TEST(SimInterruptsRealTime, TheRunnerSignalsEachTickAndEndsWithTheLine) {
  const int threads = kvttest::ThreadsBeforeStart();
  Client c;
  ASSERT_TRUE(c.Open());
  const platform::Handle event = platform::CreateAutoResetEvent();
  ASSERT_TRUE(irqtest::RegisterEvent(c, event));
  ASSERT_TRUE(irqtest::SetTimer(c, kDev, kTimerPeriod));
  EXPECT_FALSE(Sim().RunnerRunning()) << "nothing to signal while the line is off";
  EXPECT_EQ(kvttest::ThreadsOfProcess(), threads);

  irqtest::EnableLine(c, kDev, true);
  EXPECT_TRUE(Sim().RunnerRunning());
  EXPECT_EQ(kvttest::ThreadsOfProcess(), threads + 1);
  // Signalled waits with no request meanwhile: they keep coming, and each is a tick of the
  // card's timer (however busy the machine, never more signals than ticks).
  const uint64_t ticksBefore = Sim().Card(kDev).TimerTicks();
  int signalled = 0;
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (signalled < kSignalsToSee && std::chrono::steady_clock::now() < giveUp)
    if (platform::WaitForEvent(event, 5) == platform::WaitResult::Signalled) ++signalled;
  EXPECT_EQ(signalled, kSignalsToSee);
  EXPECT_LE(static_cast<uint64_t>(signalled), Sim().Card(kDev).TimerTicks() - ticksBefore + 2);
  EXPECT_GE(Sim().Card(kDev).SignalsSent(), static_cast<uint64_t>(signalled));
  EXPECT_EQ(Sim().Card(kDev).SignalsLost(), 0u);

  // The unload's interrupt switch-off: the runner is joined before the request returns.
  irqtest::EnableLine(c, kDev, false);
  EXPECT_FALSE(Sim().RunnerRunning());
  EXPECT_EQ(kvttest::ThreadsOnceEnded(threads), threads) << "the runner thread was left behind";
  const uint64_t sent = Sim().Card(kDev).SignalsSent();
  const uint64_t ticks = Sim().Card(kDev).TimerTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(Sim().Card(kDev).TimerTicks(), ticks) << "the timer still ticks";
  EXPECT_EQ(Sim().Card(kDev).SignalsSent(), sent) << "but the line stays down";
  EXPECT_EQ(irqtest::ReadStatus(c, kDev), irqtest::kTimerBit);
  platform::CloseHandle(event);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimInterruptsRealTime, AnAxisStopIsSignalledWithoutAnyRequest) {
  Client c;
  ASSERT_TRUE(c.Open());
  const platform::Handle event = platform::CreateAutoResetEvent();
  ASSERT_TRUE(irqtest::RegisterEvent(c, event));
  irqtest::EnableLine(c, kDev, true);  // no timer: only the stop raises the line
  irqtest::SelectEvent(c, kDev, 1, 0);
  irqtest::MoveKeepingSelection(c, kDev, 1, {.pulses = 1000, .start = 4000, .range = 100});  // about 25 ms
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  bool woke = false;
  while (!woke && std::chrono::steady_clock::now() < giveUp)
    woke = platform::WaitForEvent(event, 5) == platform::WaitResult::Signalled;
  ASSERT_TRUE(woke);
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 1u << 4);
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 1000);
  irqtest::EnableLine(c, kDev, false);
  platform::CloseHandle(event);
}

KVT_FORK_TEST(SimInterruptsRealTime, AnUnpluggedCardSignalsNothing) {
  const int threads = kvttest::ThreadsBeforeStart();
  Client c;
  ASSERT_TRUE(c.Open());
  const platform::Handle event = platform::CreateAutoResetEvent();
  ASSERT_TRUE(irqtest::StartInterrupts(c, kDev, event));
  ASSERT_TRUE(Sim().RunnerRunning());
  Sim().Unplug();
  EXPECT_FALSE(Sim().RunnerRunning());
  EXPECT_EQ(kvttest::ThreadsOnceEnded(threads), threads);
  platform::CloseHandle(event);
}

// The child leaves with the runner running: the simulator library's end joins it.
KVT_FORK_TEST(SimInterruptsRealTime, TheProcessEndsWithTheRunnerRunning) {
  Client c;
  ASSERT_TRUE(c.Open());
  ASSERT_TRUE(irqtest::StartInterrupts(c, kDev, platform::CreateAutoResetEvent()));
  EXPECT_TRUE(Sim().RunnerRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace
