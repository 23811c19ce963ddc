// The command engine's moves end to end on the simulated card under the virtual clock: exact
// end counts after the time the registers imply, measured ramps and top speeds, lines that end
// at their targets on every axis, backlash pulses only on a turn, continuous moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "card/card_controller.h"
#include "card/card_register_set.h"
#include "card/register_map.h"
#include "engine_bench.h"
#include "engine_nodes.h"
#include "engine_test_access.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "register_test_fixture.h"
#include "support/forked_test.h"

namespace {

using kvttest::MoveNode;
using kvttest::PairNode;
using kvttest::Bench;
using kvttest::Pps;
using kvttest::Sim;

constexpr double kClockHz = kvttest::kCardClockHz;

KVT_FORK_TEST(EngineEndToEnd, ConstantSpeedMoveEndsAtItsCountAfterTheTimeItsRegistersImply) {
  Bench b;
  b.engine.SetMaxSpeed(1, 8000, 0);  // range 1031: the constant speed 2000 is the count 2048
  ASSERT_EQ(b.Run(MoveNode(CON_PMOVE, {1}, {10000})), 0);
  const kvtsim::MoveInfo move = Sim().Axis(1).CurrentMove();
  EXPECT_EQ(move.kind, kvtsim::MoveKind::Constant);
  EXPECT_EQ(move.range, 1031u);
  EXPECT_EQ(move.startCount, 2048u);
  ASSERT_TRUE(b.WaitIdle({1}));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 10000);
  EXPECT_EQ(Sim().Axis(1).PulsesEmitted().total, 10000u);
  EXPECT_EQ(Sim().Axis(1).PositionCounter(), 10000);
  // 10,000 pulses at 2048 x 1007 / 1031 pulses/s, to within one pulse period.
  const double rate = Pps(2048, 1031);
  EXPECT_NEAR(b.MoveSeconds(1), 10000 / rate, 1 / rate);
  EXPECT_NEAR(b.MoveSeconds(1), 4.9992, 0.0005);
}

KVT_FORK_TEST(EngineEndToEnd, ProfiledMoveRampsAtItsAccelerationToItsTopSpeed) {
  Bench b;
  b.engine.SetMaxSpeed(1, 8000, 0);  // range 1031: start 2048, high 8191, acceleration count 407
  Sim().Axis(1).RecordProfile(33300 / 4);  // every quarter millisecond
  ASSERT_EQ(b.Run(MoveNode(FAST_PMOVE, {1}, {-20000})), 0);
  ASSERT_TRUE(b.WaitIdle({1}));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), -20000);
  const auto profile = Sim().Axis(1).Profile();
  ASSERT_GT(profile.size(), 100u);
  uint32_t top = 0;
  for (const auto& s : profile) top = std::max(top, s.speedCount);
  EXPECT_EQ(top, 8191u);
  EXPECT_NEAR(Pps(top, 1031), 8000.3, 0.05);
  // The slope of the ramp between a quarter and three quarters of the way up.
  const uint32_t low = 2048 + (8191 - 2048) / 4;
  const uint32_t high = 2048 + 3 * (8191 - 2048) / 4;
  const kvtsim::ProfileSample* a = nullptr;
  const kvtsim::ProfileSample* z = nullptr;
  for (const auto& s : profile) {
    if (a == nullptr && s.speedCount >= low) a = &s;
    if (z == nullptr && s.speedCount >= high) z = &s;
  }
  ASSERT_TRUE(a != nullptr && z != nullptr && z->clock > a->clock);
  const double measured = (Pps(z->speedCount, 1031) - Pps(a->speedCount, 1031)) / ((z->clock - a->clock) / kClockHz);
  const double implied = 1007.0 / 1031 * kClockHz / 407;  // 79,914 pulses/s squared
  EXPECT_NEAR(measured, implied, implied * 0.01);
}

