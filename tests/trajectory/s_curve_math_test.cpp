// The S-curve planning and period arithmetic and the custom ramp's walk as pure functions, in
// tables of cases checked against an independent bisection on the move length; a failing row
// prints its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "trajectory/ramp_table_math.h"
#include "trajectory/s_curve_kinematics.h"
#include "trajectory/s_curve_math.h"

namespace {

// Relative tolerance of a peak against the reference, and of a rebuilt distance (pulses).
constexpr double kPeakTol = 1e-6;
constexpr double kDistanceTol = 1e-5;
// The trigonometric root form uses 2π/3 to eight digits: a period covers its pulses to this.
constexpr double kPeriodPulseTol = 1e-5;

std::string Input(const SCurveLimits& l, double d) {
  std::ostringstream s;
  s << "V0 " << l.v0 << ", Vm " << l.vm << ", A " << l.accel << ", Sa " << l.sa << ", Sd " << l.sd << ", D " << d;
  return s.str();
}

// The reference: a side from V0 to P at jerk J = A² / (2 S) is point-symmetric about its middle,
// so it covers (V0 + P) / 2 over its duration, which is 2 sqrt((P - V0) / J) when the jerk
// alone gets there and (P - V0) / A + A / J when it reaches A.
double SideTime(const SCurveLimits& l, double s, double peak) {
  const double j = l.accel * l.accel / (2.0 * s);
  const double gain = peak - l.v0;
  if (gain <= l.accel * l.accel / j) return 2.0 * std::sqrt(gain / j);
  return gain / l.accel + l.accel / j;
}
double ReferenceDistance(const SCurveLimits& l, double peak) {
  return (l.v0 + peak) / 2.0 * (SideTime(l, l.sa, peak) + SideTime(l, l.sd, peak));
}
double ReferencePeak(const SCurveLimits& l, double d) {
  if (ReferenceDistance(l, l.vm) <= d) return l.vm;
  double lo = l.v0, hi = l.vm;
  for (int i = 0; i < 300; ++i) {
    const double mid = (lo + hi) / 2.0;
    (ReferenceDistance(l, mid) < d ? lo : hi) = mid;
  }
  return (lo + hi) / 2.0;
}
// Duration of the minimum-time move.
double ReferenceDuration(const SCurveLimits& l, double d) {
  const double p = ReferencePeak(l, d);
  const double cruise = std::max(0.0, d - ReferenceDistance(l, p)) / l.vm;
  return SideTime(l, l.sa, p) + SideTime(l, l.sd, p) + cruise;
}

void ExpectPlanMatches(const SCurveLimits& l, double d) {
  const SCurvePlan plan = PlanSCurve(l, d);
  const std::string in = Input(l, d);
  ASSERT_TRUE(std::isfinite(plan.peak)) << in;
  EXPECT_GT(plan.peak, l.v0) << in;
  EXPECT_LE(plan.peak, l.vm) << in;
  EXPECT_NEAR(plan.peak, ReferencePeak(l, d), kPeakTol * l.vm) << in;
  EXPECT_NEAR(plan.rampDistance, ReferenceDistance(l, l.vm), kDistanceTol * std::max(1.0, plan.rampDistance)) << in;
  const double rebuilt = plan.phases.Total();
  if (d < plan.rampDistance) {
    EXPECT_NEAR(rebuilt, d, kDistanceTol * std::max(1.0, d)) << in;
  }
  for (double x : {plan.phases.d1, plan.phases.d2, plan.phases.d3, plan.phases.d5, plan.phases.d6, plan.phases.d7}) {
    EXPECT_TRUE(std::isfinite(x) && x >= 0.0) << in;
  }
}

TEST(SCurvePlan, TheWorkedExamples) {
  const SCurveLimits l{0, 1000, 1000, 100, 100};
  const SCurvePlan full = PlanSCurve(l, 2000);
  EXPECT_NEAR(full.ja, 5000.0, 1e-9);
  EXPECT_NEAR(full.rampDistance, 1200.0, 1e-9);
  EXPECT_NEAR(full.threshold2, 80.0, 1e-9);
  EXPECT_EQ(full.kase, SCurveCase::Full);
  EXPECT_NEAR(ReferenceDuration(l, 2000), 3.2, 1e-9);
  const struct {
    double d;
    SCurveCase kase;
    double peak;
  } rows[] = {{40, SCurveCase::Cubic, 125.992}, {500, SCurveCase::Quadratic, 614.143}, {2000, SCurveCase::Full, 1000.0}};
  for (const auto& r : rows) {
    const SCurvePlan p = PlanSCurve(l, r.d);
    EXPECT_EQ(p.kase, r.kase) << "D " << r.d;
    EXPECT_NEAR(p.peak, r.peak, 5e-4) << "D " << r.d;
    ExpectPlanMatches(l, r.d);
  }
}

// Every case, equal and unequal sections, V0 0 and above: the peak in its case's interval, at
// most Vm, and the phases adding up to the move.
TEST(SCurvePlan, EveryCaseFindsThePeakOfItsInterval) {
  const struct {
    SCurveLimits l;
    double d;
    SCurveCase kase;
  } rows[] = {
      {{0, 1000, 1000, 100, 100}, 1, SCurveCase::Cubic},
      {{0, 1000, 1000, 100, 100}, 79.9, SCurveCase::Cubic},
      {{0, 1000, 1000, 100, 100}, 80, SCurveCase::Quadratic},
      {{0, 1000, 1000, 100, 100}, 1199.9, SCurveCase::Quadratic},
      {{100, 3000, 1000, 100, 400}, 50, SCurveCase::Cubic},
      {{100, 3000, 1000, 100, 400}, 400, SCurveCase::Quartic},
      {{100, 3000, 1000, 100, 400}, 800, SCurveCase::Quartic},
      {{100, 3000, 1000, 100, 400}, 3000, SCurveCase::Quadratic},
      {{100, 3000, 1000, 400, 100}, 800, SCurveCase::Quartic},
      {{250, 5000, 20000, 300, 1200}, -1, SCurveCase::Quartic},
      {{0, 5000, 20000, 300, 1200}, -1, SCurveCase::Quartic},
      {{0, 5000, 20000, 1200, 300}, -1, SCurveCase::Quartic},
      {{0, 5000, 20000, 1200, 300}, 20, SCurveCase::Cubic},
      {{0, 1000, 1000, 100, 100.0005}, 500, SCurveCase::Quadratic},
      {{0, 1000, 1000, 100, 100.0005}, 80.0001, SCurveCase::Quartic},
  };
  for (auto r : rows) {
    // -1: midway between the two thresholds.
    if (r.d < 0) r.d = (PlanSCurve(r.l, 0).threshold1 + PlanSCurve(r.l, 0).threshold2) / 2;
    const SCurvePlan p = PlanSCurve(r.l, r.d);
    EXPECT_EQ(p.kase, r.kase) << Input(r.l, r.d);
    const double smin = std::min(r.l.sa, r.l.sd), smax = std::max(r.l.sa, r.l.sd);
    switch (p.kase) {
      case SCurveCase::Cubic:
        EXPECT_LE(p.peak, r.l.v0 + 2 * smin + 1e-9) << Input(r.l, r.d);
        break;
      case SCurveCase::Quartic:
        EXPECT_GE(p.peak, r.l.v0 + 2 * smin - 1e-9) << Input(r.l, r.d);
        EXPECT_LE(p.peak, r.l.v0 + 2 * smax + 1e-9) << Input(r.l, r.d);
        break;
      case SCurveCase::Quadratic:
        EXPECT_GE(p.peak, r.l.v0 + 2 * smax - 1e-9) << Input(r.l, r.d);
        break;
      case SCurveCase::Full:
        break;
    }
    ExpectPlanMatches(r.l, r.d);
  }
}

// The Part's check ignores V0: with V0 100, Vm 5000, A 1000 and sections of 2500 the peak
// stays at Vm, for long moves and short ones.
TEST(SCurvePlan, ThePeakNeverPassesTheTopSpeed) {
  const SCurveLimits rows[] = {{100, 5000, 1000, 2500, 2500}, {900, 1000, 80000, 100, 100}, {10, 1000, 500, 495, 100}};
  for (const SCurveLimits& l : rows) {
    for (double d : {10.0, 1000.0, 9000.0, 30000.0, 1e6}) {
      const SCurvePlan p = PlanSCurve(l, d);
      EXPECT_LE(p.peak, l.vm) << Input(l, d);
      ExpectPlanMatches(l, d);
    }
  }
}

// Thousands of inputs: nothing non-finite, the peak agreeing with the reference.
TEST(SCurvePlan, RandomInputsAgreeWithTheReference) {
  std::mt19937_64 rng(23);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int i = 0; i < 5000; ++i) {
    SCurveLimits l;
    l.v0 = i % 3 == 0 ? 0.0 : uniform(0, 2000);
    l.vm = l.v0 + uniform(10, 50000);
    l.accel = uniform(100, 500000);
    l.sa = uniform(1, l.vm / 2);
    l.sd = i % 4 == 0 ? l.sa : uniform(1, l.vm / 2);
    const double d = std::exp(uniform(0, std::log(1e7)));
    ExpectPlanMatches(l, d);
    if (HasFailure()) return;
  }
}

