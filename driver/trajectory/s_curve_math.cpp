// The seven-phase profile's arithmetic: phase distances, the peak of a short move, the period
// length and the stop deceleration.
#include "trajectory/s_curve_math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPiThirds = 2.0943951;
constexpr double kFourPiThirds = 4.1887902;
// A closed-form peak is taken when the distance it rebuilds is this close (relative, at least
// this many pulses) to the move's; otherwise the peak comes from bisection.
constexpr double kPeakDistanceTolerance = 1e-7;
constexpr double kPeakDistanceFloorPulses = 1e-6;
// A peak may lie this far (pulses/s) outside its case's section bounds.
constexpr double kPeakBoundSlack = 1e-9;
// An upper limit only: BisectPeak leaves earlier, once no double lies between its two ends.
constexpr int kBisectionSteps = 200;
// Roots of the period equation shorter than this part of the nominal period do not count.
constexpr double kShortRootShare = 0.9;
// Slowest speed (pulses/s) the period's fallback divides by.
constexpr double kSlowestPeriodSpeed = 1.0;
constexpr double kMsPerS = 1000.0;

bool Finite(double x) { return std::isfinite(x); }

// One side of the profile: the speed rises (or falls) by P - V0 with the section S at jerk J.
struct Side {
  double first = 0.0, middle = 0.0, last = 0.0;
};

// With V0 = 0, P = 1000, A = 1000 and S = 100 the jerk is 5000: ta = 0.2 s, t2 = 0.8 s, and the
// distances are 6.667, 400 and 193.333. Their sum, 600, is the mean speed 500 over 1.2 s.
Side AccelSide(double v0, double p, double a, double s, double j) {
  Side d;
  if (p - v0 >= 2.0 * s) {
    const double ta = 2.0 * s / a;
    const double t2 = (p - v0 - 2.0 * s) / a;
    d.first = v0 * ta + j * ta * ta * ta / 6.0;
    d.middle = (v0 + s) * t2 + a * t2 * t2 / 2.0;
    d.last = (p - s) * ta + a * ta * ta / 2.0 - j * ta * ta * ta / 6.0;
  } else {
    // Each of the two jerk phases gains half of P - V0, so j t² / 2 = (P - V0) / 2. At P - V0 = 2
    // S this t equals 2 S / A, so both branches give the same distances there and the total has no
    // jump for the peak search to trip over.
    const double t = std::sqrt(std::max(0.0, p - v0) / j);
    d.first = v0 * t + j * t * t * t / 6.0;
    d.last = (p + v0) * t / 2.0 + j * t * t * t / 3.0;
  }
  return d;
}

// AccelSide run backwards: for equal sections the first distance here is the last one there, and
// the reverse.
Side DecelSide(double v0, double p, double a, double s, double j) {
  Side d;
  if (p - v0 >= 2.0 * s) {
    const double td = 2.0 * s / a;
    const double t6 = (p - v0 - 2.0 * s) / a;
    d.first = p * td - j * td * td * td / 6.0;
    d.middle = (p - s) * t6 - a * t6 * t6 / 2.0;
    d.last = (v0 + s) * td - a * td * td / 2.0 + j * td * td * td / 6.0;
  } else {
    const double t = std::sqrt(std::max(0.0, p - v0) / j);
    d.first = p * t - j * t * t * t / 6.0;
    d.last = (p + v0) * t / 2.0 - j * t * t * t / 3.0;
  }
  return d;
}

double Cbrt(double x) { return std::cbrt(x); }

// The quadratic case: both sides keep a constant phase.
double QuadraticPeak(const SCurveLimits& l, double distance) {
  // Each side covers the mean speed (P + V0) / 2 in (P - V0 + 2 S) / A seconds. The two add up to
  // (P + V0)(P - V0 + Sa + Sd) = A D, a quadratic in P. With V0 = 0, Sa = Sd = 100, A = 1000 and D
  // = 350 the discriminant is 1440000 and P = (-200 + 1200) / 2 = 500.
  const double b = l.sa + l.sd;
  const double c = (l.sa + l.sd) * l.v0 - l.v0 * l.v0 - l.accel * distance;
  const double disc = b * b - 4.0 * c;
  if (disc < 0.0) return NAN;
  const double lo = l.v0 + 2.0 * std::max(l.sa, l.sd);
  const double r1 = (-b + std::sqrt(disc)) / 2.0;
  if (r1 > lo && r1 <= l.vm) return r1;
  // Negative, since b is above 0: PeakFits turns it down and PlanSCurve bisects instead.
  return (-b - std::sqrt(disc)) / 2.0;
}

