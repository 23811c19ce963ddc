// The custom ramp's arithmetic as pure functions: the walk through the ramp points from rest,
// the shape factor that gives a short move's top speed, and the time of a decelerating slice.
#pragma once

// A ramp table: for each point an acceleration ratio f (of the axis's acceleration) and a speed
// ratio g (of the top speed), points in order.
struct RampPoints {
  const double* accelRatio = nullptr;
  const double* speedRatio = nullptr;
  int points = 0;
};

// Walks the ramp from speed 0 with target speeds g[k] × top at accelerations f[k] × accel:
// cumulative[k] (when given) is the distance at the end of point k; returns the whole distance.
double RampWalkDistance(const RampPoints& t, double accel, double top, double* cumulative);
// X = g[0]² / f[0] + sum over k >= 1 of (g[k]² - g[k-1]²) / f[k]: ramp up and down at top
// speed Vt cover Vt² × X / accel.
double RampShapeFactor(const RampPoints& t);
// Top speed at which ramping up and down covers the distance.
double RampTopSpeedFor(const RampPoints& t, double accel, double distance);
// 1 when no speed ratio falls from one point to the next (equal ratios allowed).
bool RampRatiosRise(const double* speedRatio, int points);
