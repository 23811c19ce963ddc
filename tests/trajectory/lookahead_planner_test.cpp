// The lookahead planner on one simulated card: its speed rules as tables of pure functions, and
// LookaheadStep over the ring (the window, a section shorter than it, the wrapped forward index,
// a blocked output, the answer of a call that does nothing, the ramps of a stop and a reset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"
#include "trajectory/contour_builder.h"
#include "trajectory/contour_planner_hooks.h"
#include "trajectory/lookahead_math.h"
#include "trajectory/lookahead_planner.h"
#include "trajectory/segment_ring.h"

namespace {

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

void StartCard() {
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {1});
  theCardSystem.Engine().EnableCardFifo(1);
  ContourPlannerDefaults();
}

size_t MotionPackets() {
  size_t n = 0;
  for (const auto& p : Sim().Card(1).Packets()) n += p.Decode().type == kvtsim::PacketType::Motion ? 1 : 0;
  return n;
}

void SetProfile(float low, float high, float accel, float corner) {
  LookaheadSetVertexProfile(low, high, accel);
  LookaheadSetBaseProfile(low, high, accel);
  LookaheadSetMaxAccel(corner);
}

// Builds a line into the ring as far as it takes it.
int Build(int32_t dx, int32_t dy) {
  int r = 1;
  for (int n = 0; r == 1 && n < 100000 && !SegmentRingFull(); ++n) r = ContourLine2(dx, dy, CONTOUR_PLAIN_LINE);
  return r;
}

void End() {
  while (theContourState.endPending == 0) ContourEndLookahead();
}

TEST(LookaheadMath, CornerAndReachSpeeds) {
  const struct {
    std::string name;
    int32_t d1[3], d2[3];
    double expected;
  } corners[] = {
      {"straight on", {50, 0, 0}, {30, 0, 0}, 5000.0},
      {"right angle", {50, 0, 0}, {0, 50, 0}, 0.1 * 1000 / std::sqrt(2.0)},
      {"reversal", {50, 0, 0}, {-50, 0, 0}, 50.0},
      {"one degree", {1000, 0, 0}, {999848, 17452, 0}, 0.1 * 1000 / (2 * std::sin(0.5 * M_PI / 180))},
      {"no length", {0, 0, 0}, {0, 50, 0}, 5000.0},
      {"huge components", {2000000000, 2000000000, 0}, {-2000000000, 2000000000, 0}, 0.1 * 1000 / std::sqrt(2.0)},
  };
  for (const auto& c : corners) {
    EXPECT_NEAR(CornerSpeed(c.d1, c.d2, 5000.0, 1000.0, 100.0), std::min(c.expected, 5000.0), 1e-3) << c.name;
  }
  EXPECT_NEAR(CornerSpeed(corners[3].d1, corners[3].d2, 10000.0, 1000.0, 100.0), 5729.6, 0.5);  // about 5.73 x the corner acceleration
  const int32_t a[3] = {50, 0, 0}, b[3] = {0, 50, 0};
  EXPECT_EQ(CornerSpeed(a, b, 0.0, 0.0, 0.0), 0.0) << "a profile of 0";
  // No corner acceleration: every corner at the low speed (never above the high), never at 0.
  const struct {
    std::string name;
    double high, corner, low, expected;
  } unset[] = {
      {"no corner acceleration", 1000.0, 0.0, 100.0, 100.0},
      {"a low speed above the high", 50.0, 0.0, 100.0, 50.0},
      {"a negative corner acceleration", 1000.0, -5.0, 100.0, 100.0},
      {"not a number", 1000.0, std::nan(""), 100.0, 100.0},
      {"set: the corner rule, below the low speed", 1000.0, 20.0, 100.0, 0.1 * 20 / std::sqrt(2.0)},
  };
  for (const auto& c : unset) EXPECT_NEAR(CornerSpeed(a, b, c.high, c.corner, c.low), c.expected, 1e-9) << c.name;
  const int32_t back[3] = {-50, 0, 0};
  EXPECT_EQ(CornerSpeed(a, back, 1000.0, 0.0, 100.0), 100.0) << "a reversal with no corner acceleration";
  EXPECT_EQ(ReachSpeed(100, 1000, 0, 5000), 100);
  EXPECT_NEAR(ReachSpeed(100, 1000, 50, 5000), std::sqrt(100.0 * 100 + 100000), 1e-9);
  EXPECT_EQ(ReachSpeed(4000, 1e6, 50, 5000), 5000);
  EXPECT_EQ(ReachSpeed(0, 0, 50, 0), 0) << "a profile of 0";
}

