// The S-curve generator's stepping: one period per Step, its length, the phase kernels, the
// steppers that move each axis from phase to phase by distance, the end of a move, the stop
// deceleration, and the packet of the period.
#include <algorithm>
#include <cmath>

#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "kvt_codes.h"
#include "trajectory/host_list_player.h"
#include "trajectory/s_curve_generator.h"
#include "trajectory/slice_arithmetic.h"

namespace {

constexpr int kListCard = 1;
// A phase is over when the distance moved lies this close (pulses) below its boundary.
constexpr double kPhaseEndSlack = 1e-6;
constexpr double kTightPhaseEndSlack = 1e-7;
// The move ends when the distance moved comes this close (pulses) to its length.
constexpr double kMoveEndSlack = 1e-4;
// Phase 7 lowers the speed only while it stays above this (pulses/s); its deceleration stays
// at least the second.
constexpr double kPhase7SpeedFloor = 50.0;
constexpr double kPhase7AccelFloor = 0.0001;
// Slowest speed (pulses/s) the decelerating kernels leave.
constexpr double kSlowestSpeed = 1.0;
// Sections this close (pulses/s) are stepped as equal.
constexpr double kEqualSections = 0.001;
constexpr int kBusyRetrySteps = 10;
// A period is made again, as long as its packet plays, when the packet would play this much
// longer; never longer than the second (ms).
constexpr double kPeriodStretchShare = 1.05;
constexpr double kLongestStretchedPeriodMs = 20.0;
constexpr int kStretchedPeriodTries = 3;
// Phases (or stop steps) one period may run through.
constexpr int kMaxStretches = 8;
constexpr uint32_t kPacketCodes[CSCurveGenerator::kPacketSlots] = {CON_PMOVE, CON_PMOVE2, CON_PMOVE3, CON_PMOVE4};

bool InSequence(const int* sequence, int count, int phase) {
  return std::find(sequence, sequence + count, phase) != sequence + count;
}

}  // namespace

// --- One period -------------------------------------------------------------------------------

int CSCurveGenerator::Step() {
  posted_ = 0;
  if (active_.load(std::memory_order_acquire) == 0) return -1;
  const int n = std::clamp<int>(theCardSystem.GetAxisCount(), 0, kAxes);
  const bool listStop = DecelListStop();
  // With no axis moving there is no period to make and the driver need not be asked: a stopped
  // axis holds a paused move until its resume, never a stopping list.
  bool moving = false;
  bool holding = false;
  for (int axis = 1; axis <= n; ++axis) {
    const Axis& x = At(axis);
    if (x.enabled != 1) continue;
    moving = moving || x.started == 1;
    holding = holding || (x.finished == 1 && !listStop);
  }
  if (!moving) {
    if (!holding) active_.store(0, std::memory_order_release);
    return 0;
  }
  // A driver that could not take a packet is asked again only every kBusyRetrySteps calls (the
  // list steps come 30 a tick, a period lasts about one): each question is a driver request.
  if (busySkips_ > 0) {
    --busySkips_;
    return -1;
  }
  // The driver's queue is asked first: it holds a packet far more often than its FIFO is full.
  if (CardGetPending() != 0 || CardGetFifoState() == 1) {
    busySkips_ = kBusyRetrySteps - 1;
    return -1;
  }
  ChooseTimeStep(n);
  // A slower axis's pulse at its own speed may take longer than the period, and the card then
  // holds every axis of the packet for it: the period is made again that long, so the others
  // move on through that time instead of waiting (the stepping changes nothing outside the axes
  // until a stop ends).
  std::copy(axes_, axes_ + n, periodStart_);
  stopEnded_ = false;
  bool running = MakePeriod(n, listStop);
  for (int again = 0; again < kStretchedPeriodTries && !stopEnded_; ++again) {
    const double packetMs = std::min(PacketMs(), kLongestStretchedPeriodMs);
    if (packetMs <= period_ * kPeriodStretchShare) break;
    for (int i = 0; i < n; ++i) previousPulses_[i] = axes_[i].periodPulses;
    std::copy(periodStart_, periodStart_ + n, axes_);
    ClearPacket();
    period_ = packetMs;
    // Made again a second time, no axis rounds up past its previous count to a pulse that
    // would hold the packet once more: the fraction waits for a later period.
    capPulses_ = again > 0;
    running = MakePeriod(n, listStop);
    capPulses_ = false;
  }
  if (packetCount_ > 0) {
    packet_.code = kPacketCodes[packetCount_ - 1];
    // A period without a pulse is not sent: its time is in the carried fractions, and the next
    // period's pulses at their own speeds take it on the card.
    bool anyPulse = false;
    for (int slot = 0; slot < packetCount_; ++slot) anyPulse = anyPulse || packet_.value[slot] != 0.0;
    if (anyPulse) PostPacket();
    for (int slot = 0; slot < kPacketSlots; ++slot) {
      const int axis = packet_.axis[slot];
      if (ValidAxis(axis) && At(axis).moveEnded == 1) ResetAxis(axis);
    }
    ClearPacket();
  }
  if (!running) active_.store(0, std::memory_order_release);
  return 0;
}

