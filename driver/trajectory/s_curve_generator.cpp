// The S-curve generator: settings, queries, planning of one axis, and its place in the library
// (the list controls', the worker's and the motion interpreter's hooks).
#include "trajectory/s_curve_generator.h"

#include <cmath>

#include "api/command_scheduler.h"
#include "api/export_checks.h"
#include "api/worker_steps.h"
#include "card/card_system.h"
#include "card/error_record.h"
#include "kvt_codes.h"
#include "trajectory/host_list_player.h"

namespace {

// The hook tables take plain functions, so these adapters forward to the one global generator. The
// next one drops the result for a hook that returns nothing.
int SetStopHook(int axis, int on) { return theSCurveGenerator.SetStop(axis, on); }
void SetStopHookVoid(int axis, int on) { SetStopHook(axis, on); }
int IsActiveHook() { return theSCurveGenerator.IsActive(); }
void SetActiveHook(int on) { theSCurveGenerator.SetActive(on); }
void ResetAxisHook(int axis) { theSCurveGenerator.ResetAxis(axis); }
int StopStateHook(int axis) { return theSCurveGenerator.GetStop(axis); }
void EnableAxisHook(int axis, int mode) { theSCurveGenerator.EnableAxis(axis, mode); }
void SetSectionsHook(int axis, double first, double second) { theSCurveGenerator.SetSections(axis, first, second); }

// The generator's entries in the scheduler, the worker's list bookkeeping and the interpreter.
void Install() {
  CCommandScheduler& scheduler = theCardSystem.Scheduler();
  // The current table is read, three entries are replaced and the whole is written back, so hooks
  // installed by others survive.
  ListPlannerHooks hooks = scheduler.PlannerHooks();
  hooks.sCurveIsActive = IsActiveHook;
  hooks.sCurveSetActive = SetActiveHook;
  hooks.sCurveSetStop = SetStopHookVoid;
  scheduler.SetPlannerHooks(hooks);
  // Built fresh instead of being read back, unlike the scheduler's and the interpreter's tables.
  WorkerPlannerHooks worker;
  worker.sCurveResetAxis = ResetAxisHook;
  worker.sCurveStopState = StopStateHook;
  SetWorkerPlannerHooks(worker);
  HostPlannerSeams seams = theMotionInterpreter.Seams();
  seams.sCurveEnableAxis = EnableAxisHook;
  seams.sCurveSetSections = SetSectionsHook;
  theMotionInterpreter.SetSeams(seams);
}

}  // namespace

CSCurveGenerator::CSCurveGenerator() {
  SetDefaults();
  // The adapters address the global generator by name, so constructing another instance must not
  // install them again.
  if (this == &theSCurveGenerator) Install();
}

CSCurveGenerator::~CSCurveGenerator() = default;

void CSCurveGenerator::SetDefaults() {
  for (int i = 0; i < kAxes; ++i) {
    axes_[i] = Axis{};
    stopFlag_[i].store(SCURVE_STOP_NONE, std::memory_order_relaxed);
  }
  period_ = 1.0;
  nominalPeriod_ = 1.0;
  packet_ = CMotionBlock{};
  packet_.sliceKind = SLICE_DIRECT;
  packetCount_ = 0;
  posted_ = 0;
  busySkips_ = 0;
  // Stored last with release order, so a thread that reads this 0 with acquire also sees the
  // defaults written before it.
  active_.store(0, std::memory_order_release);
}