KVT_FORK_TEST(EngineEndToEnd, ContinuousMovesRunInTheirDirectionAtTheirSpeed) {
  Bench b;
  ASSERT_EQ(b.Run(PairNode(CON_VMOVE, {{2, -1}})), 0);
  ASSERT_EQ(b.Run(PairNode(FAST_VMOVE, {{3, 1}})), 0);
  Sim().Advance(std::chrono::seconds(1));
  // Constant: count 8 at range 4 of the default maximum speed, 2014 pulses/s from the start.
  EXPECT_NEAR(static_cast<double>(Sim().Axis(2).PhysicalPosition()), -2014.0, 1.0);
  EXPECT_EQ(Sim().Axis(2).SpeedCount(), 8u);
  // Profiled: up from count 8 to 32 (8056 pulses/s) within the second.
  EXPECT_GT(Sim().Axis(3).PhysicalPosition(), 7000);
  EXPECT_EQ(Sim().Axis(3).SpeedCount(), 32u);
  EXPECT_EQ(Sim().Axis(3).CurrentMove().kind, kvtsim::MoveKind::Continuous);
}

struct LineCase {
  const char* name;
  uint32_t code;
  std::vector<int32_t> axes;
  std::vector<double> distances;
};

TEST(EngineEndToEnd, LinesEndAtTheirTargetsOnEveryAxisTogether) {
  const LineCase cases[] = {
      {"CON_LINE2", CON_LINE2, {1, 2}, {3000, -4000}},
      {"CON_LINE3", CON_LINE3, {3, 1, 2}, {1000, 2000, -500}},
      {"CON_LINE4", CON_LINE4, {1, 2, 3, 4}, {100, -200, 300, -400}},
      {"FAST_LINE2", FAST_LINE2, {2, 4}, {-6000, 8000}},
      {"FAST_LINE3", FAST_LINE3, {1, 2, 3}, {20000, -10000, 5000}},
      {"FAST_LINE4", FAST_LINE4, {4, 3, 2, 1}, {7000, 7000, -7000, 100}},
      {"CON_LINE2 with a resting axis", CON_LINE2, {1, 2}, {2500, 0}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Bench b;
      ASSERT_EQ(b.Run(MoveNode(c.code, c.axes, c.distances)), 0);
      ASSERT_TRUE(b.WaitIdle(c.axes));
      double longest = 0;
      for (size_t i = 0; i < c.axes.size(); ++i) {
        EXPECT_EQ(Sim().Axis(c.axes[i]).PhysicalPosition(), static_cast<int64_t>(c.distances[i]))
            << "axis " << c.axes[i];
        if (c.distances[i] != 0) longest = std::max(longest, b.MoveSeconds(c.axes[i]));
      }
      // Each axis has its own range and count: they end close together, not on the same clock.
      for (size_t i = 0; i < c.axes.size(); ++i) {
        if (c.distances[i] == 0) continue;
        EXPECT_NEAR(b.MoveSeconds(c.axes[i]), longest, longest * 0.02) << "axis " << c.axes[i];
      }
    });
  }
}

KVT_FORK_TEST(EngineEndToEnd, BacklashPulsesAppearOnlyOnAChangeOfDirection) {
  Bench b;
  b.engine.SetBacklash(1, 2, 20);  // started: the first move arms it
  struct Step {
    double distance;
    uint64_t pulses;
    int64_t position;
  };
  const Step steps[] = {{100, 100, 100}, {50, 50, 150}, {-30, 50, 100}, {-10, 10, 90}, {0, 0, 90}, {40, 60, 150}};
  uint64_t before = 0;
  for (const Step& s : steps) {
    ASSERT_EQ(b.Run(MoveNode(CON_PMOVE, {1}, {s.distance})), 0) << s.distance;
    ASSERT_TRUE(b.WaitIdle({1})) << s.distance;
    const uint64_t total = Sim().Axis(1).PulsesEmitted().total;
    EXPECT_EQ(total - before, s.pulses) << "move of " << s.distance;
    EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), s.position) << "after the move of " << s.distance;
    before = total;
  }
}

KVT_FORK_TEST(EngineEndToEnd, PointMovesOfSeveralAxesStartTogetherAndEndAtTheirCounts) {
  Bench b;
  ASSERT_EQ(b.Run(MoveNode(FAST_PMOVE4, {1, 2, 3, 4}, {1000, -2000, 3000, -4000})), 0);
  for (int a = 1; a <= 4; ++a) {
    EXPECT_EQ(Sim().Axis(a).CurrentMove().startClock, Sim().Axis(1).CurrentMove().startClock) << "axis " << a;
  }
  ASSERT_TRUE(b.WaitIdle({1, 2, 3, 4}));
  const int64_t targets[] = {1000, -2000, 3000, -4000};
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(Sim().Axis(a).PhysicalPosition(), targets[a - 1]) << "axis " << a;
}

}  // namespace
