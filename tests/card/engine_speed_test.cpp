// Speed and acceleration conversions of the command engine: the card's reference cases, clamps
// and non-finite inputs, and the profile time of profiled lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "card/engine_speed.h"

namespace {

using namespace engine_speed;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every row keeps range times step at 1007. The range is the largest whole number that still lets
// count 8191 reach the speed: 8191 * 1007 / 1200 = 6873.6 gives 6873. Rounding up to 6874 would
// put 1200 just above count 8191.
TEST(EngineSpeed, RangeGivesTheFinestStepOfTheSpeed) {
  struct Case {
    double speed;
    int32_t range;
    double step;
  };
  // Ranges stop at 4 for huge or infinite speeds and at 100700 from 81.91 (8191 * 0.01) downwards;
  // zero, negative and NaN speeds also take that finest step.
  const Case cases[] = {
      {2000000, 4, 251.75},       {1e9, 4, 251.75},          {kInf, 4, 251.75},
      {8000, 1031, 1007.0 / 1031}, {81.91, 100700, 0.01},    {50, 100700, 0.01},
      {0, 100700, 0.01},          {-5, 100700, 0.01},        {kNaN, 100700, 0.01},
      {1200, 6873, 1007.0 / 6873},
  };
  for (const Case& c : cases) {
    const SpeedRange r = SpeedRangeFor(c.speed);
    EXPECT_EQ(r.range, c.range) << "speed " << c.speed;
    EXPECT_DOUBLE_EQ(r.step, c.step) << "speed " << c.speed;
  }
}

TEST(EngineSpeed, CountsAreRoundedAndClamped) {
  struct Case {
    double speed;
    double step;
    // The floor depends on the kind of move: 2 for constant speed, 1 for a profile, so a start
    // speed of 0 still yields a nonzero count.
    int32_t minCount;
    int32_t count;
    const char* why;
  };
  // Same step as the range test expects for 8000: 2000 / 0.9767 = 2047.7 rounds to 2048, and 8000
  // gives 8191.
  const double step8000 = 1007.0 / 1031;
  const Case cases[] = {
      {2000000, 251.75, kMinConSpeedCount, 7944, "the maximum speed"},
      {300, 251.75, kMinConSpeedCount, 2, "below two steps: still 2"},
      {0, 251.75, kMinProfileSpeedCount, 1, "a fast start speed of 0"},
      {2000, step8000, kMinProfileSpeedCount, 2048, "start of the default profile at maximum 8000"},
      {8000, step8000, kMinProfileSpeedCount, 8191, "its high speed"},
      {1e12, 1.0, kMinProfileSpeedCount, 8191, "saturates at the top"},
      {kInf, 1.0, kMinConSpeedCount, 8191, "infinity"},
      {kNaN, 1.0, kMinConSpeedCount, 2, "not a number"},
      {-kInf, 1.0, kMinProfileSpeedCount, 1, "minus infinity"},
      {5000, 0.0, kMinProfileSpeedCount, 8191, "an unset step counts as the smallest step"},
      {0.00005, 0.0, kMinProfileSpeedCount, 1, "half of the smallest step rounds up"},
      {5000, kNaN, kMinProfileSpeedCount, 8191, "a step that is not a number"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpeedCount(c.speed, c.step, c.minCount), c.count) << c.why;
}

// The count is clock * step / acceleration, at 33.3 MHz: 33,300,000 * 1 / 80000 = 416.25, rounded
// to 416. A larger count means a slower ramp.
TEST(EngineSpeed, AccelerationCountsClockPeriodsPerSpeedStep) {
  struct Case {
    double accel;
    double step;
    int32_t count;
    const char* why;
  };
  // Results stay within 2 to 65535. Zero acceleration lands on the slow end, but NaN lands on the
  // fast end.
  const Case cases[] = {
      {80000, 251.75, 65535, "104,791 clamped"},
      {80000, 1.0, 416, "step 1"},
      {80000, 1007.0 / 1031, 407, "default profile at maximum 8000"},
      {1e12, 1.0, 2, "at least 2"},
      {0, 1.0, 65535, "no acceleration: the slowest"},
      {kNaN, 1.0, 2, "not a number"},
      {kInf, 1.0, 2, "infinite"},
  };
  for (const Case& c : cases) EXPECT_EQ(AccelCount(c.accel, c.step), c.count) << c.why;
}

// Arguments are distance, start speed, top speed and acceleration. The triangle's peak is
// sqrt(start² + acceleration * distance), 1000 for the second case.
TEST(EngineSpeed, ProfileTimeIsTrapezoidOrTriangle) {
  // 1000 -> 2000 at 1000/s^2: 1 s and 1500 units each way, 7000 units cruise at 2000.
  EXPECT_DOUBLE_EQ(ProfileTime(10000, 1000, 2000, 1000), 5.5);
  // Too short to cruise: up and down from 0 over 1000 units, 1 s each.
  EXPECT_DOUBLE_EQ(ProfileTime(1000, 0, 2000, 1000), 2.0);
  // Exactly no cruise: the triangle gives the same time as the trapezoid would.
  EXPECT_DOUBLE_EQ(ProfileTime(3000, 1000, 2000, 1000), 2.0);
}

}  // namespace
