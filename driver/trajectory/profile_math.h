// The trapezoid arithmetic of the profiled planners: ramp distances, the triangle's peak, the
// speed after a distance, the arc's ramp slices and the time a slice of n pulses takes.
#pragma once

#include <cstdint>

// A low, high, acceleration and deceleration in user units (per second, per second squared).
struct RampProfile {
  double low = 0.0;
  double high = 0.0;
  double accel = 0.0;
  double decel = 0.0;
};

// Distance to accelerate from low to high and decelerate back.
double RampDistance(const RampProfile& p);
// Distance to accelerate from low to high.
double AccelDistance(const RampProfile& p);
// Top speed of a move of distance d too short to reach high.
double TrianglePeak(const RampProfile& p, double d);
// sqrt(speed² + 2 × accel × distance), 0 for a negative radicand (a negative accel decelerates).
double SpeedAfter(double speed, double accel, double distance);
// Slices of chord length a ramp from start to top takes: 0 with *count set, or -1 (count
// untouched) unless start >= 0, top >= 0, accel >= 1, start <= top and chord >= 1.
int ArcRampSlices(double start, double top, double accel, double chord, int64_t* count);

enum class RampPhase { Accelerating, Cruising, Decelerating };

// Time in ms in which an axis at speed v moves pulses × unit in its phase (accel for
// accelerating, decel for decelerating, high for cruising); finite and positive, or fallbackMs.
double ProfiledSliceMs(RampPhase phase, double v, int64_t pulses, double unit, const RampProfile& p,
                       double fallbackMs);
