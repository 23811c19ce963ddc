// The jerk-limited seven-phase profile of one axis as pure functions: the phase distances for a
// peak speed, the plan of a move (full profile or the reachable peak), the period length that
// moves a whole number of pulses, and the stop deceleration. Everything in pulses and seconds.
#pragma once

#include <cstdint>

// Phases of a move.
inline constexpr int SCURVE_JERK_ACCEL = 1;
inline constexpr int SCURVE_CONST_ACCEL = 2;
inline constexpr int SCURVE_JERK_ACCEL_END = 3;
inline constexpr int SCURVE_CRUISE = 4;
inline constexpr int SCURVE_JERK_DECEL = 5;
inline constexpr int SCURVE_CONST_DECEL = 6;
inline constexpr int SCURVE_JERK_DECEL_END = 7;

// How the peak of a move was found.
enum class SCurveCase { Full, Quadratic, Quartic, Cubic };

// Start (and end) speed, top speed, acceleration, and the speed gained (Sa) and lost (Sd) while
// the acceleration rises from 0 to its limit: pulses per second (squared).
struct SCurveLimits {
  double v0 = 0.0;
  double vm = 0.0;
  double accel = 0.0;
  double sa = 0.0;
  double sd = 0.0;
};

// Distances of the six moving phases (phase 4 has none); a side that reaches the peak in its
// jerk phases alone has 0 for its constant phase.
struct SCurvePhases {
  double d1 = 0.0, d2 = 0.0, d3 = 0.0, d5 = 0.0, d6 = 0.0, d7 = 0.0;
  double Accel() const { return d1 + d2 + d3; }
  double Decel() const { return d5 + d6 + d7; }
  double Total() const { return Accel() + Decel(); }
};

struct SCurvePlan {
  SCurveCase kase = SCurveCase::Full;
  double ja = 0.0, jd = 0.0;  // A² / (2 Sa), A² / (2 Sd)
  SCurvePhases full;          // the profile that peaks at Vm
  SCurvePhases phases;        // the profile the move runs (full for a move with a cruise)
  double rampDistance = 0.0;  // full.Total(): shorter moves do not reach Vm
  double accelDistance = 0.0, decelDistance = 0.0;
  double threshold1 = 0.0;    // the move length whose peak is V0 + 2 max(Sa, Sd) (Sa != Sd)
  double threshold2 = 0.0;    // the move length whose peak is V0 + 2 min(Sa, Sd)
  double peak = 0.0;          // Vm, or the reachable peak of a shorter move
};

// A usable set of limits: finite, V0 >= 0, Vm > V0, A, Sa and Sd above 0.
bool SCurveLimitsUsable(const SCurveLimits& l);

// Phase distances of the profile that peaks at P (V0 <= P): a side whose jerk phases alone
// reach P (P - V0 <= 2 S) has no constant phase.
SCurvePhases SCurvePhasesAt(const SCurveLimits& l, double peak);
// Length of the move that peaks at P with no cruise; rises with P.
double SCurveDistanceAt(const SCurveLimits& l, double peak);

// The plan of a move of D pulses (limits usable): the peak lies in (V0, Vm] and its phases add
// up to D (a move with a cruise: the full profile, which ends D - rampDistance short).
SCurvePlan PlanSCurve(const SCurveLimits& l, double distance);

// The real roots of t³ + b t² + c t + e = 0 in the order of the trigonometric form (one root
// when the discriminant is positive); the count.
int SCurveCubicRoots(double b, double c, double e, double roots[3]);

// What an axis brings to the choice of the period: its phase, speed, acceleration (positive
// magnitude) and the profile's limits.
struct SCurveMotion {
  int phase = SCURVE_JERK_ACCEL;
  double v = 0.0;
  double a = 0.0;
  double ja = 0.0, jd = 0.0, accel = 0.0;
  double v0 = 0.0;
};

// Speed after one nominal period of nominalMs, the previous period lasting periodMs.
double SCurvePredictedSpeed(const SCurveMotion& m, double periodMs, double nominalMs);
// Whole pulses the fastest axis covers in a period at that predicted speed.
int64_t SCurvePeriodPulses(double predictedSpeed, double nominalMs);
// Length in ms of the period in which the axis covers that many pulses: the smallest real
// positive root of the phase's exact distance over t (at least 0.9 of the nominal period where one
// is), else pulses over the speed (the speed not below V0 nor 1 pulse/s).
double SCurvePeriodMs(const SCurveMotion& m, int64_t pulses, double nominalMs);
// A period in seconds as ms; a negative one becomes 1.0 ms.
double SCurvePeriodFromSeconds(double seconds);

// The stop deceleration from a peak P to V0 at the deceleration side's jerk.
struct SCurveStopPlan {
  bool constPhase = false;
  double t5 = 0.0, t6 = 0.0, t7 = 0.0;
  double d5 = 0.0, d6 = 0.0, d7 = 0.0;
};
SCurveStopPlan PlanSCurveStop(double peak, double v0, double accel, double sd, double jd);