// Extreme limits the exports let through: no NaN leaves the plan, the peak stays in (V0, Vm].
TEST(SCurvePlan, ExtremeLimitsStayFinite) {
  const double values[] = {1e-6, 0.5, 3, 1e3, 1e7, 1e12};
  for (double vm : values) {
    for (double a : values) {
      for (double sec : values) {
        for (double d : {1.0, 1e3, 2147483647.0}) {
          const SCurveLimits l{0.0, vm, a, std::min(sec, vm / 2), std::min(sec, vm / 2)};
          const SCurvePlan p = PlanSCurve(l, d);
          const std::string in = Input(l, d);
          EXPECT_TRUE(std::isfinite(p.peak) && p.peak > 0 && p.peak <= vm) << in;
          EXPECT_TRUE(std::isfinite(p.phases.Total())) << in;
          EXPECT_TRUE(std::isfinite(p.rampDistance)) << in;
        }
      }
    }
  }
}

TEST(SCurvePeriod, ThePeriodMovesWholePulses) {
  SCurveMotion cruise;
  cruise.phase = SCURVE_CRUISE;
  cruise.v = 2500;
  const double predicted = SCurvePredictedSpeed(cruise, 1.0, 1.0);
  EXPECT_EQ(SCurvePeriodPulses(predicted, 1.0), 3);
  EXPECT_NEAR(SCurvePeriodMs(cruise, 3, 1.0), 1.2, 1e-12);
  EXPECT_EQ(SCurvePeriodFromSeconds(-0.004), 1.0);
  EXPECT_EQ(SCurvePeriodFromSeconds(NAN), 1.0);
  // Every phase: the period covers the pulses by the phase's exact motion.
  const struct {
    int phase;
    double v, a;
  } rows[] = {{1, 0, 0}, {1, 300, 900}, {2, 700, 1000}, {3, 900, 500}, {5, 1000, 300}, {6, 800, 1000}, {7, 150, 400}};
  for (const auto& r : rows) {
    SCurveMotion m;
    m.phase = r.phase;
    m.v = r.v;
    m.a = r.a;
    m.ja = m.jd = 5000;
    m.accel = 1000;
    const int64_t n = SCurvePeriodPulses(SCurvePredictedSpeed(m, 1.0, 1.0), 1.0);
    const double t = SCurvePeriodMs(m, n, 1.0) / 1000.0;
    ASSERT_TRUE(std::isfinite(t) && t > 0) << "phase " << r.phase;
    double x = 0;
    switch (r.phase) {
      case 1: x = m.ja * t * t * t / 6 + m.a * t * t / 2 + m.v * t; break;
      case 2: x = m.accel * t * t / 2 + m.v * t; break;
      case 3: x = -m.ja * t * t * t / 6 + m.a * t * t / 2 + m.v * t; break;
      case 5: x = -m.jd * t * t * t / 6 - m.a * t * t / 2 + m.v * t; break;
      case 6: x = -m.accel * t * t / 2 + m.v * t; break;
      default: x = m.jd * t * t * t / 6 - m.a * t * t / 2 + m.v * t; break;
    }
    EXPECT_NEAR(x, static_cast<double>(n), kPeriodPulseTol) << "phase " << r.phase << " v " << r.v << " a " << r.a;
  }
}

