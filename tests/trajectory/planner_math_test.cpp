// The slice arithmetic, the trapezoid arithmetic and the arc geometry of the host planners, in
// tables of cases; a failing row prints its input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "trajectory/arc_geometry.h"
#include "trajectory/profile_math.h"
#include "trajectory/slice_arithmetic.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTol = 1e-9;

TEST(SliceArithmetic, NominalSliceAndWholePulseSliceTime) {
  const struct {
    double speed, unit, nominal, ms;
  } rows[] = {
      {2000, 1, 1, 1.5},          // 100 pulses at 2000: 3-pulse slices
      {800, 1, 50, 51.25},        // 41 pulses a slice
      {1000, 1, 50, 51.0},        // 51 pulses
      {2, 0.001, 50, 50.5},       // user units of 0.001: 101 pulses
      {0, 1, 50, 50},             // no speed: the nominal slice
      {kNaN, 1, 1, 1},
      {kInf, 1, 1, 1},
  };
  for (const auto& r : rows) {
    EXPECT_NEAR(WholePulseSliceMs(r.speed, r.unit, r.nominal), r.ms, kTol) << r.speed << " " << r.unit << " " << r.nominal;
  }
  EXPECT_EQ(NominalSliceMs(1000.0), kSlowSliceMs);
  EXPECT_EQ(NominalSliceMs(1000.001), kFastSliceMs);
  EXPECT_EQ(NominalSliceMs(kNaN), kSlowSliceMs);
}

TEST(SliceArithmetic, TheCarryRuleMovesWholePulsesAndLosesNone) {
  // 1000 against a 1.5 ms slice: 1.5 pulses a slice, alternately 1 at 1000 and 2 at 1333.33.
  double carry = 0.0;
  const struct {
    int32_t pulses;
    double speed;
  } expected[] = {{1, 1000.0}, {2, 1333.333333}, {1, 1000.0}, {2, 1333.333333}};
  for (const auto& e : expected) {
    const SlotSlice s = CarrySlice(1.5, &carry, 1000.0, 1.0, 1.5);
    EXPECT_EQ(s.pulses, e.pulses);
    EXPECT_NEAR(s.speed, e.speed, 1e-5);
  }
  // A count a hair below a whole number is that number: no pulse is lost to rounding.
  carry = 0.0;
  EXPECT_EQ(CarrySlice(3.0 - 1e-12, &carry, 2000.0, 1.0, 1.5).pulses, 3);
  // Over many slices the pulses add up to the exact sum.
  for (const double x : {0.3, 1.7, 2.25, 0.999, 7.125}) {
    carry = 0.0;
    int64_t sum = 0;
    for (int k = 0; k < 1000; ++k) sum += CarrySlice(x, &carry, 1.0, 1.0, 1.0).pulses;
    EXPECT_NEAR(static_cast<double>(sum), 1000 * x, 1.0) << x;
    EXPECT_GE(carry, -1e-6) << x;
    EXPECT_LT(carry, 1.0) << x;
  }
  // Non-finite or negative input moves nothing and clears the carry.
  for (const double x : {kNaN, kInf, -1.0}) {
    carry = 0.5;
    EXPECT_EQ(CarrySlice(x, &carry, 1.0, 1.0, 1.0).pulses, 0) << x;
    EXPECT_EQ(carry, 0.0) << x;
  }
  EXPECT_EQ(PulseSpeed(3, 1.0, 0.0), 0.0);
  EXPECT_EQ(FiniteSpeed(kNaN), 0.0);
  EXPECT_EQ(FiniteSpeed(-3.0), 0.0);
  EXPECT_EQ(PulsesOf(10.6, 1.0), 11);
  EXPECT_EQ(PulsesOf(-0.0035, 0.001), -4);
  EXPECT_EQ(PulsesOf(kNaN, 1.0), 0);
  EXPECT_EQ(PulsesOf(1e300, 1.0), std::numeric_limits<int32_t>::max());
}

