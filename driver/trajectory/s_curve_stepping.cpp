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
// The period's length solves its distance equation for whole pulses to about this many pulses
// (the trigonometric root form): so close below a whole pulse counts as that pulse.
constexpr double kPeriodPulseSlack = 1e-4;
// Sections this close (pulses/s) are stepped as equal.
constexpr double kEqualSections = 0.001;
constexpr int kBusyRetrySteps = 10;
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
      packet_.axis[slot] = 0;
      packet_.value[slot] = 0.0;
      packet_.speed[slot] = 0.0;
    }
  }
  if (!running) active_.store(0, std::memory_order_release);
  return 0;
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
  packet_.speed[slot] = std::max(x.curSpeed, x.startSpeed) * x.axisUnit;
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

void CSCurveGenerator::TakePulses(Axis& x, double distance) {
  const double total = std::max(0.0, distance) + x.residual;
  const double whole = std::trunc(total + kPeriodPulseSlack);
  x.periodPulses = static_cast<int32_t>(std::clamp(whole, 0.0, static_cast<double>(INT32_MAX)));
  x.residual = total - whole;
  x.periodDistance = std::max(0.0, distance);
}

void CSCurveGenerator::RunPhase1(int axis) {
  Axis& x = At(axis);
  const double t = period_ / kMsPerSecond;
  x.accelNow += x.plan.ja * t;
  x.curSpeed += x.accelNow * t;
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_JERK_ACCEL;
}

void CSCurveGenerator::RunPhase2(int axis) {
  Axis& x = At(axis);
  const double t = period_ / kMsPerSecond;
  x.accelNow = x.accelLimit;
  x.curSpeed += x.accelNow * t;
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_CONST_ACCEL;
}

void CSCurveGenerator::RunPhase3(int axis) {
  Axis& x = At(axis);
  const double t = period_ / kMsPerSecond;
  x.curSpeed += x.accelNow * t;
  x.accelNow = std::max(0.0, x.accelNow - x.plan.ja * t);
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_JERK_ACCEL_END;
}

void CSCurveGenerator::RunPhase4(int axis) {
  Axis& x = At(axis);
  x.curSpeed = x.topSpeed;
  x.accelNow = 0.0;
  x.phase = SCURVE_CRUISE;
}

void CSCurveGenerator::RunPhase5(int axis) {
  Axis& x = At(axis);
  const double t = period_ / kMsPerSecond;
  x.curSpeed = std::max(x.curSpeed - x.accelNow * t, std::max(x.startSpeed, kSlowestSpeed));
  x.accelNow = std::min(x.accelNow + x.plan.jd * t, x.accelLimit);
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_JERK_DECEL;
}

void CSCurveGenerator::RunPhase6(int axis) {
  Axis& x = At(axis);
  const double t = period_ / kMsPerSecond;
  x.accelNow = x.accelLimit;
  x.curSpeed = std::max(x.curSpeed - x.accelNow * t, std::max(x.startSpeed, kSlowestSpeed));
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_CONST_DECEL;
}

void CSCurveGenerator::RunPhase7(int axis) {
  Axis& x = At(axis);
  const double t = period_ / kMsPerSecond;
  const double v = x.curSpeed - x.accelNow * t;
  if (v > kPhase7SpeedFloor) x.curSpeed = v;
  x.accelNow -= x.plan.jd * t;
  if (x.accelNow < kPhase7AccelFloor) x.accelNow = kPhase7AccelFloor;
  if (GetStop(axis) != SCURVE_STOP_REQUESTED) x.phase = SCURVE_JERK_DECEL_END;
}

void CSCurveGenerator::RunPhase(int axis, int phase) {
  switch (phase) {
    case SCURVE_JERK_ACCEL:
      RunPhase1(axis);
      break;
    case SCURVE_CONST_ACCEL:
      RunPhase2(axis);
      break;
    case SCURVE_JERK_ACCEL_END:
      RunPhase3(axis);
      break;
    case SCURVE_CRUISE:
      RunPhase4(axis);
      break;
    case SCURVE_JERK_DECEL:
      RunPhase5(axis);
      break;
    case SCURVE_CONST_DECEL:
      RunPhase6(axis);
      break;
    default:
      RunPhase7(axis);
      break;
  }
  Axis& x = At(axis);
  TakePulses(x, x.curSpeed * period_ / kMsPerSecond);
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
  static constexpr int kShort[] = {1, 3, 5, 7};
  static constexpr int kMiddle[] = {1, 2, 3, 5, 7};
  static constexpr int kLong[] = {1, 2, 3, 5, 6, 7};
  const Axis& x = At(axis);
  if (x.distance < x.plan.threshold2) {
    StepPhases(axis, kShort, 4);
  } else if (x.distance < x.plan.threshold1) {
    StepPhases(axis, kMiddle, 5);
  } else {
    StepPhases(axis, kLong, 6);
  }
}

