// Program threads change soft limits, their actions, the in-position dead band and switch, and
// the position-error limit while other threads move the axes and read their states, and the
// worker runs every service pass; in real time on one simulated card (run under TSan too).
// Afterwards every service switches off and each axis moves exactly again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

constexpr auto kRunTime = std::chrono::milliseconds(600);
constexpr int kAxes = 4;
// The dead band, in-position and position-error calls go to axes 1 and 2 only, in the clean-up as
// well.
constexpr int kEncoderAxes = 2;

KVT_FORK_TEST(SupervisionStress, SettingsChangeWhileThePassesRun) {
  kvttest::StartUp(1);
  for (int axis = 1; axis <= kAxes; ++axis) ASSERT_EQ(set_conspeed(axis, 20000.0), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> moves{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    int round = 0;
    while (!stop) {
      const int axis = round % kAxes + 1;
      set_softlimit_data(axis, -100.0 - round % 50, 100.0 + round % 70);
      set_softlimit(axis, 0, round % 2);
      // Dividing by kAxes flips the switch once per sweep: rounds 0 to 3 pass 0 to axes 1 to 4,
      // rounds 4 to 7 pass 1. A plain round % 2, as in the call above, gives axes 1 and 3 a
      // constant 0.
      enable_softlimit(axis, (round / kAxes) % 2);
      ++round;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  threads.emplace_back([&] {
    int round = 0;
    while (!stop) {
      const int axis = round % kEncoderAxes + 1;
      set_im_deadband(axis, round % 12);
      enable_input_mode(axis, (round / kEncoderAxes) % 2);
      set_poserr_limit(axis, 1000.0 + round % 100, round % 4 + 1);
      // Three shares no factor with the two axes, so both get switched on: axis 1 at round 0, axis
      // 2 at round 3.
      enable_poserr_limit(axis, round % 3 == 0 ? 1 : 0);
      ++round;
      std::this_thread::sleep_for(std::chrono::microseconds(70));
    }
  });
  threads.emplace_back([&] {
    int round = 0;
    while (!stop) {
      const int axis = round % kAxes + 1;
      // A refused move is no failure here; only accepted ones count.
      if (con_pmove(axis, round % 2 == 0 ? 150.0 : -150.0) == 0) moves++;
      long src = 0;
      get_done_source(axis, &src);
      check_softlimit(axis);
      check_done(axis);
      // Seven and four share no factor, so the stops reach axes 1, 4, 3, 2 in turn.
      if (round % 7 == 0) sudden_stop(axis);
      ++round;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::this_thread::sleep_for(kRunTime);
  stop = true;
  // An ASSERT between the thread starts and this join could return early and destroy joinable
  // threads, which terminates the process.
  for (std::thread& t : threads) t.join();
  // Guards against a run in which every move was refused.
  EXPECT_GT(moves.load(), 0);

  for (int axis = 1; axis <= kAxes; ++axis) {
    ASSERT_EQ(enable_softlimit(axis, 0), 0) << axis;
    sudden_stop(axis);
  }
  for (int axis = 1; axis <= kEncoderAxes; ++axis) {
    ASSERT_EQ(enable_input_mode(axis, 0), 0) << axis;
    ASSERT_EQ(enable_poserr_limit(axis, 0), 0) << axis;
  }
  for (int axis = 1; axis <= kAxes; ++axis) {
    ASSERT_TRUE(kvttest::Sim().RunUntil([axis] { return check_done(axis) == 0; }, std::chrono::seconds(10))) << axis;
    EXPECT_EQ(check_softlimit(axis), 0) << axis;
    // Read only once the axis is done, because the 40-pulse move is relative to this position.
    const int64_t from = kvttest::Sim().Axis(axis).PhysicalPosition();
    ASSERT_EQ(con_pmove(axis, 40.0), 0) << axis << " error " << get_last_err();
    ASSERT_TRUE(kvttest::Sim().RunUntil(
        [axis] { return check_done(axis) == 0 && kvttest::Sim().Axis(axis).SpeedPps() == 0.0; }, std::chrono::seconds(10)))
        << axis;
    EXPECT_EQ(kvttest::Sim().Axis(axis).PhysicalPosition(), from + 40) << axis;
  }
}

}  // namespace
