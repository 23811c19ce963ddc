// The geometry of the host arcs: step angles and slice counts, slice ends rounded to pulses, the
// centre and angle of an arc through an end point, and the slice plan of the trapezoid arc.
#pragma once

#include <cstdint>

inline constexpr double kArcPi = 3.14159265;           // the arcs' own value of pi
inline constexpr double kArcTwoPi = 6.2831853;
inline constexpr double kArcDegreesPerRadian = 57.29577957855229;
inline constexpr double kConArcMaxStepDeg = 1.0;        // the constant-speed arc's step limits
inline constexpr double kConArcMinStepDeg = 0.01;
inline constexpr double kArcChordHeight = 0.1;          // user units: the trapezoid arc's chord height
inline constexpr double kArcFinalCentreSnap = 1e-5;     // user units: centre coordinates below are 0
inline constexpr double kArcFinalFlatSquare = 0.01;     // user units²: h² or c² below counts as 0

// Step angle in degrees of a constant-speed arc whose slice path is d on radius r.
double ConArcStepDegrees(double d, double r);
// Whole steps of stepDeg in |angleDeg| (saturating, NaN 0).
int64_t ArcStepCount(double angleDeg, double stepDeg);

struct PulsePoint {
  int32_t x = 0;
  int32_t y = 0;
};
// The start vector (sx, sy) turned by phi radians (counter-clockwise for phi > 0), its second
// coordinate divided by the ellipse ratio, rounded to pulses of the two axes.
PulsePoint RotatedPulses(double phi, double sx, double sy, double ellipseRatio, double unit1, double unit2);

// The arc through (end1, end2) of the given radius and direction (+1 clockwise), at most 180
// degrees: its centre relative to the start and its angle in the form arc_center stores.
struct ArcCentre {
  double centre1 = 0.0;
  double centre2 = 0.0;
  double storedAngleDeg = 0.0;
};
// 0 and *out; -1 (out untouched) when the radius is below half the chord or the input not finite.
int ArcThroughEnd(double end1, double end2, double radius, int dir, ArcCentre* out);

// The slices of a trapezoid arc of radius r over thetaRad (signed) with the vector profile.
struct FastArcPlan {
  int64_t slices = 0;    // N
  double step = 0.0;     // signed step, radians
  double chord = 0.0;    // planned chord, user units
  int64_t rampSlices = 0;  // k
  double vmax = 0.0;     // top speed (lowered for a triangle)
};
// 0 and *out; -1 when the radius is at or below the chord height, a chord is below one user
// unit, or the input is not finite.
int PlanFastArcSlices(double r, double thetaRad, double low, double high, double accel, FastArcPlan* out);
