// What the lookahead contour asks of the tangential (knife) follower: the ring executors hand it
// the released steps and settings, the planner asks whether it can take more, and the
// interpreter's lookahead path applies a pending switch. The follower plugs its entries in at
// load; an entry left empty reads as following off and idle, and a call to it does nothing.
#pragma once

#include <cstdint>

// One step as the follower buffers it.
struct TangentSegment {
  int32_t code = 0;  // CON_LINE2
  int32_t dx = 0, dy = 0, dz = 0;
  int32_t length = 0;  // trunc(sqrt(dx² + dy²))
  double speed = 0.0;  // the step's output speed
  uint8_t flags = 0;   // the step's flags
  double capacity = 0.0;
  double knifeSpeed = 0.0;
  double time = 0.0;
  double profile[3] = {};  // low, high, acceleration
};

struct TangentFollowerPort {
  void (*setDefaults)() = nullptr;  // board start-up, after the ring and the planner
  int (*isEnabled)() = nullptr;
  // 0, -1 following off, -2 buffer full.
  int (*followCurvePiece)(const TangentSegment& segment) = nullptr;
  int (*followLine)(const TangentSegment& segment) = nullptr;
  void (*setLineCount)(int32_t count) = nullptr;
  void (*requestFlag)(int32_t flag) = nullptr;
  int (*isFlagChangePending)() = nullptr;
  void (*applyFlag)(int32_t value) = nullptr;
  int (*isBusy)() = nullptr;
  int (*hasOutputPending)() = nullptr;
  void (*setInitialAngle)(float angle, int32_t mode) = nullptr;
  void (*setStopAngles)(double stop, double lift, int32_t flag) = nullptr;
  void (*setTune)(double angle) = nullptr;
  void (*setLiftOutput)(int32_t card, int32_t bit, int32_t time) = nullptr;
  void (*applyLiftOutput)() = nullptr;
  double (*pulsesPerDegree)() = nullptr;
};

// Installed once at load, before the worker starts.
void SetTangentFollowerPort(const TangentFollowerPort& port);
const TangentFollowerPort& TangentFollower();

// The port's questions with an empty entry answered: following off, nothing pending, idle.
bool TangentFollowingOn();
bool TangentFlagChangePending();
bool TangentBusy();
bool TangentOutputPending();
// Pulses per degree of the knife (30 until the follower is there).
double TangentPulsesPerDegree();