// The quartic case by Ferrari's method: the side of the larger section has jerk phases only.
double QuarticPeak(const SCurveLimits& l, double distance) {
  const double sc = std::min(l.sa, l.sd);
  const double sl = std::max(l.sa, l.sd);
  const double jl = l.accel * l.accel / (2.0 * sl);
  const double v0 = l.v0;
  // The smaller section's side covers (P + V0)(P - V0 + 2 sc) / (2 A), the other (P + V0) sqrt((P
  // - V0) / jl). Setting their sum to D, isolating the root and squaring gives (w + u P - P²)² = k
  // (P + V0)² (P - V0); c3 to c0 are its coefficients once expanded. Squaring can add roots that
  // do not solve the move, so a root has to be checked against the distance.
  const double w = v0 * v0 - 2.0 * sc * v0 + 2.0 * l.accel * distance;
  const double u = -2.0 * sc;
  const double k = 4.0 * l.accel * l.accel / jl;
  const double c3 = -(k + 2.0 * u);
  const double c2 = -(k * v0 + 2.0 * w - u * u);
  const double c1 = k * v0 * v0 + 2.0 * w * u;
  const double c0 = k * v0 * v0 * v0 + w * w;
  const double p = (2.0 * c3 * c1 - 8.0 * c0 - 2.0 * c2 * c2 / 3.0) / 8.0;
  const double q = (8.0 * c2 * c0 / 3.0 + c3 * c2 * c1 / 3.0 - c0 * c3 * c3 - c1 * c1 - 2.0 * c2 * c2 * c2 / 27.0) / 8.0;
  const double disc = q * q / 4.0 + p * p * p / 27.0;
  double y = 0.0;
  if (disc >= 0.0) {
    y = Cbrt(-q / 2.0 + std::sqrt(disc)) + Cbrt(-q / 2.0 - std::sqrt(disc)) + c2 / 6.0;
  } else {
    // Three real roots of the resolvent: any of them serves.
    const double m = std::sqrt(-p * p * p / 27.0);
    const double theta = std::acos(std::clamp(-q / (2.0 * m), -1.0, 1.0)) / 3.0;
    y = 2.0 * Cbrt(m) * std::cos(theta) + c2 / 6.0;
  }
  const double r2 = c3 * c3 + 8.0 * y - 4.0 * c2;
  // r divides below, so it must be above 0. The NAN fails PeakFits and leads to bisection.
  if (!(r2 > 0.0)) return NAN;
  const double r = std::sqrt(r2);
  double roots[4] = {0.0, 0.0, 0.0, 0.0};
  const double bq[2] = {(c3 + r) / 2.0, (c3 - r) / 2.0};
  const double cq[2] = {y + (c3 * y - c1) / r, y - (c3 * y - c1) / r};
  for (int i = 0; i < 2; ++i) {
    const double d = bq[i] * bq[i] - 4.0 * cq[i];
    // A complex pair leaves its two entries at 0, which can't pass the range test below because
    // its lower bound is above 0.
    if (d < 0.0) continue;
    roots[2 * i] = (-bq[i] + std::sqrt(d)) / 2.0;
    roots[2 * i + 1] = (-bq[i] - std::sqrt(d)) / 2.0;
  }
  for (double x : roots) {
    if (x > v0 + 2.0 * sc && x < v0 + 2.0 * sl) return x;
  }
  // Only a candidate, like the others: PeakFits still tests it against the bounds and the
  // distance.
  return roots[3];
}

// The cubic case: both sides of jerk phases only; (P + V0)² (P - V0) = K².
double CubicPeak(const SCurveLimits& l, double ja, double jd, double distance) {
  // Each side covers (P + V0) sqrt((P - V0) / j), which gives K from D. With V0 = 0, both jerks
  // 100 and D = 25, K is 125 and P³ = 15625, so P = 25: each side takes 0.5 s per phase and covers
  // 12.5.
  const double k = distance * std::sqrt(ja * jd) / (std::sqrt(ja) + std::sqrt(jd));
  const double v0 = l.v0;
  double roots[3];
  const int n = SCurveCubicRoots(v0, -v0 * v0, -(v0 * v0 * v0 + k * k), roots);
  const double hi = v0 + 2.0 * std::min(l.sa, l.sd);
  for (int i = 0; i < n; ++i) {
    if (roots[i] > v0 && roots[i] <= hi) return roots[i];
  }
  return n > 0 ? roots[n - 1] : NAN;
}

