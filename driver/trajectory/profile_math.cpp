// The trapezoid arithmetic of the profiled planners.
#include "trajectory/profile_math.h"

#include <cmath>

#include "trajectory/slice_arithmetic.h"

namespace {

// The least acceleration and chord the arc ramp counts with.
constexpr double kMinArcAccel = 1.0;
constexpr double kMinArcChord = 1.0;

bool Usable(double ms) { return std::isfinite(ms) && ms > 0.0; }

}  // namespace

// Both ramps use start speed × time ± half the rate × time². With low 10, high 30, accel 10 and
// decel 20, t1 is 2 s and covers 40, t2 is 1 s and covers 20, so the result is 60.
double RampDistance(const RampProfile& p) {
  const double t1 = (p.high - p.low) / p.accel;
  const double t2 = (p.high - p.low) / p.decel;
  return t1 * p.low + p.accel * t1 * t1 / 2.0 + t2 * p.high - p.decel * t2 * t2 / 2.0;
}

double AccelDistance(const RampProfile& p) {
  const double t1 = (p.high - p.low) / p.accel;
  return t1 * p.low + p.accel * t1 * t1 / 2.0;
}

// Solves (peak² - low²) / (2 × accel) + (peak² - low²) / (2 × decel) = d for the peak.
double TrianglePeak(const RampProfile& p, double d) {
  const double sum = p.accel + p.decel;
  return std::sqrt((2.0 * p.accel * p.decel * d + sum * p.low * p.low) / sum);
}

double SpeedAfter(double speed, double accel, double distance) {
  const double r = speed * speed + 2.0 * accel * distance;
  return r > 0.0 ? std::sqrt(r) : 0.0;
}

int ArcRampSlices(double start, double top, double accel, double chord, int64_t* count) {
  // Written as a negated conjunction so that a NaN argument, which fails its comparison, is
  // refused too.
  if (!(start >= 0.0 && top >= 0.0 && accel >= kMinArcAccel && start <= top && chord >= kMinArcChord)) return -1;
  // The part slice is dropped: from 0 to 100 at accel 50 with chord 30 gives 10000 / 3000, so 3.
  // The range is tested before the cast because converting an oversized double to int64_t is
  // undefined.
  const double n = std::trunc((top * top - start * start) / (2.0 * accel * chord));
  *count = std::isfinite(n) && n < 9.0e18 ? static_cast<int64_t>(n) : INT64_MAX;
  return 0;
}

double ProfiledSliceMs(RampPhase phase, double v, int64_t pulses, double unit, const RampProfile& p,
                       double fallbackMs) {
  const double d = static_cast<double>(pulses) * unit;
  double ms = 0.0;
  switch (phase) {
    case RampPhase::Accelerating:
      // Positive root of accel × t² + v × t = d, which counts the speed gained by the end of the
      // slice over its whole length.
      ms = (std::sqrt(v * v + 4.0 * p.accel * d) - v) * kMsPerSecond / (2.0 * p.accel);
      break;
    case RampPhase::Cruising:
      ms = d * kMsPerSecond / p.high;
      break;
    case RampPhase::Decelerating: {
      const double r = v * v - 4.0 * p.decel * d;
      // Root of v × t - decel × t² = d. Without a positive radicand the time is taken at constant
      // speed v.
      ms = r > 0.0 ? (v - std::sqrt(r)) * kMsPerSecond / (2.0 * p.decel) : d * kMsPerSecond / v;
      break;
    }
  }
  // Catches zero pulses and divisions by a zero speed.
  return Usable(ms) ? ms : fallbackMs;
}
