// The lookahead planner's speed rules as pure functions: the speed reached over a distance, the
// corner speed between two steps and the speed a released step may go out at.
#pragma once

#include <cstdint>

// Below this every component of the change of direction counts as none.
inline constexpr double kStraightTolerance = 1e-5;
// The corner speed is this share of the corner acceleration over the change of direction.
inline constexpr double kCornerShare = 0.1;

// start when distance is 0, else sqrt(start² + 2·accel·distance); at most high.
double ReachSpeed(double start, double accel, double distance, double high);
// The corner speed between step d1 and the step d2 after it (ring units): high for no change of
// direction (or a step without length), else min(high, 0.1 × cornerAccel / |u2 - u1|). With no
// corner acceleration (0, as loaded) the corner is taken at the low speed: a corner speed of 0
// sent the steps around it out at the card's slowest speed.
double CornerSpeed(const int32_t d1[3], const int32_t d2[3], double high, double cornerAccel, double low);

// What a released step's output speed is kept within, in ring units per second.
struct ReleaseLimits {
  double previous = 0.0;  // the speed of the step released before
  double accel = 0.0;     // the release ramp's acceleration
  double low = 0.0;       // the release ramp's low speed
  double length = 0.0;    // this step's length
  double ahead = 0.0;     // the planned length beyond this step
};
// The planned speed kept within what the previous speed reaches over the step, up and down
// (never held below the low speed on the way up), and no higher than the speed from which the
// planned length ahead can still slow the path to the low speed.
double FollowSpeed(double planned, const ReleaseLimits& limits);
// One step of a ramp down from the previous speed: sqrt(previous² - 2·accel·length) at most
// high; a negative result when that would not stay above the low speed, and with no acceleration
// to brake with (the ramp would never reach the low speed, so a stop would never end).
double RampDownSpeed(double previous, double accel, double length, double high, double low);
