// The electronic gear end to end on one simulated card whose master input (channel 1's encoder)
// is wired to axis 2: what the enable writes, that the slave ends at the master's counts times
// the ratio exactly, the ranges before and after, a switch-off with any ratio, the busy
// refusal while following, and the encoder latch and compare output through their exports.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::AxisOffset;
using kvttest::CallerWrites;
using kvttest::Sim;
using kvttest::StartOneCard;

constexpr uint32_t kControl = 512;
constexpr uint32_t kSignalConfig = 528;
constexpr uint32_t kNumerator = 540;
constexpr uint32_t kDenominator = 544;
constexpr uint32_t kAccel = 16;
constexpr uint32_t kDecel = 20;
constexpr uint32_t kRange = 28;
constexpr uint32_t kMode = 56;
constexpr uint32_t kGearBit = 1u << 16;
constexpr uint32_t kHomeEnableAndBit2 = 0x804;
// The mask covers bits 0, 1, 3, 4, 9 and 10, so comparing with 0x13 asks for bits 0, 1 and 4 set
// and also for bits 3, 9 and 10 clear.
constexpr uint32_t kGearModeMask = 0x61B;
constexpr uint32_t kGearModeOn = 0x13;
constexpr int32_t kMasterPulses = 1000;
constexpr int32_t kMasterCounts = 4 * kMasterPulses;  // channel 1 counts x4

// Runs the virtual clock until check_done reads 0, for 30 seconds at most; callers assert the
// result. A following axis reads as moving, so this suits the master, but the slave only once its
// gear is off.
bool RunToRest(int axis) {
  return Sim().RunUntil([axis] { return check_done(axis) == 0; }, std::chrono::seconds(30));
}

// The numerator is the ratio times the fixed denominator of 1000. As doubles, 1.001 and 2.01 times
// 1000 fall just under 1001 and 2010, so a conversion that cuts instead of rounding would write
// 1000 and 2009.
struct GearRow {
  double ratio;
  uint32_t numerator;
};

KVT_FORK_TEST(Gear, SlaveFollowsTheMasterAtEachRatioExactly) {
  StartOneCard();
  ASSERT_EQ(set_conspeed(2, 5000), 0);
  auto slave = Sim().Axis(1);
  for (const GearRow& row : {GearRow{2.5, 2500}, GearRow{1.001, 1001}, GearRow{2.01, 2010}, GearRow{0.1, 100},
                             GearRow{100.0, 100000}}) {
    SCOPED_TRACE("ratio " + std::to_string(row.ratio));
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(enable_gear(1, 1, row.ratio, 1), 0) << get_last_err();
    EXPECT_EQ(CallerWrites(mark, kNumerator), std::vector<uint32_t>{row.numerator});
    EXPECT_EQ(CallerWrites(mark, kDenominator), std::vector<uint32_t>{1000});
    const std::vector<uint32_t> control = CallerWrites(mark, kControl);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_NE(control[0] & kGearBit, 0u);
    const std::vector<uint32_t> signal = CallerWrites(mark, kSignalConfig);
    ASSERT_EQ(signal.size(), 1u);
    EXPECT_EQ(signal[0] & kHomeEnableAndBit2, 0u);
    const std::vector<uint32_t> mode = CallerWrites(mark, AxisOffset(1, kMode));
    ASSERT_FALSE(mode.empty());
    EXPECT_EQ(mode.back() & kGearModeMask, kGearModeOn);
    EXPECT_EQ(CallerWrites(mark, AxisOffset(1, kAccel)), std::vector<uint32_t>{3300});
    EXPECT_EQ(CallerWrites(mark, AxisOffset(1, kDecel)), std::vector<uint32_t>{3300});
    EXPECT_EQ(CallerWrites(mark, AxisOffset(1, kRange)), std::vector<uint32_t>{4}) << "the range of 2,000,000";
    EXPECT_EQ(slave.State(), kvtsim::Motion::Following);

    // The slave's position carries over from one ratio to the next, so the distance is measured
    // from here.
    const int64_t from = slave.PhysicalPosition();
    ASSERT_EQ(con_pmove(2, kMasterPulses), 0);
    ASSERT_TRUE(RunToRest(2));
    Sim().Advance(std::chrono::milliseconds(5));
    // At ratio 2.5 the 4000 master counts give 4000 * 2500 / 1000 = 10000 slave pulses, at 0.1
    // they give 400. 4000 is a multiple of 1000, so nothing is lost in the division.
    EXPECT_EQ(slave.PhysicalPosition() - from, static_cast<int64_t>(kMasterCounts) * row.numerator / 1000);
    EXPECT_EQ(check_done(1), 1) << "a following axis reads as moving";

    // Mode 1 on a following axis is refused as busy; mode 0 takes any ratio.
    EXPECT_EQ(enable_gear(1, 1, row.ratio, 1), -1);
    EXPECT_EQ(get_last_err(), ERR_AXIS_BUSY);
    const uint64_t off = Sim().trace().Mark();
    ASSERT_EQ(enable_gear(1, 1, 500.0, 0), 0);
    const std::vector<uint32_t> offControl = CallerWrites(off, kControl);
    ASSERT_EQ(offControl.size(), 1u);
    EXPECT_EQ(offControl[0] & kGearBit, 0u);
    const std::vector<uint32_t> offMode = CallerWrites(off, AxisOffset(1, kMode));
    ASSERT_EQ(offMode.size(), 1u);
    // Bit 9 must be set and bit 0, which the enable had set, must be clear.
    EXPECT_EQ(offMode[0] & 0x201u, 0x200u);
    EXPECT_TRUE(CallerWrites(off, kNumerator).empty()) << "a switch-off writes only the switch-off registers";
    // The next ratio depends on this: an axis still following would refuse its enable as busy.
    EXPECT_EQ(check_done(1), 0);
  }
  // Switching an axis off that does not follow writes nothing.
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(enable_gear(1, 1, 2.0, 0), 0);
  EXPECT_TRUE(Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).WritesOnly().Text().empty());
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// Following puts its own value in the axis's range register. The test records what a move writes
// there beforehand, switches the gear on and off, and expects the same move to write the same
// value again.
KVT_FORK_TEST(Gear, AfterFollowingMovesRunWithTheUsersMaximumSpeed) {
  StartOneCard();
  ASSERT_EQ(set_maxspeed(1, 50000), 0);
  ASSERT_EQ(set_conspeed(1, 20000), 0);
  uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(con_pmove(1, 100), 0);
  const std::vector<uint32_t> before = CallerWrites(mark, AxisOffset(1, kRange));
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(RunToRest(1));
  ASSERT_EQ(enable_gear(1, 1, 2.0, 1), 0);
  ASSERT_EQ(enable_gear(1, 1, 2.0, 0), 0);
  EXPECT_EQ(get_conspeed(1), 20000.0);
  mark = Sim().trace().Mark();
  ASSERT_EQ(con_pmove(1, 100), 0);
  EXPECT_EQ(CallerWrites(mark, AxisOffset(1, kRange)), before) << "the range of set_maxspeed, not of 2,000,000";
  // Read right after the start, before the clock is advanced: 100 pulses at 20000 per second last
  // only about 5 ms.
  EXPECT_NEAR(Sim().Axis(1).SpeedPps(), 20000.0, 200.0);
}