// Relies on the distance rising with the peak and on the caller having ruled out moves that reach
// Vm. hi stays on the side that covers at least the distance, so the result lies above V0 even for
// a distance of 0.
double BisectPeak(const SCurveLimits& l, double distance) {
  double lo = l.v0;
  double hi = l.vm;
  for (int i = 0; i < kBisectionSteps && hi - lo > 0.0; ++i) {
    const double mid = lo + (hi - lo) / 2.0;
    if (mid <= lo || mid >= hi) break;
    (SCurveDistanceAt(l, mid) < distance ? lo : hi) = mid;
  }
  return hi;
}

bool PeakFits(const SCurveLimits& l, double distance, double peak, double lo, double hi) {
  if (!Finite(peak) || !(peak > l.v0) || peak > l.vm) return false;
  if (peak < lo - kPeakBoundSlack || peak > hi + kPeakBoundSlack) return false;
  const double rebuilt = SCurveDistanceAt(l, peak);
  // The floor takes over for moves under 10 pulses, where the relative tolerance would become
  // tighter than 1e-6 pulses.
  return std::fabs(rebuilt - distance) <= std::max(kPeakDistanceTolerance * distance, kPeakDistanceFloorPulses);
}

}  // namespace

// The planning divides by A, Sa and Sd and takes roots of the jerks, so a 0 here would spread as
// infinities or NaN through the whole plan.
bool SCurveLimitsUsable(const SCurveLimits& l) {
  return Finite(l.v0) && Finite(l.vm) && Finite(l.accel) && Finite(l.sa) && Finite(l.sd) && l.v0 >= 0.0 &&
         l.vm > l.v0 && l.accel > 0.0 && l.sa > 0.0 && l.sd > 0.0;
}

SCurvePhases SCurvePhasesAt(const SCurveLimits& l, double peak) {
  const double ja = l.accel * l.accel / (2.0 * l.sa);
  const double jd = l.accel * l.accel / (2.0 * l.sd);
  const Side up = AccelSide(l.v0, peak, l.accel, l.sa, ja);
  const Side down = DecelSide(l.v0, peak, l.accel, l.sd, jd);
  SCurvePhases d;
  d.d1 = std::max(0.0, up.first);
  d.d2 = std::max(0.0, up.middle);
  d.d3 = std::max(0.0, up.last);
  d.d5 = std::max(0.0, down.first);
  d.d6 = std::max(0.0, down.middle);
  d.d7 = std::max(0.0, down.last);
  return d;
}

double SCurveDistanceAt(const SCurveLimits& l, double peak) { return SCurvePhasesAt(l, peak).Total(); }

// Picks the case from the distance, tries its closed form and bisects when that fails the check.
// With V0 = 0, Vm = A = 1000 and Sa = Sd = 100, rampDistance is 1200 and threshold2 is 80: 2000
// pulses run the full profile with 800 left for the cruise, 350 are quadratic with a peak of 500,
// and 50 are cubic.
SCurvePlan PlanSCurve(const SCurveLimits& l, double distance) {
  SCurvePlan plan;
  plan.ja = l.accel * l.accel / (2.0 * l.sa);
  plan.jd = l.accel * l.accel / (2.0 * l.sd);
  // The peak never passes Vm: a side whose jerk phases alone reach Vm keeps no constant phase.
  plan.full = SCurvePhasesAt(l, l.vm);
  plan.rampDistance = plan.full.Total();
  plan.accelDistance = plan.full.Accel();
  plan.decelDistance = plan.full.Decel();
  const double smin = std::min(l.sa, l.sd);
  const double smax = std::max(l.sa, l.sd);
  // The thresholds ignore Vm and may exceed rampDistance. That does no harm because the full
  // profile is tested first, and PeakFits holds the peak to Vm.
  plan.threshold2 = SCurveDistanceAt(l, l.v0 + 2.0 * smin);
  plan.threshold1 = l.sa != l.sd ? SCurveDistanceAt(l, l.v0 + 2.0 * smax) : 0.0;
  if (distance >= plan.rampDistance) {
    plan.kase = SCurveCase::Full;
    plan.phases = plan.full;
    plan.peak = l.vm;
    return plan;
  }
  double peak = NAN;
  double lo = l.v0;
  double hi = l.vm;
  if (distance < plan.threshold2) {
    plan.kase = SCurveCase::Cubic;
    hi = l.v0 + 2.0 * smin;
    peak = CubicPeak(l, plan.ja, plan.jd, distance);
  } else if (l.sa != l.sd && distance < plan.threshold1) {
    plan.kase = SCurveCase::Quartic;
    lo = l.v0 + 2.0 * smin;
    hi = l.v0 + 2.0 * smax;
    peak = QuarticPeak(l, distance);
  } else {
    plan.kase = SCurveCase::Quadratic;
    lo = l.v0 + 2.0 * smax;
    peak = QuadraticPeak(l, distance);
  }
  if (!PeakFits(l, distance, peak, lo, hi)) peak = BisectPeak(l, distance);
  plan.peak = peak;
  plan.phases = SCurvePhasesAt(l, peak);
  return plan;
}