TEST(ProfileMath, RampsTrianglesAndSpeeds) {
  const RampProfile p{2000, 8000, 80000, 80000};
  // (8000-2000)/80000 = 0.075 s each way: 375 + 375 up, 600 - 225 down.
  EXPECT_NEAR(RampDistance(p), 750.0, kTol);
  EXPECT_NEAR(AccelDistance(p), 375.0, kTol);
  // A move of 100 reaches sqrt((2*a*a*100 + 2a*low²)/2a) = sqrt(80000*100 + 4e6).
  EXPECT_NEAR(TrianglePeak(p, 100), std::sqrt(8e6 + 4e6), kTol);
  EXPECT_NEAR(TrianglePeak(p, RampDistance(p)), 8000.0, 1e-6) << "the triangle of the ramp distance peaks at high";
  EXPECT_NEAR(SpeedAfter(3, 8, 1), 5.0, kTol);
  EXPECT_EQ(SpeedAfter(3, -8, 1), 0.0) << "a negative radicand";
  const struct {
    double start, top, accel, chord;
    int result;
    int64_t count;
  } arcRows[] = {
      {2000, 8000, 80000, 8.724, 0, 42},
      {0, 100, 1, 1, 0, 5000},
      {100, 100, 1, 1, 0, 0},
      {-1, 100, 1, 1, -1, 7},
      {200, 100, 1, 1, -1, 7},
      {0, 100, 0.5, 1, -1, 7},
      {0, 100, 1, 0.5, -1, 7},
      {kNaN, 100, 1, 1, -1, 7},
  };
  for (const auto& r : arcRows) {
    int64_t count = 7;
    EXPECT_EQ(ArcRampSlices(r.start, r.top, r.accel, r.chord, &count), r.result) << r.start << " " << r.top << " " << r.accel << " " << r.chord;
    EXPECT_EQ(count, r.count) << r.start << " " << r.top << " " << r.accel << " " << r.chord;
  }
}

TEST(ProfileMath, ASliceOfNPulsesTakesAFinitePositiveTime) {
  const RampProfile p{2000, 8000, 80000, 80000};
  EXPECT_NEAR(ProfiledSliceMs(RampPhase::Cruising, 8000, 8, 1.0, p, 1.0), 1.0, kTol);
  EXPECT_GT(ProfiledSliceMs(RampPhase::Accelerating, 2000, 3, 1.0, p, 1.0), 0.0);
  EXPECT_GT(ProfiledSliceMs(RampPhase::Decelerating, 2000, 3, 1.0, p, 1.0), 0.0);
  // The decelerating radicand below 0: the time at the current speed.
  EXPECT_NEAR(ProfiledSliceMs(RampPhase::Decelerating, 100, 3, 1.0, p, 1.0), 30.0, kTol);
  const RampProfile none{0, 0, 0, 0};
  for (const RampPhase phase : {RampPhase::Accelerating, RampPhase::Cruising, RampPhase::Decelerating}) {
    EXPECT_EQ(ProfiledSliceMs(phase, 0, 3, 1.0, none, 50.0), 50.0) << static_cast<int>(phase);
    const double ms = ProfiledSliceMs(phase, kNaN, 3, 1.0, p, 50.0);
    EXPECT_TRUE(std::isfinite(ms) && ms > 0.0) << static_cast<int>(phase);
  }
}

TEST(ArcGeometry, StepsAndCounts) {
  EXPECT_EQ(ConArcStepDegrees(2, 100), 1.0) << "1.146 degrees clamped";
  EXPECT_NEAR(ConArcStepDegrees(0.5, 100), 2 * std::asin(0.0025) * 360 / kArcTwoPi, 1e-12);
  EXPECT_EQ(ConArcStepDegrees(300, 100), 0.01) << "a slice longer than the diameter";
  EXPECT_EQ(ConArcStepDegrees(2, 0), 0.01) << "zero radius";
  EXPECT_EQ(ConArcStepDegrees(0.0001, 100), 0.01);
  EXPECT_EQ(ArcStepCount(90, 1.0), 90);
  EXPECT_EQ(ArcStepCount(-135, 1.0), 135);
  EXPECT_EQ(ArcStepCount(1e300, 0.01), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ArcStepCount(kNaN, 1.0), 0);
  const PulsePoint p = RotatedPulses(kArcPi / 2, -100, 0, 1.0, 1.0, 1.0);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, -100);
  const PulsePoint e = RotatedPulses(0, 0, 100, 2.0, 1.0, 0.5);
  EXPECT_EQ(e.y, 100) << "divided by the ratio, then by the unit";
}

