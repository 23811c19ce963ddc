// The exact motion of one stretch of an S-curve phase: the speed, acceleration and distance after
// a time, and the time in which the stretch covers a distance. Pulses and seconds.
#pragma once

#include <cmath>

// A phase from a given state: the acceleration (signed) changes at the jerk (signed) until it
// reaches aEnd and then stays there; the speed, once it reaches vLow or vHigh, stays there.
struct SCurveKinematics {
  double v = 0.0;
  double a = 0.0;
  double jerk = 0.0;
  double aEnd = 0.0;
  double vLow = 0.0;
  double vHigh = INFINITY;
};

struct SCurveAdvance {
  double v = 0.0;
  double a = 0.0;
  double distance = 0.0;
};

// The state after the given seconds (0 or more) and the distance covered.
SCurveAdvance SCurveAdvanceBy(const SCurveKinematics& k, double seconds);
// The time within [0, maxSeconds] at which the stretch has covered the distance; maxSeconds
// when it covers less in that time.
double SCurveTimeToCover(const SCurveKinematics& k, double distance, double maxSeconds);
