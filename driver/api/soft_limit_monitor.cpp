// The soft-limit monitor's settings and its pass.
#include "api/soft_limit_monitor.h"

#include <algorithm>

#include "api/service_stop.h"
#include "api/worker_steps.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/register_map.h"

// Watches axis positions tick by tick and stops an axis that is heading further out past a limit.
// The setters mostly just store settings; PeriodicUpdate acts on them by handing each enabled axis
// to Supervise. That reads the position, finds the side it is on and, only outside the range, asks
// for the direction. The outcome, 1, -1 or 0, goes through SetState to both the axis record and
// the controller, so the two stay equal.
constinit CSoftLimitMonitor theSoftLimitMonitor;

namespace {

CCardController& Controller() { return theCardSystem.Controller(); }

int ServiceSetEnable(int axis, int on) { return theSoftLimitMonitor.SetEnable(axis, on); }
int ServiceSetSourceAction(int axis, int source, int action) {
  return theSoftLimitMonitor.SetSourceAction(axis, source, action);
}
int ServiceSetLimits(int axis, int32_t positive, int32_t negative) {
  return theSoftLimitMonitor.SetLimits(axis, positive, negative);
}
int ServicePeriodicUpdate() { return theSoftLimitMonitor.PeriodicUpdate(); }
int ServiceHasWork(int axis) { return theSoftLimitMonitor.HasWork(axis); }

}  // namespace

int CSoftLimitMonitor::SetEnable(int axis, int on) {
  if (!ValidAxis(axis)) return -1;
  axes_[axis].enabled = on;
  if (on == 1) {
    anyEnabled_ = 1;
  } else {
    // The pass skips an axis that is off, so a state of 1 or -1 would stay behind if it were not
    // cleared here.
    SetState(axis, 0);
  }
  return 0;
}

int CSoftLimitMonitor::SetSourceAction(int axis, int source, int action) {
  if (!ValidAxis(axis)) return -1;
  axes_[axis].source = source;
  axes_[axis].action = action;
  return 0;
}

int CSoftLimitMonitor::SetLimits(int axis, int32_t positive, int32_t negative) {
  if (!ValidAxis(axis)) return -1;
  AxisState& s = axes_[axis];
  s.positiveLimit = positive;
  s.negativeLimit = negative;
  // From here on SideOf compares against the limits, even when they equal the defaults.
  s.positiveSet = true;
  s.negativeSet = true;
  return 0;
}

int CSoftLimitMonitor::HasWork(int axis) const { return ValidAxis(axis) && axes_[axis].enabled == 1 ? 1 : 0; }

void CSoftLimitMonitor::SetState(int axis, int state) {
  axes_[axis].state = state;
  Controller().SetSoftLimitState(axis, state);
}

CSoftLimitMonitor::Side CSoftLimitMonitor::SideOf(const AxisState& s) const {
  // A default limit is the end of the position range: no position is beyond it.
  if (s.negativeSet && s.position <= s.negativeLimit) return Side::Negative;
  // The negative side is tested first, so it wins when the limits cross: with positive 100 and
  // negative 200, position 150 is Negative.
  if (s.positiveSet && s.position >= s.positiveLimit) return Side::Positive;
  return Side::Inside;
}

void CSoftLimitMonitor::Supervise(int axis) {
  AxisState& s = axes_[axis];
  int position = 0;
  // A failed read keeps the last position.
  if (Controller().ReadAxisRegister(axis, AXIS_REG_POSITION, &position) == 0) s.position = position;
  const Side side = SideOf(s);
  if (side == Side::Inside) {
    // Inside the range the direction cannot matter: no read for it.
    SetState(axis, 0);
    return;
  }
  int mode = 0;
  Controller().GetModeWord(axis, &mode);
  int direction = AxisFaultDirection(axis, static_cast<uint32_t>(mode));
  // 0 matches neither side, so a failed direction read sends no stop and clears the state.
  if (direction == FAULT_DIRECTION_FAILED) direction = 0;
  const int out = side == Side::Positive ? 1 : -1;
  // An axis beyond a limit may drive back: at position 1200 with a positive limit of 1000,
  // direction -1 differs from out 1, so nothing is stopped.
  if (direction != out) {
    SetState(axis, 0);
    return;
  }
  // Sent again on each pass while the axis still points outward. With any other action the state
  // below is still reported.
  if (s.action == kActionSudden || s.action == kActionDecelerate) StopAxisOrList(axis, s.action == kActionDecelerate);
  SetState(axis, out);
}

int CSoftLimitMonitor::PeriodicUpdate() {
  if (anyEnabled_ == 0) return -1;
  const int total = std::min<int>(theCardSystem.GetAxisCount(), kAxes);
  bool any = false;
  for (int axis = 1; axis <= total; ++axis) {
    if (axes_[axis].enabled != 1) continue;
    any = true;
    Supervise(axis);
  }
  // SetEnable leaves this flag up when an axis goes off; the first pass that finds no enabled axis
  // lowers it, and the next one returns -1.
  if (!any) anyEnabled_ = 0;
  return 0;
}

SoftLimitService SoftLimitMonitorService() {
  SoftLimitService service;
  service.setEnable = ServiceSetEnable;
  service.setSourceAction = ServiceSetSourceAction;
  service.setLimits = ServiceSetLimits;
  service.periodicUpdate = ServicePeriodicUpdate;
  service.hasWork = ServiceHasWork;
  return service;
}
