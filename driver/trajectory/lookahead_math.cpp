// The lookahead planner's speed rules.
#include "trajectory/lookahead_math.h"

#include <algorithm>
#include <cmath>

double ReachSpeed(double start, double accel, double distance, double high) {
  double v = start;
  // From 30 with acceleration 8 over 100 units: sqrt(900 + 1600) = 50, then cut to high. The inner
  // max keeps a negative acceleration from giving the root of a negative number.
  if (distance != 0.0) v = std::sqrt(std::max(0.0, start * start + 2.0 * accel * distance));
  return std::min(v, high);
}

double CornerSpeed(const int32_t d1[3], const int32_t d2[3], double high, double cornerAccel, double low) {
  double l1 = 0.0, l2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    l1 += static_cast<double>(d1[i]) * d1[i];
    l2 += static_cast<double>(d2[i]) * d2[i];
  }
  l1 = std::sqrt(l1);
  l2 = std::sqrt(l2);
  if (l1 == 0.0 || l2 == 0.0) return high;  // a step without length has no direction
  double change = 0.0;
  bool straight = true;
  for (int i = 0; i < 3; ++i) {
    const double du = d2[i] / l2 - d1[i] / l1;
    straight = straight && std::fabs(du) < kStraightTolerance;
    change += du * du;
  }
  if (straight) return high;
  // A right-angle turn changes the unit direction by sqrt(2), so a corner acceleration of 1000
  // allows about 70.7.
  const double limit = kCornerShare * cornerAccel / std::sqrt(change);
  return std::min(high, limit > 0.0 ? limit : low);
}

// With previous 50, acceleration 100 and length 8, a plan of 20 is raised to 30 and one of 90 is
// cut to about 64. The braking limit wins over the raise, and with nothing planned ahead it equals
// the low speed.
double FollowSpeed(double planned, const ReleaseLimits& k) {
  const double reach = 2.0 * k.accel * k.length;
  const double up = std::max(k.low, std::sqrt(k.previous * k.previous + reach));
  const double down = std::sqrt(std::max(0.0, k.previous * k.previous - reach));
  const double brake = std::sqrt(k.low * k.low + 2.0 * k.accel * k.ahead);
  return std::min({std::max(planned, down), up, brake});
}

double RampDownSpeed(double previous, double accel, double length, double high, double low) {
  if (!(accel > 0.0)) return -1.0;
  const double square = previous * previous - 2.0 * accel * length;
  if (square < 0.0) return -1.0;
  const double r = std::min(std::sqrt(square), high);
  // Reaching the low speed exactly also ends the ramp; the caller then settles in stopped or
  // paused.
  return r > low ? r : -1.0;
}