// Dividing by the axis unit turns user units into pulses: a top speed of 50 at unit 0.01 is stored
// as 5000. Stored values are not rescaled later, so SetUnit has to come first, and SetSections
// too, since its sections are tested here. The result is 0 even when the profile is refused; the
// refusal shows in errorFlag, which makes Plan return -1.
int CSCurveGenerator::SetProfile(int axis, double startSpeed, double topSpeed, double accel) {
  if (!ValidAxis(axis)) return 0;
  Axis& x = At(axis);
  x.startSpeed = startSpeed / x.axisUnit;
  x.topSpeed = topSpeed / x.axisUnit;
  x.accelLimit = accel / x.axisUnit;
  // The top speed must be at least twice each section: with sections 1000 and 2500, 5000 passes
  // and 4999 does not. The negated form also refuses NaN.
  const bool tooLow = !(x.topSpeed >= 2.0 * x.accelSection) || !(x.topSpeed >= 2.0 * x.decelSection);
  // Unusable limits set the flag as well, but only a too low top speed raises the error below.
  x.errorFlag = tooLow || !SCurveLimitsUsable(Limits(x)) ? 1 : 0;
  if (tooLow) {
    // The refusal's own values: the speeds and sections in user units.
    RaiseError(SET_S_SECTION, ERR_PARAM,
               {axis, ErrorParam(topSpeed), ErrorParam(x.accelSection * x.axisUnit),
                ErrorParam(x.decelSection * x.axisUnit)});
  }
  return 0;
}

int CSCurveGenerator::EnableAxis(int axis, int value) {
  if (ValidAxis(axis)) At(axis).enabled = value;
  return 0;
}

// Only stores the converted sections; they are checked against the top speed by the next
// SetProfile.
int CSCurveGenerator::SetSections(int axis, double accelSection, double decelSection) {
  if (!ValidAxis(axis)) return -1;
  Axis& x = At(axis);
  x.accelSection = accelSection / x.axisUnit;
  x.decelSection = decelSection / x.axisUnit;
  return 0;
}

int CSCurveGenerator::SetDistance(int axis, int32_t pulses) {
  if (!ValidAxis(axis)) return 0;
  Axis& x = At(axis);
  // Widened before negation because -INT32_MIN does not fit in 32 bits. The clamp then turns
  // -2147483648 into a distance of 2147483647.
  const int64_t magnitude = pulses < 0 ? -static_cast<int64_t>(pulses) : pulses;
  x.distance = static_cast<int32_t>(std::min<int64_t>(magnitude, INT32_MAX));
  x.pulsesLeft = x.distance;
  // The sign is kept apart from the magnitude: 0 for negative, 1 for positive and for zero.
  x.direction = pulses < 0 ? 0 : 1;
  return 0;
}

int CSCurveGenerator::SetUnit(int axis, double unit) {
  // An unusable unit is ignored and the old one stays, which keeps the divisors in SetProfile and
  // SetSections positive.
  if (ValidAxis(axis) && std::isfinite(unit) && unit > 0.0) At(axis).axisUnit = unit;
  return 0;
}

// An unknown flag gives -1, while an invalid axis is ignored with 0. The release store pairs with
// the acquire load in GetStop.
int CSCurveGenerator::SetStop(int axis, int flag) {
  if (flag != SCURVE_STOP_NONE && flag != SCURVE_STOP_REQUESTED) return -1;
  if (ValidAxis(axis)) stopFlag_[axis - 1].store(flag, std::memory_order_release);
  return 0;
}

int CSCurveGenerator::GetStop(int axis) const {
  return ValidAxis(axis) ? stopFlag_[axis - 1].load(std::memory_order_acquire) : SCURVE_STOP_NONE;
}

double CSCurveGenerator::GetRemaining(int axis) const {
  if (!ValidAxis(axis)) return 0.0;
  const Axis& x = At(axis);
  // Restores unit and sign: 250 pulses left at unit 0.01 with direction 0 give -2.5.
  return x.remainingAtStop * x.axisUnit * (x.direction == 1 ? 1.0 : -1.0);
}

int CSCurveGenerator::SetActive(int flag) {
  active_.store(flag, std::memory_order_release);
  return 0;
}

int CSCurveGenerator::IsActive() const { return active_.load(std::memory_order_acquire); }