bool CSCurveGenerator::MakePeriod(int n, bool listStop) {
  packetCount_ = 0;
  bool running = false;
  for (int axis = 1; axis <= n; ++axis) {
    Axis& x = At(axis);
    if (x.enabled != 1) continue;
    if (x.finished == 1 && !listStop) running = true;
    if (x.started != 1) continue;
    running = true;
    if (packetCount_ >= kPacketSlots) continue;  // a packet has four slots
    const int stop = stopFlag_[axis - 1].load(std::memory_order_acquire);
    if (stop == SCURVE_STOP_REQUESTED && x.phase == SCURVE_JERK_ACCEL) {
      StopFromPhase1(axis);
    } else if (stop == SCURVE_STOP_REQUESTED && x.phase == SCURVE_CONST_ACCEL) {
      StopFromPhase2(axis);
    } else if (stop == SCURVE_STOP_REQUESTED && x.phase == SCURVE_CRUISE) {
      StopFromCruise(axis);
    } else if (static_cast<double>(x.distance) >= x.plan.rampDistance) {
      StepWithCruise(axis);
    } else if (std::fabs(x.accelSection - x.decelSection) >= kEqualSections) {
      if (x.accelSection < x.decelSection) {
        StepShortSaBelowSd(axis);
      } else {
        StepShortSaAboveSd(axis);
      }
    } else {
      StepShortSaEqualSd(axis);
    }
    AddToPacket(axis, packetCount_);
    packetCount_ += 1;
  }
  return running;
}

double CSCurveGenerator::PacketMs() const {
  double longest = 0.0;
  for (int slot = 0; slot < packetCount_; ++slot) {
    const int axis = packet_.axis[slot];
    if (!ValidAxis(axis) || packet_.speed[slot] <= 0.0) continue;
    const double speed = packet_.speed[slot] / At(axis).axisUnit;
    longest = std::max(longest, kMsPerSecond * At(axis).periodPulses / speed);
  }
  return longest;
}

void CSCurveGenerator::ClearPacket() {
  for (int slot = 0; slot < kPacketSlots; ++slot) {
    packet_.axis[slot] = 0;
    packet_.value[slot] = 0.0;
    packet_.speed[slot] = 0.0;
  }
  packetCount_ = 0;
}

void CSCurveGenerator::ChooseTimeStep(int axisCount) {
  double best = -INFINITY;
  SCurveMotion chosen = Motion(At(1));
  chosen.phase = SCURVE_JERK_ACCEL;
  bool any = false;
  for (int axis = 1; axis <= std::min(axisCount, kAxes); ++axis) {
    const Axis& x = At(axis);
    if (x.enabled != 1 || x.started != 1) continue;
    const SCurveMotion m = Motion(x);
    const double predicted = SCurvePredictedSpeed(m, period_, nominalPeriod_);
    // The later axis wins a tie.
    if (predicted >= best) {
      best = predicted;
      chosen = m;
      any = true;
    }
  }
  if (!any) best = SCurvePredictedSpeed(chosen, period_, nominalPeriod_);
  period_ = SCurvePeriodMs(chosen, SCurvePeriodPulses(best, nominalPeriod_), nominalPeriod_);
}

void CSCurveGenerator::AddToPacket(int axis, int slot) {
  Axis& x = At(axis);
  if (x.pulsesLeft < x.periodPulses) {
    x.periodPulses = x.pulsesLeft;
    x.pulsesLeft = 0;
  }
  x.movedPulses += x.periodPulses;
  if (x.pulsesLeft > 0) x.pulsesLeft = x.distance - x.movedPulses;
  x.movedDistance += x.periodDistance;
  if (x.finished == 1) {
    x.movedPulses = 0;
    x.movedDistance = 0.0;
  }
  packet_.axis[slot] = axis;
  // The speed that plays the period's distance in the time the axis moved: the card then takes
  // the profile's own time for it (its end speed would stretch a decelerating period).
  const double speed = x.periodSeconds > 0.0 && x.periodDistance > 0.0 ? x.periodDistance / x.periodSeconds : x.curSpeed;
  packet_.speed[slot] = std::max(speed, x.startSpeed) * x.axisUnit;
  const double units = x.periodPulses * x.axisUnit;
  packet_.value[slot] = x.direction == 0 ? -units : units;
}