TEST(ArcGeometry, TheArcThroughAnEndPoint) {
  const struct {
    double end1, end2, radius;
    int dir;
    int result;
    double centre1, centre2, stored;
  } rows[] = {
      {100, 100, 100, 1, 0, 100, 0, -90},    // quarter, clockwise, centre right of the chord
      {100, 100, 100, -1, 0, 0, 100, 90},
      {400, 0, 200, 1, 0, 200, 0, -180},     // half circle: centre on the chord's midpoint
      {0, 400, 200, -1, 0, 0, 200, 180},
      {400, 0, 199.9, 1, -1, 0, 0, 0},       // radius below half the chord
      {0, 0.05, 10, 1, 0, 0, 0.025, 0},      // within 0.1 of the start: angle 0, no division by the chord
      {0, 0, 10, -1, 0, 0, 0, 0},
      {kNaN, 0, 10, 1, -1, 0, 0, 0},
      {10, 0, kInf, 1, -1, 0, 0, 0},
  };
  for (const auto& r : rows) {
    ArcCentre c;
    const int got = ArcThroughEnd(r.end1, r.end2, r.radius, r.dir, &c);
    EXPECT_EQ(got, r.result) << r.end1 << " " << r.end2 << " r " << r.radius << " dir " << r.dir;
    if (got != 0) continue;
    EXPECT_NEAR(c.centre1, r.centre1, 1e-6) << r.end1 << " " << r.end2 << " r " << r.radius << " dir " << r.dir;
    EXPECT_NEAR(c.centre2, r.centre2, 1e-6) << r.end1 << " " << r.end2 << " r " << r.radius << " dir " << r.dir;
    EXPECT_NEAR(c.storedAngleDeg, r.stored, 1e-4) << r.end1 << " " << r.end2 << " r " << r.radius << " dir " << r.dir;
    EXPECT_TRUE(std::isfinite(c.centre1) && std::isfinite(c.centre2) && std::isfinite(c.storedAngleDeg));
  }
  // r² - c²/4 a hair below 0 for an exact half circle is taken as 0.
  ArcCentre c;
  ASSERT_EQ(ArcThroughEnd(0.3, 0.4, 0.25, 1, &c), 0);
  EXPECT_TRUE(std::isfinite(c.storedAngleDeg));
}

TEST(ArcGeometry, TheTrapezoidArcsSlices) {
  FastArcPlan plan;
  // r 100 over 90 degrees: 18 slices; the ramps of 42 slices meet, a triangle of 9.
  ASSERT_EQ(PlanFastArcSlices(100, -kArcPi / 2, 2000, 8000, 80000, &plan), 0);
  EXPECT_EQ(plan.slices, 18);
  EXPECT_EQ(plan.rampSlices, 9);
  EXPECT_NEAR(plan.step, -kArcPi / 2 / 18, 1e-12);
  EXPECT_NEAR(plan.vmax, SpeedAfter(2000, 80000, 18 * plan.chord / 2), 1e-9);
  EXPECT_LT(plan.vmax, 8000);
  // A long arc ramps up and down to the high speed.
  ASSERT_EQ(PlanFastArcSlices(10000, 2 * kArcPi, 100, 1000, 1000, &plan), 0);
  EXPECT_EQ(plan.vmax, 1000);
  EXPECT_LE(2 * plan.rampSlices, plan.slices);
  // Refused before any count: a radius at or below the chord height, chords below one unit.
  for (const double r : {0.0, 0.1, 0.05, 0.5, -3.0, kNaN, kInf}) {
    EXPECT_EQ(PlanFastArcSlices(r, 1.0, 2000, 8000, 80000, &plan), -1) << r;
  }
  EXPECT_EQ(PlanFastArcSlices(100, kNaN, 2000, 8000, 80000, &plan), -1);
  ASSERT_EQ(PlanFastArcSlices(100, 1e300, 2000, 8000, 80000, &plan), 0) << "huge angles count in 64 bits";
  EXPECT_EQ(plan.slices, std::numeric_limits<int64_t>::max());
}

}  // namespace