TEST(LookaheadMath, ReleaseRules) {
  const struct {
    std::string name;
    double planned;
    ReleaseLimits limits;
    double expected;
  } cases[] = {
      {"follows the plan", 700, {650, 1000, 100, 50, 1e6}, 700},
      {"rises no faster than the acceleration", 5000, {1000, 1000, 100, 50, 1e6}, std::sqrt(1e6 + 1e5)},
      {"from rest the low speed", 5000, {0, 1000, 100, 50, 1e6}, std::sqrt(1e5)},
      {"falls no faster", 0, {1000, 1000, 100, 50, 1e6}, std::sqrt(1e6 - 1e5)},
      {"brakes for what is planned ahead", 5000, {5000, 1000, 100, 50, 100}, std::sqrt(1e4 + 2e5)},
      {"below the low speed when planned", 50, {60, 1000, 100, 50, 0}, 50},
      {"no acceleration: from rest the low speed", 5000, {0, 0, 100, 50, 1e6}, 100},
      {"no acceleration: held at the low speed", 5000, {100, 0, 100, 50, 1e6}, 100},
  };
  for (const auto& c : cases) EXPECT_NEAR(FollowSpeed(c.planned, c.limits), c.expected, 1e-6) << c.name;
  EXPECT_NEAR(RampDownSpeed(1000, 1000, 50, 5000, 100), 948.683, 1e-3);
  EXPECT_LT(RampDownSpeed(316.3, 1000, 50, 5000, 100), 0.0);
  EXPECT_LT(RampDownSpeed(1000, 10000, 50, 5000, 100), 0.0);
  // No acceleration to brake with: the ramp ends with the step in hand, from any speed.
  for (const double accel : {0.0, -1.0, std::nan("")}) {
    for (const double from : {50.0, 100.0, 1000.0, 1e6}) {
      EXPECT_LT(RampDownSpeed(from, accel, 50, 5000, 100), 0.0) << "accel " << accel << " from " << from;
    }
  }
}

// Records in the ring without the end and with room: nothing planned, nothing released, and
// the call says it did nothing (1), so the worker does not poll it again in the same pass.
KVT_FORK_TEST(LookaheadPlanner, AnOpenSectionIsNeitherPlannedNorReleased) {
  StartCard();
  SetProfile(100, 1000, 1000, 1000);
  ASSERT_EQ(ContourStartLookahead(1, 2, 3), 0);
  Build(5000, 0);
  const uint32_t stored = theSegmentRing.stored;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(LookaheadStep(), 1) << "call " << i;
  EXPECT_EQ(theSegmentRing.stored, stored);
  EXPECT_EQ(MotionPackets(), 0u);
  EXPECT_EQ(theLookaheadPlanner.direction, 0);
}

// A section shorter than the window: released once its end has been planned forward and back,
// five records a call, the end never dispatched, the planner idle once the ring is empty.
KVT_FORK_TEST(LookaheadPlanner, AShortSectionDrainsFiveACall) {
  StartCard();
  SetProfile(100, 1000, 1000, 1000);
  ASSERT_EQ(ContourStartLookahead(1, 2, 3), 0);
  Build(1000, 0);  // 20 steps, 23 records
  End();
  ASSERT_EQ(theSegmentRing.stored, 24u);
  int calls = 0;
  std::vector<uint32_t> left;
  while (!SegmentRingIsEmpty() && calls < 100) {
    LookaheadStep();
    left.push_back(theSegmentRing.stored);
    ++calls;
  }
  ASSERT_TRUE(SegmentRingIsEmpty());
  // The first call plans and releases 5; then 5 a call.
  EXPECT_EQ(left, (std::vector<uint32_t>{19, 14, 9, 4, 0}));
  EXPECT_EQ(MotionPackets(), 20u);
  EXPECT_EQ(theLookaheadPlanner.mode, LOOKAHEAD_MODE_COLLECTING);
  EXPECT_EQ(theLookaheadPlanner.direction, 0);
  EXPECT_EQ(LookaheadStep(), 1);
}

// As loaded (no profile, no corner acceleration set) a section plans with the card's lookahead
// profile and takes its corner at the low speed: no step is released at 0.
KVT_FORK_TEST(LookaheadPlanner, AsLoadedASectionRunsAtTheCardsLookaheadProfile) {
  StartCard();
  ASSERT_EQ(ContourStartLookahead(1, 2, 3), 0);
  Build(2000, 0);  // 40 steps
  Build(0, 500);   // a right angle, then 10 steps
  End();
  for (int calls = 0; !SegmentRingIsEmpty() && calls < 100; ++calls) LookaheadStep();
  ASSERT_TRUE(SegmentRingIsEmpty());
  std::vector<double> speeds;
  for (const auto& p : Sim().Card(1).Packets()) {
    const kvtsim::DecodedPacket d = p.Decode();
    if (d.type != kvtsim::PacketType::Motion) continue;
    double sq = 0.0;
    for (int i = 0; i < d.entryCount; ++i) {
      const double v = d.entries[i].range == 0 ? 0.0 : d.entries[i].startSpeed * 1007.0 / d.entries[i].range;
      sq += v * v;
    }
    speeds.push_back(std::sqrt(sq));
  }
  ASSERT_EQ(speeds.size(), 50u);
  const double tolerance = 1.0;  // one speed count at the range of these speeds
  for (size_t i = 0; i < speeds.size(); ++i) {
    EXPECT_GE(speeds[i], kDefaultLookaheadProfile[0] - tolerance) << "step " << i;
    EXPECT_LE(speeds[i], kDefaultLookaheadProfile[1] + tolerance) << "step " << i;
  }
  EXPECT_GT(*std::max_element(speeds.begin(), speeds.end()), kDefaultLookaheadProfile[1] - tolerance) << "no cruise";
  // A step's speed is the one it starts at: the step before the corner slows to it.
  const double low = kDefaultLookaheadProfile[0], accel = kDefaultLookaheadProfile[2];
  EXPECT_NEAR(speeds[39], std::sqrt(low * low + 2.0 * accel * 50.0), tolerance) << "the step before the corner";
  EXPECT_NEAR(speeds[40], kDefaultLookaheadProfile[0], tolerance) << "the corner";
  EXPECT_NEAR(speeds.back(), kDefaultLookaheadProfile[0], tolerance) << "the end";
}