// Substituting t = x - b/3 leaves x³ + p x + q = 0. The roots are not sorted: b = -6, c = 11, e =
// -6 gives 3, 1, 2, so callers must search them all. A double root appears twice.
int SCurveCubicRoots(double b, double c, double e, double roots[3]) {
  const double p = c - b * b / 3.0;
  const double q = 2.0 * b * b * b / 27.0 - b * c / 3.0 + e;
  const double disc = p * p * p / 27.0 + q * q / 4.0;
  if (disc > 0.0) {
    roots[0] = Cbrt(-q / 2.0 + std::sqrt(disc)) + Cbrt(-q / 2.0 - std::sqrt(disc)) - b / 3.0;
    return 1;
  }
  const double m = std::sqrt(-p * p * p / 27.0);
  // m is 0 for a triple root, where the quotient would be 0 / 0. The clamp keeps rounding from
  // pushing acos out of its domain.
  const double theta = m > 0.0 ? std::acos(std::clamp(-q / (2.0 * m), -1.0, 1.0)) / 3.0 : 0.0;
  const double r = 2.0 * Cbrt(m);
  roots[0] = r * std::cos(theta) - b / 3.0;
  roots[1] = r * std::cos(theta + kTwoPiThirds) - b / 3.0;
  roots[2] = r * std::cos(theta + kFourPiThirds) - b / 3.0;
  return 3;
}

// m.a is a magnitude, so the deceleration phases subtract it. The result can fall below 0 near the
// end of a move; SCurvePeriodPulses then returns 1.
double SCurvePredictedSpeed(const SCurveMotion& m, double periodMs, double nominalMs) {
  const double f = nominalMs / kMsPerS;
  const double t = periodMs / kMsPerS;
  switch (m.phase) {
    case SCURVE_JERK_ACCEL:
      return m.v + (m.a + m.ja * t) * f;
    case SCURVE_CONST_ACCEL:
      return m.v + m.accel * f;
    case SCURVE_JERK_ACCEL_END:
      return m.v + (m.a - m.ja * t) * f;
    case SCURVE_JERK_DECEL:
    case SCURVE_JERK_DECEL_END:
      return m.v - m.a * f;
    case SCURVE_CONST_DECEL:
      return m.v - m.accel * f;
    default:
      return m.v;
  }
}

int64_t SCurvePeriodPulses(double predictedSpeed, double nominalMs) {
  // Adding 1 before truncating gives one more than the whole part: 2500 pulses/s over 1 ms is 2.5
  // and becomes 3, and exactly 2 also becomes 3. The negated test below sends NaN to 1, and the
  // cap keeps the cast within range.
  const double n = std::trunc(predictedSpeed * nominalMs / kMsPerS + 1.0);
  if (!(n >= 1.0)) return 1;
  return n > 1e9 ? int64_t{1000000000} : static_cast<int64_t>(n);
}

