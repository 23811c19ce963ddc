// Speed and acceleration conversions of the command engine: card register counts from speeds in
// pulses per second, and the duration of a trapezoid profile.
//
// The card runs at (speed count) x 1007 / range pulses per second, with the count at most 8191;
// an acceleration register holds card clocks (33.3 MHz) per speed step of change. Every result
// is a finite value inside its register's clamp, whatever the input (NaN and infinities too).
#pragma once

#include <cstdint>

namespace engine_speed {

inline constexpr double kStepClock = 1007.0;            // pulses/s of one count at range 1
inline constexpr int32_t kMaxSpeedCount = 8191;
inline constexpr double kMinRangeSpeed = 81.91;         // slowest speed a range is built for
inline constexpr double kMaxRangeSpeed = 2000000.0;     // fastest speed of the card
inline constexpr double kMinSpeedStep = 0.0001;         // a step below this counts as this
inline constexpr double kCardClockHz = 33300000.0;
inline constexpr int32_t kMinConSpeedCount = 2;         // constant-speed moves
inline constexpr int32_t kMinProfileSpeedCount = 1;     // profiled moves and speed changes
inline constexpr int32_t kMinAccelCount = 2;
inline constexpr int32_t kMaxAccelCount = 65535;

struct SpeedRange {
  int32_t range = 1;  // AXIS_REG_RANGE
  double step = kStepClock;  // pulses/s of one speed count: 1007 / range
};

// The range that gives the speed (clamped to 81.91..2,000,000; NaN counts as the lowest) its
// finest step: range = truncation of 1007 / (v / 8191), at least 1.
SpeedRange SpeedRangeFor(double pulsesPerSecond);

// The step a count is computed with: below kMinSpeedStep (or NaN) it is kMinSpeedStep.
double UsableSpeedStep(double step);

// Speed count: truncation of v / step + 0.5, clamped to min..8191.
int32_t SpeedCount(double pulsesPerSecond, double step, int32_t minCount);

// Acceleration count: truncation of 33,300,000 / a x step + 0.5, clamped to 2..65535.
int32_t AccelCount(double pulsesPerSecond2, double step);

// Seconds a profile from w up to h and back at acceleration a takes over distance s: the
// trapezoid when the cruise is positive, otherwise the triangle. Inputs as the card takes them
// (h > w > 0, a > 0); anything else may give a non-finite time, which the caller tests.
double ProfileTime(double s, double w, double h, double a);

}  // namespace engine_speed
