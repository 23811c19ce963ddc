// The custom ramp's walk, shape factor and short-move top speed.
#include "trajectory/ramp_table_math.h"

#include <cmath>

double RampWalkDistance(const RampPoints& t, double accel, double top, double* cumulative) {
  double v = 0.0;
  double s = 0.0;
  for (int k = 0; k < t.points; ++k) {
    const double a = t.accelRatio[k] * accel;
    // Time from the previous point's speed to this one's. Equal neighbouring ratios give 0, so
    // that point adds no distance.
    const double dt = (t.speedRatio[k] * top - v) / a;
    s += v * dt + a * dt * dt / 2.0;
    if (cumulative != nullptr) cumulative[k] = s;
    v += a * dt;
  }
  return s;
}

double RampShapeFactor(const RampPoints& t) {
  if (t.points <= 0) return 0.0;
  double x = t.speedRatio[0] * t.speedRatio[0] / t.accelRatio[0];
  for (int k = 1; k < t.points; ++k) {
    // Each point adds its own rise in squared speed, weighted by the inverse of its acceleration
    // ratio.
    x += (t.speedRatio[k] * t.speedRatio[k] - t.speedRatio[k - 1] * t.speedRatio[k - 1]) / t.accelRatio[k];
  }
  return x;
}

double RampTopSpeedFor(const RampPoints& t, double accel, double distance) {
  const double x = RampShapeFactor(t);
  // With one point of ratios 1 and 1 the factor is 1, so accel 100 and distance 4 give 20: each
  // ramp then covers 20² / 200 = 2.
  return std::sqrt(accel * distance / x);
}

bool RampRatiosRise(const double* speedRatio, int points) {
  // Starts at the second point, so a table of one point or none counts as rising.
  for (int k = 1; k < points; ++k) {
    if (speedRatio[k] < speedRatio[k - 1]) return false;
  }
  return true;
}