void CSCurveGenerator::PostPacket() {
  const CMotionBlock copy = packet_;
  posted_ = theMotionInterpreter.ExpandBlock(copy) == 1 ? 1 : 0;
}

bool CSCurveGenerator::DecelListStop() const {
  int flags = 0;
  return theCardSystem.Controller().GetListStopFlags(kListCard, &flags) == 0 &&
         (static_cast<uint32_t>(flags) & (1u << LIST_STOP_DECEL)) != 0;
}

// --- Kernels ----------------------------------------------------------------------------------

void CSCurveGenerator::TakePulses(Axis& x) {
  // To the nearest pulse: a period is timed for whole pulses of the fastest axis, and a period
  // that crosses a phase boundary comes a little short of them. Truncated, it would lose a pulse
  // and carry nearly one from then on, and its time would be missing from the card.
  const double total = x.periodDistance + x.residual;
  double whole = std::floor(total + 0.5);
  if (capPulses_) {
    const int32_t previous = previousPulses_[&x - axes_];
    whole = std::min(whole, std::max<double>(previous, std::floor(x.periodDistance * kPeriodStretchShare)));
  }
  x.periodPulses = static_cast<int32_t>(std::clamp(whole, 0.0, static_cast<double>(INT32_MAX)));
  x.residual = total - x.periodPulses;
}

SCurveKinematics CSCurveGenerator::RunPhase1(int axis) {
  Axis& x = At(axis);
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_JERK_ACCEL;
  return {x.curSpeed, x.accelNow, x.plan.ja, x.accelLimit, 0.0, x.plan.peak};
}

SCurveKinematics CSCurveGenerator::RunPhase2(int axis) {
  Axis& x = At(axis);
  x.accelNow = x.accelLimit;
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_CONST_ACCEL;
  return {x.curSpeed, x.accelLimit, 0.0, x.accelLimit, 0.0, x.plan.peak};
}

SCurveKinematics CSCurveGenerator::RunPhase3(int axis) {
  Axis& x = At(axis);
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_JERK_ACCEL_END;
  return {x.curSpeed, x.accelNow, -x.plan.ja, 0.0, 0.0, x.plan.peak};
}

SCurveKinematics CSCurveGenerator::RunPhase4(int axis) {
  Axis& x = At(axis);
  x.curSpeed = x.topSpeed;
  x.accelNow = 0.0;
  x.phase = SCURVE_CRUISE;
  return {x.topSpeed, 0.0, 0.0, 0.0, x.topSpeed, x.topSpeed};
}

SCurveKinematics CSCurveGenerator::RunPhase5(int axis) {
  Axis& x = At(axis);
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_JERK_DECEL;
  return {x.curSpeed, -x.accelNow, -x.plan.jd, -x.accelLimit, std::max(x.startSpeed, kSlowestSpeed), INFINITY};
}

SCurveKinematics CSCurveGenerator::RunPhase6(int axis) {
  Axis& x = At(axis);
  x.accelNow = x.accelLimit;
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_CONST_DECEL;
  return {x.curSpeed, -x.accelLimit, 0.0, -x.accelLimit, std::max(x.startSpeed, kSlowestSpeed), INFINITY};
}

SCurveKinematics CSCurveGenerator::RunPhase7(int axis) {
  Axis& x = At(axis);
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_JERK_DECEL_END;
  return {x.curSpeed, -x.accelNow, x.plan.jd, -kPhase7AccelFloor, std::max(x.startSpeed, kPhase7SpeedFloor), INFINITY};
}

SCurveKinematics CSCurveGenerator::RunPhase(int axis, int phase) {
  switch (phase) {
    case SCURVE_JERK_ACCEL:
      return RunPhase1(axis);
    case SCURVE_CONST_ACCEL:
      return RunPhase2(axis);
    case SCURVE_JERK_ACCEL_END:
      return RunPhase3(axis);
    case SCURVE_CRUISE:
      return RunPhase4(axis);
    case SCURVE_JERK_DECEL:
      return RunPhase5(axis);
    case SCURVE_CONST_DECEL:
      return RunPhase6(axis);
    default:
      return RunPhase7(axis);
  }
}

