// The card under the real clock: every request first brings the card up to now, so motion
// follows real time without any thread of the simulator's own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kvtsim/simulator.h"
#include "sim_client.h"
#include "support/forked_test.h"

namespace {

using simtest::Client;

constexpr uint32_t kDev = 1;
constexpr auto kPatience = std::chrono::seconds(20);  // real time a poll may take before giving up

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

bool Done(Client& c) { return (c.ReadAxis(kDev, 1, simtest::kStatus).value_or(0) & simtest::kStatusDone) != 0; }

// Polls a register read until cond holds, or gives up after kPatience.
template <class Cond>
bool PollUntil(Cond cond) {
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

KVT_FORK_TEST(SimRealTime, RequestsBringTheCardUpToNow) {
  Client client;
  ASSERT_TRUE(client.Open());
  ASSERT_EQ(Sim().Config().clock, kvtsim::ClockMode::Real);
  // A continuous move never ends by itself: busy at once, then its pulses follow real time.
  client.Move(kDev, 1, {.pulses = 0x7FFFFFFF, .start = 4000, .range = 100, .mode = simtest::kModeConVelocity});
  EXPECT_FALSE(Done(client));
  ASSERT_TRUE(PollUntil([&] { return client.ReadAxis(kDev, 1, simtest::kPosition).value_or(0) >= 1000; }));
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kSpeed), 4000u);
  client.SuddenStop(kDev, 1, simtest::kModeConVelocity);
  EXPECT_TRUE(Done(client));
  const uint32_t held = client.ReadAxis(kDev, 1, simtest::kPosition).value_or(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kPosition), held) << "stopped: nothing more";
  EXPECT_EQ(Sim().Axis(1).State(), kvtsim::Motion::Holding);

  // A point move ends by itself between requests, at its exact count.
  client.Move(kDev, 1, {.pulses = 3000, .start = 4000, .range = 100});
  ASSERT_TRUE(PollUntil([&] { return Done(client); }));
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kPosition), held + 3000);
  EXPECT_EQ(Sim().Axis(1).Stops().back().cause, kvtsim::StopCause::CountReached);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimRealTime, AdvanceWaitsInRealTime) {
  const uint64_t before = Sim().NowClocks();
  Sim().Advance(std::chrono::milliseconds(5));
  EXPECT_GE(Sim().NowClocks() - before, 5u * 33300);
  Sim().Settle();
  EXPECT_TRUE(Sim().RunUntil([] { return true; }, std::chrono::seconds(1)));
}

}  // namespace
