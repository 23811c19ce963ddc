// The exact motion of one stretch of an S-curve phase: closed forms per piece (jerk, constant
// acceleration, held speed) and the time to a distance by bisection.
#include "trajectory/s_curve_kinematics.h"

#include <algorithm>

namespace {

// The time to a distance is found to this share of the stretch's time.
constexpr int kCoverBisectionSteps = 60;

// Motion at constant jerk for a time: speed, acceleration and distance.
struct Piece {
  double v = 0.0, a = 0.0, jerk = 0.0;
  double SpeedAt(double t) const { return v + a * t + jerk * t * t / 2.0; }
  double DistanceAt(double t) const { return v * t + a * t * t / 2.0 + jerk * t * t * t / 6.0; }
};

// The earliest time within [0, span] at which the piece's speed passes the bound (low: from
// above, else from below); span when it never does. The speed starts within its bounds.
double TimeToBound(const Piece& p, double bound, bool low, double span) {
  const double c2 = p.jerk / 2.0, c1 = p.a, c0 = p.v - bound;
  if (c0 == 0.0) {
    // On the bound: held at once when the speed heads out.
    const double heading = c1 != 0.0 ? c1 : c2;
    if (low ? heading < 0.0 : heading > 0.0) return 0.0;
  }
  // c2 t² + c1 t + c0 = 0: the smallest root in (0, span].
  double best = span;
  auto take = [&](double t) {
    if (std::isfinite(t) && t > 0.0 && t < best) best = t;
  };
  if (c2 == 0.0) {
    if (c1 != 0.0) take(-c0 / c1);
    return best;
  }
  const double disc = c1 * c1 - 4.0 * c2 * c0;
  if (disc < 0.0) return best;
  const double root = std::sqrt(disc);
  take((-c1 + root) / (2.0 * c2));
  take((-c1 - root) / (2.0 * c2));
  return best;
}

// Runs the piece for up to span seconds within the speed bounds; a bound reached holds the
// speed for the rest (its acceleration 0). True when the speed was held.
bool RunPiece(const Piece& p, double span, const SCurveKinematics& k, SCurveAdvance& out) {
  double t = span;
  bool held = false;
  const double extremeT = p.jerk != 0.0 ? -p.a / p.jerk : -1.0;
  double hi = std::max(p.v, p.SpeedAt(span));
  double lo = std::min(p.v, p.SpeedAt(span));
  if (extremeT > 0.0 && extremeT < span) {
    hi = std::max(hi, p.SpeedAt(extremeT));
    lo = std::min(lo, p.SpeedAt(extremeT));
  }
  if (hi >= k.vHigh) {
    const double reach = TimeToBound(p, k.vHigh, false, span);
    held = reach < span || hi > k.vHigh;
    t = std::min(t, reach);
  }
  if (lo <= k.vLow) {
    const double reach = TimeToBound(p, k.vLow, true, span);
    held = held || reach < span || lo < k.vLow;
    t = std::min(t, reach);
  }
  out.distance += std::max(0.0, p.DistanceAt(t));
  out.v = std::clamp(p.SpeedAt(t), k.vLow, std::max(k.vLow, k.vHigh));
  out.a = p.a + p.jerk * t;
  if (held) {
    out.a = 0.0;
    out.distance += out.v * (span - t);
  }
  return held;
}

}  // namespace

SCurveAdvance SCurveAdvanceBy(const SCurveKinematics& k, double seconds) {
  SCurveAdvance out;
  out.v = std::clamp(k.v, k.vLow, std::max(k.vLow, k.vHigh));
  out.a = k.a;
  if (!(seconds > 0.0)) return out;
  // The jerk runs until the acceleration reaches its end value, then the acceleration holds.
  double jerkTime = 0.0;
  if (k.jerk != 0.0) jerkTime = std::clamp((k.aEnd - k.a) / k.jerk, 0.0, seconds);
  const bool held = jerkTime > 0.0 && RunPiece(Piece{out.v, k.a, k.jerk}, jerkTime, k, out);
  const double rest = seconds - jerkTime;
  if (rest > 0.0) {
    const double a = held ? 0.0 : k.jerk != 0.0 ? k.aEnd : k.a;
    RunPiece(Piece{out.v, a, 0.0}, rest, k, out);
  }
  return out;
}

double SCurveTimeToCover(const SCurveKinematics& k, double distance, double maxSeconds) {
  if (!(distance > 0.0) || !(maxSeconds > 0.0)) return 0.0;
  if (SCurveAdvanceBy(k, maxSeconds).distance < distance) return maxSeconds;
  double lo = 0.0, hi = maxSeconds;
  for (int i = 0; i < kCoverBisectionSteps; ++i) {
    const double mid = (lo + hi) / 2.0;
    (SCurveAdvanceBy(k, mid).distance < distance ? lo : hi) = mid;
  }
  return hi;
}