// Builds a default axis and copies back the settings and the results that must outlive a move. A
// field not copied here is lost, so a new lasting setting has to be added to the list. The
// distance is among the dropped fields, so SetDistance belongs after the reset.
void CSCurveGenerator::ResetAxis(int axis) {
  if (!ValidAxis(axis)) return;
  Axis& x = At(axis);
  Axis clean;
  clean.startSpeed = x.startSpeed;
  clean.topSpeed = x.topSpeed;
  clean.accelLimit = x.accelLimit;
  clean.accelSection = x.accelSection;
  clean.decelSection = x.decelSection;
  clean.enabled = x.enabled;
  clean.finished = x.finished;
  clean.direction = x.direction;
  clean.remainingAtStop = x.remainingAtStop;
  clean.stop.constPhase = x.stop.constPhase;
  clean.stop.t5 = x.stop.t5;
  clean.stop.t6 = x.stop.t6;
  clean.stop.t7 = x.stop.t7;
  clean.moveEnded = x.moveEnded;
  clean.axisUnit = x.axisUnit;
  clean.plan.phases = x.plan.phases;
  x = clean;
  stopFlag_[axis - 1].store(SCURVE_STOP_NONE, std::memory_order_release);
  // The periods belong to the generator and not to one axis, so resetting any valid axis restores
  // them for all.
  period_ = 1.0;
  nominalPeriod_ = 1.0;
}

// ResetAxis carries these three results over, so they can only be cleared after it.
void CSCurveGenerator::ClearAxis(int axis) {
  if (!ValidAxis(axis)) return;
  ResetAxis(axis);
  At(axis).finished = 0;
  At(axis).remainingAtStop = 0;
  At(axis).moveEnded = 0;
}

// Needs the profile and the distance set beforehand. A refusal returns -1 before anything is
// changed, so the earlier plan and state stay. The plan is made from the unsigned distance; the
// direction plays no part in it.
int CSCurveGenerator::Plan(int axis) {
  if (!ValidAxis(axis)) return -1;
  Axis& x = At(axis);
  if (x.errorFlag == 1) return -1;
  x.plan = PlanSCurve(Limits(x), static_cast<double>(x.distance));
  x.curSpeed = x.startSpeed;
  x.started = 1;
  x.finished = 0;
  x.moveEnded = 0;
  x.remainingAtStop = 0;
  // Published last, so a thread that sees the generator active through IsActive also sees the
  // finished plan.
  active_.store(1, std::memory_order_release);
  return 0;
}

SCurveLimits CSCurveGenerator::Limits(const Axis& x) const {
  return SCurveLimits{x.startSpeed, x.topSpeed, x.accelLimit, x.accelSection, x.decelSection};
}

// Gathers the running state, the planned ja and jd and the axis limits into a separate value, so
// changing it does not alter the axis.
SCurveMotion CSCurveGenerator::Motion(const Axis& x) const {
  SCurveMotion m;
  m.phase = x.phase;
  m.v = x.curSpeed;
  m.a = x.accelNow;
  m.ja = x.plan.ja;
  m.jd = x.plan.jd;
  m.accel = x.accelLimit;
  m.v0 = x.startSpeed;
  return m;
}

// An invalid axis reads as 0 in this group of queries, the same as an axis that was never started.
int CSCurveGenerator::IsStarted(int axis) const { return ValidAxis(axis) ? At(axis).started : 0; }
int CSCurveGenerator::IsFinished(int axis) const { return ValidAxis(axis) ? At(axis).finished : 0; }
int CSCurveGenerator::IsEnabled(int axis) const { return ValidAxis(axis) ? At(axis).enabled : 0; }
int CSCurveGenerator::Phase(int axis) const { return ValidAxis(axis) ? At(axis).phase : 0; }
double CSCurveGenerator::CurrentSpeed(int axis) const { return ValidAxis(axis) ? At(axis).curSpeed : 0.0; }
double CSCurveGenerator::PeakSpeed(int axis) const { return ValidAxis(axis) ? At(axis).plan.peak : 0.0; }
int CSCurveGenerator::MovedPulses(int axis) const { return ValidAxis(axis) ? At(axis).movedPulses : 0; }
int CSCurveGenerator::RemainingAtStop(int axis) const { return ValidAxis(axis) ? At(axis).remainingAtStop : 0; }

// A reference has no zero to return, so an invalid axis gets the plan of axis 1. The referred plan
// changes with the next Plan or ResetAxis of that axis.
const SCurvePlan& CSCurveGenerator::AxisPlan(int axis) const { return At(ValidAxis(axis) ? axis : 1).plan; }