double CSCurveGenerator::Advance(Axis& x, const SCurveKinematics& k, double seconds, double toBoundary, bool& reached) {
  double t = std::max(0.0, seconds);
  SCurveAdvance end = SCurveAdvanceBy(k, t);
  reached = end.distance >= toBoundary;
  if (reached) {
    t = SCurveTimeToCover(k, toBoundary, t);
    end = SCurveAdvanceBy(k, t);
    end.distance = std::max(0.0, toBoundary);
  }
  x.curSpeed = end.v;
  x.accelNow = std::fabs(end.a);
  x.periodDistance += end.distance;
  x.periodSeconds += t;
  return t;
}

// --- Steppers ---------------------------------------------------------------------------------

void CSCurveGenerator::EndMove(Axis& x) {
  x.periodPulses = std::max(0, x.distance - x.movedPulses);
  x.residual = 0.0;
  x.started = 0;
  x.moveEnded = 1;
}

void CSCurveGenerator::StepWithCruise(int axis) {
  static constexpr int kSequence[] = {1, 2, 3, 4, 5, 6, 7};
  StepPhases(axis, kSequence, 7);
}

void CSCurveGenerator::StepShortSaEqualSd(int axis) {
  static constexpr int kLong[] = {1, 2, 3, 5, 6, 7};
  static constexpr int kShort[] = {1, 3, 5, 7};
  if (At(axis).distance >= At(axis).plan.threshold2) {
    StepPhases(axis, kLong, 6);
  } else {
    StepPhases(axis, kShort, 4);
  }
}

void CSCurveGenerator::StepShortSaBelowSd(int axis) {
  static constexpr int kMiddle[] = {1, 2, 3, 5, 7};
  StepShortByLength(axis, kMiddle);
}

void CSCurveGenerator::StepShortSaAboveSd(int axis) {
  static constexpr int kMiddle[] = {1, 3, 5, 6, 7};
  StepShortByLength(axis, kMiddle);
}

// The unequal-section short cases differ only in the phases a middle-length move runs.
void CSCurveGenerator::StepShortByLength(int axis, const int* middle) {
  static constexpr int kShort[] = {1, 3, 5, 7};
  static constexpr int kLong[] = {1, 2, 3, 5, 6, 7};
  const Axis& x = At(axis);
  if (x.distance < x.plan.threshold2) {
    StepPhases(axis, kShort, 4);
  } else if (x.distance < x.plan.threshold1) {
    StepPhases(axis, middle, 5);
  } else {
    StepPhases(axis, kLong, 6);
  }
}

void CSCurveGenerator::StepPhases(int axis, const int* sequence, int count) {
  Axis& x = At(axis);
  const SCurvePhases& d = x.plan.phases;
  const double total = static_cast<double>(x.distance);
  const bool has2 = InSequence(sequence, count, SCURVE_CONST_ACCEL);
  const bool has6 = InSequence(sequence, count, SCURVE_CONST_DECEL);
  const bool cruise = InSequence(sequence, count, SCURVE_CRUISE);
  double boundary[8] = {};
  boundary[1] = d.d1;
  boundary[2] = d.d1 + d.d2;
  boundary[3] = has2 ? d.d1 + d.d2 + d.d3 : d.d1 + d.d3;
  boundary[4] = total - x.plan.decelDistance;
  boundary[5] = has6 ? total - d.d6 - d.d7 : total - d.d7;
  boundary[6] = total - d.d7;
  boundary[7] = total;
  const double slack3 = !cruise && (x.distance >= x.plan.threshold1 || !has2) ? kTightPhaseEndSlack : kPhaseEndSlack;
  x.periodDistance = 0.0;
  x.periodSeconds = 0.0;
  // The period runs through every boundary it reaches: the next phase takes the rest of its time.
  double left = period_ / kMsPerSecond;
  for (int stretch = 0; stretch < kMaxStretches; ++stretch) {
    const double s = x.movedDistance + x.periodDistance;
    if (s >= total - kPhaseEndSlack) {
      EndMove(x);
      return;
    }
    if (!(left > 0.0)) break;
    int phase = SCURVE_JERK_DECEL_END;
    for (int i = 0; i < count; ++i) {
      const int p = sequence[i];
      const double slack = p == SCURVE_JERK_ACCEL_END ? slack3 : kPhaseEndSlack;
      if (s < boundary[p] - slack) {
        phase = p;
        break;
      }
    }
    bool reached = false;
    left -= Advance(x, RunPhase(axis, phase), left, boundary[phase] - s, reached);
    if (!reached) break;
    if (phase == SCURVE_JERK_DECEL_END) {
      EndMove(x);
      return;
    }
  }
  TakePulses(x);
  // Every pulse of the move is out: nothing is left to play.
  if (x.distance - x.movedPulses <= x.periodPulses) EndMove(x);
}