// Phase 6 with v² < 4 A N has no root (V0 10, Sd 100, A 80000): the period is N / v.
TEST(SCurvePeriod, APhaseWithoutARootStaysFiniteAndPositive) {
  const struct {
    int phase;
    double v, a, v0;
  } rows[] = {{6, 110, 80000, 10}, {6, 0.5, 80000, 0}, {5, 10, 1000, 0}, {4, 0, 0, 0}};
  for (const auto& r : rows) {
    SCurveMotion m;
    m.phase = r.phase;
    m.v = r.v;
    m.a = r.a;
    m.ja = m.jd = 80000.0 * 80000.0 / 200.0;
    m.accel = 80000;
    m.v0 = r.v0;
    const int64_t n = SCurvePeriodPulses(SCurvePredictedSpeed(m, 1.0, 1.0), 1.0);
    const double ms = SCurvePeriodMs(m, n, 1.0);
    EXPECT_TRUE(std::isfinite(ms) && ms > 0.0) << "phase " << r.phase << " v " << r.v;
    EXPECT_NEAR(ms, 1000.0 * n / std::max({r.v, r.v0, 1.0}), 1e-9) << "phase " << r.phase << " v " << r.v;
  }
}

TEST(SCurveStop, TheStopDecelerationCoversItsSideOfTheProfile) {
  const SCurveLimits l{50, 4000, 2000, 200, 300};
  for (double peak : {120.0, 650.0, 4000.0}) {
    const SCurvePlan p = PlanSCurve(l, 1e6);
    const SCurveStopPlan s = PlanSCurveStop(peak, l.v0, l.accel, l.sd, p.jd);
    // The decelerating side of a profile peaking there.
    const double side = (l.v0 + peak) / 2.0 * SideTime(l, l.sd, peak);
    EXPECT_NEAR(s.d5 + s.d6 + s.d7, side, 1e-6 * side) << "peak " << peak;
    EXPECT_EQ(s.constPhase, peak > 2 * l.sd + l.v0) << "peak " << peak;
  }
}