void CSCurveGenerator::StepShortSaAboveSd(int axis) {
  static constexpr int kShort[] = {1, 3, 5, 7};
  static constexpr int kMiddle[] = {1, 3, 5, 6, 7};
  static constexpr int kLong[] = {1, 2, 3, 5, 6, 7};
  const Axis& x = At(axis);
  if (x.distance < x.plan.threshold2) {
    StepPhases(axis, kShort, 4);
  } else if (x.distance < x.plan.threshold1) {
    StepPhases(axis, kMiddle, 5);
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
  const double s = x.movedDistance;
  if (s >= total - kPhaseEndSlack) {
    x.periodDistance = 0.0;
    EndMove(x);
    return;
  }
  const double slack3 = !cruise && (x.distance >= x.plan.threshold1 || !has2) ? kTightPhaseEndSlack : kPhaseEndSlack;
  int phase = SCURVE_JERK_DECEL_END;
  for (int i = 0; i < count; ++i) {
    const int p = sequence[i];
    const double slack = p == SCURVE_JERK_ACCEL_END ? slack3 : kPhaseEndSlack;
    if (s < boundary[p] - slack) {
      phase = p;
      break;
    }
  }
  const double residualBefore = x.residual;
  RunPhase(axis, phase);
  // The speed never passes the planned peak.
  if (phase <= SCURVE_JERK_ACCEL_END) x.curSpeed = std::min(x.curSpeed, x.plan.peak);
  if (phase == SCURVE_JERK_DECEL_END) {
    const int32_t left = x.distance - x.movedPulses;
    if (left == 1) {
      x.speedSum += x.curSpeed;
      x.speedCount += 1;
      x.averaging = 1;
    }
    if (left <= x.periodPulses || s + x.periodDistance >= total - kMoveEndSlack) {
      if (x.averaging == 1 && x.speedCount > 0) {
        x.curSpeed = x.speedSum / x.speedCount;
        x.speedCount = 0;
        x.averaging = 0;
      }
      x.periodDistance = std::max(0.0, std::min(x.periodDistance, total - s));
      EndMove(x);
    }
    return;
  }
  CutAtBoundary(x, phase, boundary[phase] - s, residualBefore);
}

void CSCurveGenerator::CutAtBoundary(Axis& x, int phase, double toBoundary, double residualBefore) {
  if (toBoundary > x.periodDistance) return;
  // The boundary lies in this period: the period ends there, at the boundary's speed, with the
  // pulses of the distance cut.
  const double full = x.curSpeed * period_ / kMsPerSecond;
  const double cut = std::max(0.0, toBoundary);
  const double change = full > 0.0 ? (1.0 - cut / full) * x.accelNow * period_ / kMsPerSecond : 0.0;
  if (phase <= SCURVE_JERK_ACCEL_END) x.curSpeed -= change;
  if (phase == SCURVE_JERK_DECEL || phase == SCURVE_CONST_DECEL) x.curSpeed += change;
  x.residual = residualBefore;
  TakePulses(x, cut);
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
  // A change of stop step runs the next step's kernel in the same period, so no period goes
  // out empty.
  for (int changes = 0; changes <= 4; ++changes) {
    const double s = x.movedDistance;
    const double residualBefore = x.residual;
    int phase = 0;
    switch (x.stopStep) {
      case 0:
        if (x.accelNow > 0.0) {
          phase = SCURVE_JERK_ACCEL_END;
          break;
        }
        x.stopStep = 1;
        x.stopBoundary = s + x.stop.d5;
        continue;
      case 1:
        if (s < x.stopBoundary - kPhaseEndSlack) {
          phase = SCURVE_JERK_DECEL;
          break;
        }
        x.stopStep = 2;
        x.stopBoundary = s + x.stop.d6;
        continue;
      case 2:
        if (x.stop.constPhase && s < x.stopBoundary - kPhaseEndSlack) {
          phase = SCURVE_CONST_DECEL;
          break;
        }
        x.stopStep = 3;
        x.stopBoundary = s + x.stop.d7;
        continue;
      default:
        if (s < x.stopBoundary - kPhaseEndSlack && s < x.distance - kPhaseEndSlack) {
          phase = SCURVE_JERK_DECEL_END;
          break;
        }
        // The stop is over: the axis rests with the rest of its move left.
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
        x.residual = 0.0;
        x.finished = 1;
        return;
    }
    RunPhase(axis, phase);
    if (phase != SCURVE_JERK_ACCEL_END) CutAtBoundary(x, phase, x.stopBoundary - s, residualBefore);
    return;
  }
}
