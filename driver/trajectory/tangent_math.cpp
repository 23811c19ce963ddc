// Headings and the turn spread of the tangential follower.
#include "trajectory/tangent_math.h"

#include <cmath>

#include "card/saturating.h"

namespace {

constexpr double kDegreesPerRadian = kHalfTurnDegrees / kTangentPi;

int32_t Trunc(double v) { return SaturatingTruncate(v); }

// One piece turning as much of the spread as its capacity allows. Only the capacity leaves the
// remaining turn (not the whole pulses sent): the pulse carry alone holds the fraction, so the
// pulses sent add up to the turn.
int32_t CapacityPiece(TurnSpread& s, double cap, bool positive) {
  const double signedCap = positive ? cap : -cap;
  // The capacity itself, not its whole pulses, goes with the carry: the carry stays a fraction.
  const int32_t out = Trunc(signedCap + s.pulseCarry);
  s.pulseCarry = signedCap + s.pulseCarry - out;
  s.remaining -= signedCap;
  return out;
}

// Rule 1's cases for a piece: the rest of the turn when it fits into the capacity, else the
// capacity. 0 when nothing whole is left to turn.
int32_t FittingPiece(TurnSpread& s, double cap) {
  const double capI = std::trunc(cap);
  const double total = s.remaining + s.pulseCarry;
  const int32_t a = Trunc(total);
  if (a > 0) {
    if (Trunc(total - capI) <= 0) {
      const int32_t out = a;
      s.pulseCarry = total - out;
      s.remaining = 0.0;
      return out;
    }
    return CapacityPiece(s, cap, true);
  }
  if (a < 0) {
    if (Trunc(total + capI) >= 0) {
      const int32_t out = a;
      s.pulseCarry = total - out;
      s.remaining = 0.0;
      return out;
    }
    return CapacityPiece(s, cap, false);
  }
  // Less than a pulse is left: it waits in the pulse carry.
  s.pulseCarry = total;
  s.remaining = 0.0;
  return 0;
}

}  // namespace

double ArcHeading(double x, double y) {
  double h = 0.0;
  if (std::fabs(x) > kHeadingAxisEpsilon) {
    h = std::atan(y / x) * kDegreesPerRadian;
    if (h == 0.0 && x < 0.0) h = kHalfTurnDegrees;
  } else {
    h = y >= 0.0 ? 90.0 : -90.0;
  }
  if (h >= 0.0 && y < 0.0) {
    h -= kHalfTurnDegrees;
  } else if (h < 0.0 && y >= 0.0) {
    h += kHalfTurnDegrees;
  }
  return h;
}

double LineHeading(double x, double y) {
  if (!(std::fabs(x) > kHeadingAxisEpsilon)) return y >= 0.0 ? 90.0 : 270.0;
  const double a = std::atan(y / x) * kDegreesPerRadian;
  if (std::fabs(a) <= kHeadingAngleEpsilon) return x < 0.0 ? kHalfTurnDegrees : 0.0;
  if (a > 0.0) return x < 0.0 ? a + kHalfTurnDegrees : a;
  return x < 0.0 ? a + kHalfTurnDegrees : a + kFullTurnDegrees;
}

double HeadingChange(double heading, double last) {
  double h = heading - last;
  if (h > kHalfTurnDegrees) {
    h -= kFullTurnDegrees;
  } else if (h < -kHalfTurnDegrees) {
    h += kFullTurnDegrees;
  }
  return h;
}

int32_t StartTurn(TurnSpread& s, double pulses, double timeSum, double maxSpeed, double cap) {
  s.zeroTurn = false;
  s.overflow = false;
  // Whatever the last pieces left over stays owed.
  s.pulseCarry += s.remaining;
  s.remaining = pulses + s.carried;
  const double needed = maxSpeed > 0.0 ? std::fabs(s.remaining) / maxSpeed : INFINITY;
  if (needed <= timeSum) {
    s.carried = 0.0;
    if (Trunc(s.remaining + s.pulseCarry) == 0) {
      s.zeroTurn = true;
      s.pulseCarry += s.remaining;
      s.remaining = 0.0;
      return 0;
    }
    return FittingPiece(s, cap);
  }
  // What the pieces cannot carry goes to the next line or chord, with its sign.
  s.overflow = true;
  const double capacity = maxSpeed > 0.0 ? timeSum * maxSpeed : 0.0;
  const double rest = std::fabs(s.remaining) - capacity;
  const bool positive = Trunc(s.remaining + s.pulseCarry) > 0;
  s.carried = s.remaining < 0.0 ? -rest : rest;
  s.remaining -= s.carried;
  return CapacityPiece(s, cap, positive);
}

int32_t NextTurn(TurnSpread& s, double cap) {
  if (s.zeroTurn) return 0;
  return FittingPiece(s, cap);
}

int32_t WholeTurn(TurnSpread& s, double pulses) {
  const double total = pulses + s.pulseCarry;
  const int32_t out = Trunc(total);
  s.pulseCarry = total - out;
  return out;
}
