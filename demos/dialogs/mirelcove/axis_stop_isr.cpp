// User interrupt routine.
#include "axis_stop_isr.h"

#include "KVT6430.h"

namespace {
constexpr int kEventAxisStopped = 1;
constexpr double kFollowSpeed = 10000.0;    // pulses per second
constexpr double kFollowDistance = 20000.0;  // pulses
}  // namespace

void AxisStopIsr() {
  int event = 0;  // a refused query writes nothing
  get_isr_event(1, &event);
  if (event != kEventAxisStopped) return;
  set_maxspeed(2, kFollowSpeed);
  set_conspeed(2, kFollowSpeed);
  con_pmove(2, kFollowDistance);
}