double SCurvePeriodMs(const SCurveMotion& m, int64_t pulses, double nominalMs) {
  const double n = static_cast<double>(pulses);
  double roots[3] = {NAN, NAN, NAN};
  int count = 0;
  auto cubic = [&](double lead, double sq, double lin) {
    count = SCurveCubicRoots(sq / lead, lin / lead, -n / lead, roots);
  };
  auto quadratic = [&](double sq, double lin) {  // sq t² + lin t = N
    if (sq == 0.0) {
      roots[0] = lin != 0.0 ? n / lin : NAN;
      count = 1;
      return;
    }
    const double d = lin * lin + 4.0 * sq * n;
    // The axis would come to rest before covering N. At v = 40, A = 1000 and N = 1 it gets only
    // 0.8 pulses far, the discriminant is -400, and count stays 0, so the speed fallback gives 1 /
    // 40 s when V0 is no higher.
    if (d < 0.0) return;  // no real root
    roots[0] = (-lin + std::sqrt(d)) / (2.0 * sq);
    roots[1] = (-lin - std::sqrt(d)) / (2.0 * sq);
    count = 2;
  };
  // The distance of the phase's motion over t: v t + a t² / 2 + j t³ / 6.
  switch (m.phase) {
    case SCURVE_JERK_ACCEL:
      cubic(m.ja / 6.0, m.a / 2.0, m.v);
      break;
    case SCURVE_CONST_ACCEL:
      quadratic(m.accel / 2.0, m.v);
      break;
    case SCURVE_JERK_ACCEL_END:
      cubic(-m.ja / 6.0, m.a / 2.0, m.v);
      break;
    case SCURVE_JERK_DECEL:
      cubic(-m.jd / 6.0, -m.a / 2.0, m.v);
      break;
    case SCURVE_CONST_DECEL:
      quadratic(-m.accel / 2.0, m.v);
      break;
    case SCURVE_JERK_DECEL_END:
      cubic(m.jd / 6.0, -m.a / 2.0, m.v);
      break;
    default:
      break;  // cruise: pulses over the speed
  }
  // Only real, positive roots count: the shortest that is not much below the nominal period,
  // else the shortest positive one.
  double best = NAN;
  // Both start as NAN, and the negated comparisons below are true against NAN, so the first
  // acceptable root is taken without a separate flag.
  double shortest = NAN;
  for (int i = 0; i < count; ++i) {
    const double t = roots[i];
    if (!Finite(t) || !(t > 0.0)) continue;
    if (!(shortest <= t)) shortest = t;
    if (kMsPerS * t >= kShortRootShare * nominalMs && !(best <= t)) best = t;
  }
  if (!Finite(best)) best = shortest;
  if (!Finite(best)) best = n / std::max({m.v, m.v0, kSlowestPeriodSpeed});
  return SCurvePeriodFromSeconds(best);
}

double SCurvePeriodFromSeconds(double seconds) {
  // Zero, NaN and infinite lengths also end up as 1.0 ms, so the period is always finite and above
  // 0.
  const double ms = seconds * kMsPerS;
  return Finite(ms) && ms > 0.0 ? ms : 1.0;
}

SCurveStopPlan PlanSCurveStop(double peak, double v0, double accel, double sd, double jd) {
  SCurveStopPlan s;
  if (peak > 2.0 * sd + v0) {
    s.constPhase = true;
    // A / jd equals 2 Sd / A when jd is A² / (2 Sd), so these are DecelSide's distances written
    // with the jerk. A peak of 1000 with V0 = 0, A = 1000, Sd = 100 and jd = 5000 gives 193.333,
    // 400 and 6.667 over 0.2, 0.8 and 0.2 s.
    s.t5 = s.t7 = accel / jd;
    s.t6 = (peak - 2.0 * sd - v0) / accel;
    s.d5 = peak * accel / jd - accel * accel * accel / (6.0 * jd * jd);
    s.d6 = (peak - sd) * s.t6 - accel * s.t6 * s.t6 / 2.0;
    s.d7 = (sd + v0) * accel / jd - accel * accel * accel / (3.0 * jd * jd);
  } else {
    // A peak at or below V0 gives t = 0, and every time and distance of the stop is 0.
    const double t = std::sqrt(std::max(0.0, peak - v0) / jd);
    s.t5 = s.t7 = t;
    s.d5 = peak * t - jd * t * t * t / 6.0;
    s.d7 = (peak + v0) / 2.0 * t - jd * t * t * t / 3.0;
  }
  return s;
}