// The reference for a stretch: small steps of its rules (the acceleration moves toward its end
// value at the jerk; a speed bound reached holds the speed), the trapezoid rule between steps.
SCurveAdvance IntegrateStretch(const SCurveKinematics& k, double seconds) {
  constexpr int kSteps = 200000;
  const double dt = seconds / kSteps;
  SCurveAdvance r{k.v, k.a, 0.0};
  bool held = false;
  for (int i = 0; i < kSteps && !held; ++i) {
    double a = r.a + k.jerk * dt;
    if ((k.jerk > 0 && a > k.aEnd) || (k.jerk < 0 && a < k.aEnd)) a = k.aEnd;
    double v = r.v + (r.a + a) / 2 * dt;
    if (v < k.vLow || v > k.vHigh) {
      const double bound = v < k.vLow ? k.vLow : k.vHigh;
      // The part of the step before the bound at the mean speed, the rest held there.
      const double f = (bound - r.v) / (v - r.v);
      r.distance += (r.v + bound) / 2 * dt * f + bound * (seconds - (i + f) * dt);
      r.v = bound;
      r.a = 0;
      held = true;
      break;
    }
    r.distance += (r.v + v) / 2 * dt;
    r.v = v;
    r.a = a;
  }
  return r;
}

std::string Stretch(const SCurveKinematics& k, double seconds) {
  std::ostringstream s;
  s << "v " << k.v << ", a " << k.a << ", jerk " << k.jerk << ", aEnd " << k.aEnd << ", vLow " << k.vLow << ", vHigh "
    << k.vHigh << ", over " << seconds << " s";
  return s.str();
}

// A pulse's share that the reference's steps may miss where the motion changes piece.
constexpr double kStretchDistanceTol = 1e-3;
constexpr double kStretchSpeedTol = 1e-3;  // pulses/s

// The stretches of the seven phases, also past the end of their jerk and into their speed bounds.
const struct {
  SCurveKinematics k;
  double seconds;
} kStretches[] = {
    {{100, 0, 400000, 20000, 0, INFINITY}, 0.08},             // phase 1 past A: then phase 2's slope
    {{600, 20000, 0, 20000, 0, 5000}, 0.3},                   // phase 2 up to the peak, held there
    {{4500, 20000, -400000, 0, 0, 5000}, 0.07},               // phase 3 to its peak, then cruise
    {{5000, 0, 0, 0, 5000, 5000}, 0.0012},                    // cruise
    {{5000, 0, -666667, -20000, 100, INFINITY}, 0.05},        // phase 5 past A
    {{500, -20000, 0, -20000, 100, INFINITY}, 0.05},          // phase 6 into its floor
    {{400, -20000, 666666.67, -0.0001, 100, INFINITY}, 0.05}, // phase 7 to V0, then held
    {{100, -1000, 0, -1000, 100, INFINITY}, 0.01},            // on the floor, heading below it
    {{100, 0, 400000, 20000, 0, 300}, 0.1},                   // phase 1 capped by its peak
};

