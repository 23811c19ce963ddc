// The geometry of the host arcs.
#include "trajectory/arc_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "card/saturating.h"
#include "trajectory/profile_math.h"

namespace {

constexpr double kMinChordSquare = 1.0;  // user units²: the trapezoid arc's shortest chord

// Converting a double outside the int64_t range is undefined in C++, so both ends are cut off a
// little inside 2^63 (about 9.223e18).
int64_t SaturatingTrunc64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (x <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

}  // namespace

double ConArcStepDegrees(double d, double r) {
  // d is taken as a chord, 2r·sin(a/2). With d = 1 and r = 100 the step is about 0.573 degrees,
  // between the two limits.
  const double a = 2.0 * std::asin(d / (2.0 * r)) * 360.0 / kArcTwoPi;
  if (a > kConArcMaxStepDeg) return kConArcMaxStepDeg;
  if (!(a >= kConArcMinStepDeg)) return kConArcMinStepDeg;  // NaN too: d beyond the diameter
  return a;
}

int64_t ArcStepCount(double angleDeg, double stepDeg) {
  const int64_t n = SaturatingTrunc64(angleDeg / stepDeg);
  // The smallest int64_t has no positive counterpart, so it becomes the largest value instead of
  // being negated.
  return n < 0 ? (n == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -n) : n;
}

PulsePoint RotatedPulses(double phi, double sx, double sy, double ellipseRatio, double unit1, double unit2) {
  const double c = std::cos(phi);
  const double s = std::sin(phi);
  const double x = c * sx - s * sy;
  const double y = (s * sx + c * sy) / ellipseRatio;
  return PulsePoint{RoundHalfAwayFromZero(x / unit1), RoundHalfAwayFromZero(y / unit2)};
}

int ArcThroughEnd(double end1, double end2, double radius, int dir, ArcCentre* out) {
  if (!std::isfinite(end1) || !std::isfinite(end2) || !std::isfinite(radius)) return -1;
  const double c = std::sqrt(end1 * end1 + end2 * end2);
  if (c / 2.0 > radius) return -1;
  // Rounding may leave r² - c²/4 a hair below 0 for a half circle.
  const double h2 = std::max(radius * radius - c * c / 4.0, 0.0);
  const double h = std::sqrt(h2);
  double theta = 0.0;
  if (h2 < kArcFinalFlatSquare && end1 != 0.0) {
    theta = kArcPi;
  } else if (c * c < kArcFinalFlatSquare) {
    theta = 0.0;
  } else {
    // The tangent of half the angle is (c/2)/h: end (10, 0) with radius 10 gives 5/8.66, so theta
    // is 60 degrees. With h = 0 the quotient is infinite and atan still yields the half circle.
    theta = 2.0 * std::atan((c / 2.0) / h);
  }
  // Angle 0: no chord to take a side of; the correction slice alone makes the move.
  const double hc = c > 0.0 && theta != 0.0 ? h / c : 0.0;
  ArcCentre r;
  const double degrees = theta * kArcDegreesPerRadian;
  // The direction picks the side of the chord. For end (10, 0) and radius 10, dir -1 puts the
  // centre at (5, 8.66) with a stored angle of 60, dir +1 at (5, -8.66) with -60.
  if (dir < 0) {
    r.centre1 = end1 / 2.0 - end2 * hc;
    r.centre2 = end2 / 2.0 + end1 * hc;
    r.storedAngleDeg = degrees;  // minus the signed angle -theta
  } else {
    r.centre1 = end1 / 2.0 + end2 * hc;
    r.centre2 = end2 / 2.0 - end1 * hc;
    r.storedAngleDeg = -degrees;
  }
  if (std::fabs(r.centre1) < kArcFinalCentreSnap) r.centre1 = 0.0;
  if (std::fabs(r.centre2) < kArcFinalCentreSnap) r.centre2 = 0.0;
  *out = r;
  return 0;
}

int PlanFastArcSlices(double r, double thetaRad, double low, double high, double accel, FastArcPlan* out) {
  if (!std::isfinite(r) || !std::isfinite(thetaRad) || !(r > kArcChordHeight)) return -1;
  // The widest slice whose chord strays from the arc by no more than the chord height; for r = 10
  // it is 2·acos(0.99), about 0.283 rad.
  const double first = 2.0 * std::acos((r - kArcChordHeight) / r);
  FastArcPlan p;
  const int64_t whole = SaturatingTrunc64(std::fabs(thetaRad / first));
  // One more than the whole count keeps each slice within that width: a quarter circle at r = 10
  // gives 5.55, so 6 slices of 0.262 rad with a chord of 2.61.
  p.slices = whole == std::numeric_limits<int64_t>::max() ? whole : whole + 1;
  p.step = thetaRad / static_cast<double>(p.slices);
  p.chord = 2.0 * r * std::sin(std::fabs(p.step) / 2.0);
  if (!(p.chord * p.chord >= kMinChordSquare)) return -1;
  p.vmax = high;
  if (ArcRampSlices(low, high, accel, p.chord, &p.rampSlices) != 0) p.rampSlices = 0;
  if (p.rampSlices == 0) p.rampSlices = 1;
  // 2k > N: the ramps meet, a triangle.
  if (p.rampSlices > p.slices / 2) {
    // Each ramp gets half of the path, and the top speed drops to what that half allows from the
    // low speed: 6 slices with a ramp of 4 become ramps of 3.
    p.vmax = SpeedAfter(low, accel, static_cast<double>(p.slices) * p.chord / 2.0);
    p.rampSlices = std::max<int64_t>(p.slices / 2, 1);
  }
  *out = p;
  return 0;
}