KVT_FORK_TEST(Gear, LatchAndCompareThroughTheirExports) {
  StartOneCard();
  auto ax = Sim().Axis(1);
  // The compare window of pulses 100 through 200 of a 1000-pulse move.
  ASSERT_EQ(set_io_pos(1, 100, 200), 0);
  ASSERT_EQ(enable_io_pos(1, 1), 0);
  ASSERT_EQ(con_pmove(1, 1000), 0);
  ASSERT_TRUE(RunToRest(1));
  const kvtsim::CompareOutputState out = ax.CompareOutput();
  ASSERT_EQ(out.transitions.size(), 2u);
  EXPECT_EQ(out.transitions[0].position, 100);
  EXPECT_TRUE(out.transitions[0].on);
  // Both ends of the window belong to it, so the output goes off one pulse past 200.
  EXPECT_EQ(out.transitions[1].position, 201);
  EXPECT_FALSE(out.transitions[1].on);

  // Latch mode 1 keeps the first edge, mode 2 takes every edge. Channel 1's encoder counts
  // axis 2's pulses (x4).
  struct Row {
    int mode;
    // Each edge pair follows a 100-pulse move of axis 2, which is 400 counts: the first edge
    // latches 400, the second 800.
    int latchedAfterTwoEdges;  // in counts
  };
  for (const Row& r : {Row{1, 400}, Row{2, 800}}) {
    SCOPED_TRACE("latch mode " + std::to_string(r.mode));
    // The flag was left set by the previous mode and could otherwise satisfy the check below
    // without a new edge.
    ASSERT_EQ(reset_locked_flag(1), 0);
    ASSERT_EQ(enable_lock_enc(1, r.mode), 0);
    long encoder = 0;
    ASSERT_EQ(get_encoder(1, &encoder), 0);
    // The encoder keeps counting across both modes, so the latched value is compared relative to
    // this reading.
    const long base = encoder;
    ASSERT_EQ(con_pmove(2, 100), 0);
    ASSERT_TRUE(RunToRest(2));
    // The input is raised while axis 2 rests, so the count to be latched is known exactly;
    // lowering it again makes the next raise a new edge.
    ASSERT_TRUE(ax.SetLatchInput(true));
    ASSERT_TRUE(ax.SetLatchInput(false));
    ASSERT_EQ(con_pmove(2, 100), 0);
    ASSERT_TRUE(RunToRest(2));
    ASSERT_TRUE(ax.SetLatchInput(true));
    ASSERT_TRUE(ax.SetLatchInput(false));
    EXPECT_EQ(get_locked_flag(1), 1);
    int latched = 0;
    ASSERT_EQ(get_locked_encoder(1, 1, &latched), 0);
    EXPECT_EQ(latched - base, r.latchedAfterTwoEdges);
  }
  ASSERT_EQ(enable_lock_enc(1, 0), 0);
}

}  // namespace