// --- Stops ------------------------------------------------------------------------------------

void CSCurveGenerator::StopFromPhase1(int axis) {
  Axis& x = At(axis);
  if (x.stopPlanned == 0) {
    x.stopStartSpeed = x.curSpeed;
    x.stopPeakSpeed = 2.0 * x.curSpeed - x.startSpeed;
    PlanStop(axis);
  }
  StepStop(axis);
}

void CSCurveGenerator::StopFromPhase2(int axis) {
  Axis& x = At(axis);
  if (x.stopPlanned == 0) {
    x.stopStartSpeed = x.curSpeed;
    x.stopPeakSpeed = x.curSpeed + x.accelSection;
    PlanStop(axis);
  }
  StepStop(axis);
}

void CSCurveGenerator::StopFromCruise(int axis) {
  Axis& x = At(axis);
  if (x.stopPlanned == 0) {
    x.stopStartSpeed = x.curSpeed;
    x.stopPeakSpeed = x.curSpeed;
    PlanStop(axis);
  }
  StepStop(axis);
}

void CSCurveGenerator::PlanStop(int axis) {
  Axis& x = At(axis);
  x.stop = PlanSCurveStop(x.stopPeakSpeed, x.startSpeed, x.accelLimit, x.decelSection, x.plan.jd);
  x.stopStep = 0;
  x.stopPlanned = 1;
}

void CSCurveGenerator::StepStop(int axis) {
  Axis& x = At(axis);
  x.periodDistance = 0.0;
  x.periodSeconds = 0.0;
  // A change of stop step hands the rest of the period to the next step's kernel.
  double left = period_ / kMsPerSecond;
  for (int stretch = 0; stretch < kMaxStretches && left > 0.0; ++stretch) {
    const double s = x.movedDistance + x.periodDistance;
    bool reached = false;
    if (x.stopStep == 0) {
      // The acceleration is brought back to 0 at the jerk of phase 3.
      const double toRest = x.plan.ja > 0.0 ? x.accelNow / x.plan.ja : 0.0;
      if (x.accelNow > 0.0 && toRest > 0.0) {
        const double t = std::min(left, toRest);
        left -= Advance(x, RunPhase(axis, SCURVE_JERK_ACCEL_END), t, INFINITY, reached);
        if (t < toRest) break;
      }
      x.accelNow = 0.0;
      x.stopStep = 1;
      x.stopBoundary = x.movedDistance + x.periodDistance + x.stop.d5;
      continue;
    }
    if (x.stopStep == 1 && s < x.stopBoundary - kPhaseEndSlack) {
      left -= Advance(x, RunPhase(axis, SCURVE_JERK_DECEL), left, x.stopBoundary - s, reached);
      if (!reached) break;
      continue;
    }
    if (x.stopStep == 1) {
      x.stopStep = 2;
      x.stopBoundary = s + x.stop.d6;
      continue;
    }
    if (x.stopStep == 2 && x.stop.constPhase && s < x.stopBoundary - kPhaseEndSlack) {
      left -= Advance(x, RunPhase(axis, SCURVE_CONST_DECEL), left, x.stopBoundary - s, reached);
      if (!reached) break;
      continue;
    }
    if (x.stopStep == 2) {
      x.stopStep = 3;
      x.stopBoundary = s + x.stop.d7;
      continue;
    }
    const double end = std::min(x.stopBoundary, static_cast<double>(x.distance));
    if (s < end - kPhaseEndSlack) {
      Advance(x, RunPhase(axis, SCURVE_JERK_DECEL_END), left, end - s, reached);
      break;
    }
    if (x.periodDistance > 0.0) break;  // the stop ends with the next period, once this one is out
    FinishStop(axis);
    return;
  }
  TakePulses(x);
}

void CSCurveGenerator::FinishStop(int axis) {
  // The stop is over: the axis rests with the rest of its move left.
  Axis& x = At(axis);
  stopEnded_ = true;
  x.remainingAtStop = std::max(0, x.distance - x.movedPulses);
  x.started = 0;
  stopFlag_[axis - 1].store(SCURVE_STOP_DONE, std::memory_order_release);
  x.stopStep = 0;
  x.stopPlanned = 0;
  x.pulsesLeft = 0;
  x.movedPulses = 0;
  x.movedDistance = 0.0;
  x.periodPulses = 0;
  x.periodDistance = 0.0;
  x.periodSeconds = 0.0;
  x.residual = 0.0;
  x.finished = 1;
}