// With the forward index wrapped below the read index, a record is released only while the
// distance counted modulo the capacity exceeds the window.
KVT_FORK_TEST(LookaheadPlanner, TheWindowCountsAcrossTheWrap) {
  StartCard();
  SetProfile(100, 1000, 1000, 1000);
  // Move the read index near the end of the array.
  for (int i = 0; i < 1900; ++i) PushVertexMarker(0);
  for (int i = 0; i < 1900; ++i) SegmentRingPop(nullptr);
  LookaheadResetPasses();  // clears the ring: back to index 0
  for (int i = 0; i < 1900; ++i) {
    const int32_t v[5] = {SEG_LINE_BEGIN, 0, 0, 0, 0};
    PushCommandSegment(v);
    SegmentRingPop(nullptr);
  }
  theLookaheadPlanner.forwardIndex = SegmentRingReadIndex();
  ASSERT_EQ(SegmentRingReadIndex(), 1900u);
  ASSERT_EQ(ContourStartLookahead(1, 2, 3), 0);
  for (int r = 1; r == 1;) r = ContourLine2(100000, 0, CONTOUR_PLAIN_LINE) == 1 && !SegmentRingFull() ? 1 : 0;
  ASSERT_TRUE(SegmentRingFull());
  // Plan until the forward index passes the end of the array and stands above the window.
  for (int i = 0; i < 50 && MotionPackets() == 0; ++i) LookaheadStep();
  const uint32_t f = theLookaheadPlanner.forwardIndex;
  const uint32_t r = SegmentRingReadIndex();
  ASSERT_LT(f, r) << "the forward index has wrapped";
  const uint32_t distance = SegmentRingCapacity() - r + f;
  EXPECT_GT(distance + 5, 700u) << "released with the forward index only " << distance << " ahead";
  EXPECT_GT(MotionPackets(), 0u);
}

// While the card's FIFO reports full or the driver holds packets, nothing is taken from the ring.
KVT_FORK_TEST(LookaheadPlanner, ABlockedOutputPopsNothing) {
  StartCard();
  SetProfile(100, 1000, 1000, 1000);
  ASSERT_EQ(ContourStartLookahead(1, 2, 3), 0);
  Build(100000, 0);
  // Card time stands still: the packets pile up until the driver reports its FIFO full.
  for (int i = 0; i < 400 && SegmentOutputReady(); ++i) LookaheadStep();
  ASSERT_FALSE(SegmentOutputReady());
  ASSERT_TRUE(CardGetFifoState() == 1 || CardGetPending() != 0);
  const uint32_t stored = theSegmentRing.stored;
  const size_t sent = MotionPackets();
  ASSERT_GT(stored, 0u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(LookaheadStep(), 1);
  EXPECT_EQ(theSegmentRing.stored, stored);
  EXPECT_EQ(MotionPackets(), sent);
}

// A stop requested with the ring empty is dropped with the next step: it cannot ramp down a
// later contour. After a reset the ring is empty, the state follows, the next section starts at
// the low speed.
KVT_FORK_TEST(LookaheadPlanner, AStopWithAnEmptyRingAndAResetLeaveNothing) {
  StartCard();
  SetProfile(100, 1000, 1000, 1000);
  LookaheadRequestStop();
  EXPECT_EQ(LookaheadStep(), 1);
  EXPECT_EQ(theLookaheadPlanner.stopWord.load(), 0);
  ASSERT_EQ(ContourStartLookahead(1, 2, 3), 0);
  Build(100000, 0);
  for (int i = 0; i < 30; ++i) LookaheadStep();
  ASSERT_GT(MotionPackets(), 0u);
  LookaheadReset();
  EXPECT_TRUE(SegmentRingIsEmpty());
  EXPECT_EQ(theLookaheadPlanner.state.load(), LOOKAHEAD_FOLLOW);
  EXPECT_EQ(theLookaheadPlanner.stopWord.load(), 0);
  EXPECT_EQ(theLookaheadPlanner.forwardSpeed, 0.0);
  EXPECT_EQ(theContourState.linePhase, 0);
  EXPECT_FALSE(ContourSectionOpen());
}

}  // namespace