TEST(SCurveKinematics, EveryStretchAgreesWithSmallSteps) {
  for (const auto& r : kStretches) {
    const SCurveAdvance got = SCurveAdvanceBy(r.k, r.seconds);
    const SCurveAdvance want = IntegrateStretch(r.k, r.seconds);
    EXPECT_NEAR(got.distance, want.distance, kStretchDistanceTol) << Stretch(r.k, r.seconds);
    EXPECT_NEAR(got.v, want.v, kStretchSpeedTol) << Stretch(r.k, r.seconds);
    EXPECT_NEAR(got.a, want.a, 1e-6 * std::max(1.0, std::fabs(want.a))) << Stretch(r.k, r.seconds);
    EXPECT_GE(got.v, r.k.vLow) << Stretch(r.k, r.seconds);
    EXPECT_LE(got.v, r.k.vHigh) << Stretch(r.k, r.seconds);
  }
}

TEST(SCurveKinematics, TheTimeToADistanceInvertsTheStretch) {
  for (const auto& r : kStretches) {
    const double total = SCurveAdvanceBy(r.k, r.seconds).distance;
    for (double share : {0.0, 0.001, 0.1, 0.5, 0.9, 1.0}) {
      const double t = SCurveTimeToCover(r.k, share * total, r.seconds);
      EXPECT_GE(t, 0.0) << Stretch(r.k, r.seconds) << ", share " << share;
      EXPECT_LE(t, r.seconds) << Stretch(r.k, r.seconds) << ", share " << share;
      EXPECT_NEAR(SCurveAdvanceBy(r.k, t).distance, share * total, 1e-9 * std::max(1.0, total))
          << Stretch(r.k, r.seconds) << ", share " << share;
    }
    // Farther than the stretch goes in its time: all of it.
    EXPECT_EQ(SCurveTimeToCover(r.k, total + 1.0, r.seconds), r.seconds) << Stretch(r.k, r.seconds);
  }
  // No time, or none that is a number: the start state, nothing covered.
  const SCurveKinematics k{300, 1000, 5000, 2000, 0, INFINITY};
  for (const double t : {0.0, -1.0, static_cast<double>(NAN)}) {
    const SCurveAdvance a = SCurveAdvanceBy(k, t);
    EXPECT_EQ(a.distance, 0.0) << "t " << t;
    EXPECT_EQ(a.v, 300.0) << "t " << t;
    EXPECT_EQ(SCurveTimeToCover(k, 5.0, t), 0.0) << "t " << t;
  }
}

// The default ramp: speed ratios 0.1 .. 1.0, acceleration ratios 0.2 .. 1.0 .. 0.2.
TEST(RampTable, TheWorkedExample) {
  const double f[10] = {0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 0.8, 0.6, 0.4, 0.2};
  const double g[10] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
  const RampPoints t{f, g, 10};
  EXPECT_NEAR(RampShapeFactor(t), 2.2833333, 1e-7);
  double c[10];
  const double rd = RampWalkDistance(t, 80000, 8000, c);
  EXPECT_NEAR(rd, 913.33, 0.005);
  EXPECT_NEAR(rd, 8000.0 * 8000.0 * RampShapeFactor(t) / (2 * 80000), 1e-9);
  EXPECT_NEAR(c[9], rd, 1e-12);
  EXPECT_NEAR(2 * rd, 1826.67, 0.005);
  const double vt = RampTopSpeedFor(t, 80000, 1000);
  EXPECT_NEAR(vt, 5919.16, 0.005);
  EXPECT_NEAR(2 * RampWalkDistance(t, 80000, vt, nullptr), 1000.0, 1e-9);
  EXPECT_TRUE(RampRatiosRise(g, 10));
  const double repeated[10] = {0.1, 0.5, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  EXPECT_TRUE(RampRatiosRise(repeated, 10));
  const double falling[10] = {0.1, 0.5, 0.4, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  EXPECT_FALSE(RampRatiosRise(falling, 10));
}

}  // namespace
