// The tangential follower's arithmetic without the card: the two heading rules over eight
// directions, near-vertical vectors and the wraps across 180 and 360 degrees; the turn spread's
// pieces against their capacity and its sums against the turn, over many turns and pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "trajectory/tangent_math.h"

namespace {

// The snap test compares the line rule exactly instead, since a snapped heading is the axis value
// itself.
constexpr double kAngleTolerance = 1e-6;  // degrees

// Both columns name one direction: where the arc value is negative, the line value is that plus
// 360, so -135 pairs with 225.
struct HeadingRow {
  double x, y;
  double arc;   // (-180, 180]
  double line;  // [0, 360)
};

TEST(TangentMath, HeadingRulesOverEightDirectionsAndTheAxes) {
  // The last row has y at 0 and still expects 90, not 0: the vertical test on x wins over the flat
  // direction.
  const std::vector<HeadingRow> rows = {
      {100, 0, 0, 0},        {100, 100, 45, 45},      {0, 100, 90, 90},         {-100, 100, 135, 135},
      {-100, 0, 180, 180},   {-100, -100, -135, 225}, {0, -100, -90, 270},      {100, -100, -45, 315},
      // x within 0.001 of 0 counts as vertical
      {0.0005, 50, 90, 90},  {-0.0005, -50, -90, 270}, {0.0005, 0, 90, 90},
  };
  for (const HeadingRow& r : rows) {
    EXPECT_NEAR(ArcHeading(r.x, r.y), r.arc, kAngleTolerance) << "arc rule of (" << r.x << ", " << r.y << ")";
    EXPECT_NEAR(LineHeading(r.x, r.y), r.line, kAngleTolerance) << "line rule of (" << r.x << ", " << r.y << ")";
  }
}

// One unit across in a million is about 0.000057 degrees, which the line rule drops, so a hair
// below the negative x axis gives exactly 180.
TEST(TangentMath, TheLineRuleSnapsTinyAnglesToTheAxis) {
  EXPECT_EQ(LineHeading(1e6, 1), 0.0);
  EXPECT_EQ(LineHeading(-1e6, 1), 180.0);
  EXPECT_EQ(LineHeading(-1e6, -1), 180.0);
  EXPECT_NEAR(ArcHeading(1e6, 1), 5.7295779e-5, 1e-9);  // the arc rule does not snap
  EXPECT_NEAR(ArcHeading(-1e6, -1), -179.9999427, 1e-6);
}

TEST(TangentMath, ChangesWrapOnceIntoAHalfTurn) {
  struct Row {
    double heading, last, change;
  };
  // The plain difference gets at most one full turn added or taken: 10 - 350 = -340 becomes 20.
  // Exactly 180 and -180 both stay, so a half turn keeps the sign of the subtraction.
  const std::vector<Row> rows = {
      {10, 350, 20},  {350, 10, -20}, {180, 0, 180},   {0, 180, -180}, {-135, 135, 90},
      {135, -135, -90}, {270, 0, -90}, {90, 270, -180}, {45, 45, 0},    {225, 0, -135},
  };
  for (const Row& r : rows) {
    EXPECT_NEAR(HeadingChange(r.heading, r.last), r.change, kAngleTolerance)
        << "heading " << r.heading << " after " << r.last;
  }
}

// One line's turn over n pieces of equal capacity: the pulses sent.
std::vector<int32_t> Spread(TurnSpread& s, double pulses, int n, double cap, double maxSpeed) {
  std::vector<int32_t> out;
  // A piece lasts as long as its capacity takes at full speed, so n pieces can carry n * cap
  // pulses: 50 pieces of 10 make 500. What is left over stays in s for the caller's next line.
  const double time = cap / maxSpeed;
  out.push_back(StartTurn(s, pulses, time * n, maxSpeed, cap));
  for (int i = 1; i < n; ++i) out.push_back(NextTurn(s, cap));
  return out;
}

TEST(TangentMath, AFittingTurnIsSentWithinOnePulseAndNoPieceExceedsItsCapacity) {
  const double maxSpeed = 2000.0;
  for (double pulses : {900.0, -900.0, 900.4, -377.7, 0.3, 1.0, 12345.6}) {
    for (double cap : {10.5, 33.3, 100.0, 2.25}) {
      TurnSpread s;
      // Three pieces more than needed make sure the turn fits: 900 at 33.3 takes 28, so 31 are
      // used.
      const int n = static_cast<int>(std::ceil(std::fabs(pulses) / cap)) + 3;
      const std::vector<int32_t> out = Spread(s, pulses, n, cap, maxSpeed);
      int64_t sum = 0;
      for (int32_t o : out) {
        sum += o;
        // Pieces are whole pulses while the capacity may be fractional, hence the one pulse of
        // slack.
        EXPECT_LE(std::fabs(static_cast<double>(o)), cap + 1.0) << "turn " << pulses << " cap " << cap;
      }
      EXPECT_FALSE(s.overflow) << "turn " << pulses << " cap " << cap;
      // The unsent fraction must be in pulseCarry: 900 sent and 0.4 kept accounts for 900.4.
      EXPECT_NEAR(static_cast<double>(sum) + s.pulseCarry, pulses, 1e-6) << "turn " << pulses << " cap " << cap;
      EXPECT_LT(std::fabs(static_cast<double>(sum) - pulses), 1.0) << "turn " << pulses << " cap " << cap;
    }
  }
}

TEST(TangentMath, ATurnTooBigForThePiecesCarriesTheRestWithItsSign) {
  const double maxSpeed = 2000.0, cap = 10.0;
  for (double pulses : {900.0, -900.0}) {
    TurnSpread s;
    const std::vector<int32_t> out = Spread(s, pulses, 50, cap, maxSpeed);  // 500 pulses of capacity
    int64_t sum = 0;
    for (int32_t o : out) sum += o;
    EXPECT_TRUE(s.overflow);
    EXPECT_NEAR(s.carried, pulses > 0 ? 400.0 : -400.0, 1e-6) << pulses;
    EXPECT_NEAR(static_cast<double>(sum), pulses > 0 ? 500.0 : -500.0, 1.0) << pulses;
    // The next line takes the rest.
    const std::vector<int32_t> next = Spread(s, 0.0, 100, cap, maxSpeed);
    // The sum runs on from the first line, whose state s also holds the 400 left over; 100 pieces
    // have room for 1000.
    for (int32_t o : next) sum += o;
    EXPECT_NEAR(static_cast<double>(sum) + s.pulseCarry, pulses, 1e-6) << pulses;
  }
}

TEST(TangentMath, ManyLinesNeverDriftBeyondOnePulse) {
  TurnSpread s;
  double wanted = 0.0;
  int64_t sent = 0;
  for (int line = 0; line < 2000; ++line) {
    // Turns range from -120 to just under 131, within the 308 pulses that 40 pieces of 7.7 can
    // carry.
    const double pulses = std::fmod(line * 37.31, 251.0) - 120.0;  // in-line and whole turns mixed
    wanted += pulses;
    // Whole and spread turns share one state, so a fraction left by either kind must survive the
    // switch to the other.
    if (line % 3 == 0) {
      sent += WholeTurn(s, pulses);
    } else {
      for (int32_t o : Spread(s, pulses, 40, 7.7, 2000.0)) sent += o;
    }
    // pulseCarry is left out of this balance, which is why it may be off by up to one pulse.
    ASSERT_LT(std::fabs(static_cast<double>(sent) + s.carried - wanted), 1.0 + 1e-9) << "after line " << line;
  }
}

TEST(TangentMath, NothingToTurnMarksTheLineAndSendsZero) {
  // The state must be fresh here, as an earlier fraction could lift 0.4 to a full pulse.
  TurnSpread s;
  const std::vector<int32_t> out = Spread(s, 0.4, 5, 10.0, 2000.0);
  for (int32_t o : out) EXPECT_EQ(o, 0);
  EXPECT_TRUE(s.zeroTurn);
  EXPECT_NEAR(s.pulseCarry, 0.4, 1e-12);
}

}  // namespace
