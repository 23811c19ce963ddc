// The motion interpreter's custom-ramp point planner: each axis ramps up through the points of
// its ramp table, cruises at its high speed and ramps down through them in reverse; a move too
// short for the whole ramp gets a lower top speed. One slice of whole pulses per call.
#include <algorithm>
#include <cmath>

#include "kvt_codes.h"
#include "trajectory/motion_interpreter.h"
#include "trajectory/ramp_table_math.h"
#include "trajectory/slice_arithmetic.h"

namespace {

enum class RampSlot { Idle, Accelerating, Cruising, Decelerating };

// Slowest slot speed in user units per second a decelerating slice is given.
constexpr double kRampSlowestSpeed = 1.0;

int64_t Magnitude(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

int CMotionInterpreter::PlanRampPoint(ListRecord* record) {
  if (abort_.load(std::memory_order_acquire) != 0) {
    planningStarted_ = 0;
    return 0;
  }
  const int n = MoveAxisCount(*record);
  const int points = std::clamp(settings_.rampPointCount, 1, kRampPoints);
  const int last = points - 1;
  if (planningStarted_ == 0) {
    ApplyTangentAxis(record, n);
    for (int i = 0; i < n; ++i) {
      const int axis = record->ints[i];
      const int a = axis - 1;
      const double u = PulseEquivalent(axis);
      const double d = std::fabs(record->doubles[i]);
      const double accel = settings_.axisAccel[a];
      const double high = settings_.axisHighSpeed[a];
      pulseCarry_[i] = 0.0;
      rampSlotUnit_[i] = u;
      remainingPulses_[i] = Magnitude(PulsesOf(d, u));
      if (remainingPulses_[i] > 0 && !(std::isfinite(accel) && accel > 0.0 && std::isfinite(high) && high > 0.0)) {
        return GiveUp(*record);
      }
      const double rd = RampTableDistance(axis) / 2.0;
      if (d < 2.0 * rd) {
        const RampPoints table{settings_.rampAccelRatio[a], settings_.rampSpeedRatio[a], points};
        rampTopSpeed_[a] = RampTopSpeedFor(table, accel, d);
        RampTableDistanceFor(axis, rampTopSpeed_[a]);
      } else {
        axisDecelStart_[a] = d - rd;
        rampTopSpeed_[a] = high;
      }
      for (int k = 0; k < points; ++k) rampDecelPoint_[a][last - k] = d - rampPointDistance_[a][k];
      rampSlotSpeed_[i] = 0.0;
    }
    rampHeldSlots_ = 0;
    planningStarted_ = 1;
    firstSlice_ = 1;
  }
  const bool slowing = PauseOrStop();
  const double f = SliceFactor(record, kSliceAxisHigh);
  sliceFactor_ = f;
  RampSlot timePhase[kSlots] = {};
  RampSlot slicePhase[kSlots] = {};
  double fraction[kSlots] = {};
  int bracket[kSlots] = {-1, -1, -1, -1};  // after the deceleration start: the ramp point j
  // The phase and the acceleration ratio of every slot with pulses left.
  for (int i = 0; i < n; ++i) {
    if (remainingPulses_[i] == 0) continue;
    const int a = record->ints[i] - 1;
    const double u = rampSlotUnit_[i];
    const double d = std::fabs(record->doubles[i]);
    const double p = d - static_cast<double>(remainingPulses_[i]) * u;
    const double rd = axisAccelDistance_[a];
    const double db = axisDecelStart_[a];
    const double* ratio = settings_.rampAccelRatio[a];
    if (!slowing && p < rd) {
      timePhase[i] = slicePhase[i] = RampSlot::Accelerating;
      fraction[i] = ratio[0];
      for (int k = 0; k < last; ++k) {
        if (rampPointDistance_[a][k] <= p && p < rampPointDistance_[a][k + 1]) {
          fraction[i] = ratio[k + 1];
          break;
        }
      }
      continue;
    }
    const bool atDecelStart = p >= db;
    timePhase[i] = slowing || atDecelStart ? RampSlot::Decelerating : RampSlot::Cruising;
    slicePhase[i] = slowing || p > db || (atDecelStart && rd >= db) ? RampSlot::Decelerating : RampSlot::Cruising;
    if (slowing && p <= db) {
      fraction[i] = ratio[0];  // before the deceleration start: the first point's ratio
    } else {
      fraction[i] = ratio[0];
      for (int j = 0; j < last; ++j) {
        if (rampDecelPoint_[a][j] <= p && p < rampDecelPoint_[a][j + 1]) {
          fraction[i] = ratio[last - j];
          bracket[i] = j;
          break;
        }
      }
    }
  }

  // The slice time: the slot with the greatest mean speed over the slice moves whole pulses.
  double best = 0.0;
  double t = f;
  for (int i = 0; i < n; ++i) {
    if (remainingPulses_[i] == 0) continue;
    const int a = record->ints[i] - 1;
    const double u = rampSlotUnit_[i];
    const double accel = settings_.axisAccel[a];
    const double high = settings_.axisHighSpeed[a];
    const double low = settings_.axisLowSpeed[a];
    const double top = rampTopSpeed_[a];
    const double w = rampSlotSpeed_[i];
    const double step = fraction[i] * accel * f / kMsPerSecond;
    double next = high;
    if (timePhase[i] == RampSlot::Accelerating) next = w + step;
    if (timePhase[i] == RampSlot::Decelerating) next = w - step;
    const double mean = (w + next) / 2.0;
    if (mean >= best) {
      best = mean;
      const double pulses = std::trunc(best / u * f / kMsPerSecond + 1.0);
      double end = high;
      if (timePhase[i] == RampSlot::Accelerating) end = std::sqrt(w * w + 2.0 * fraction[i] * accel * pulses * u);
      if (timePhase[i] == RampSlot::Decelerating) {
        const double radicand = w * w - 2.0 * fraction[i] * accel * pulses * u;
        // Never the root of a negative number: the slice ends at the low speed.
        end = radicand > 0.0 ? std::sqrt(radicand) : low;
      }
      const double ms = pulses * u * kMsPerSecond / ((w + end) / 2.0);
      if (std::isfinite(ms) && ms > 0.0) t = ms;
    }
    if (timePhase[i] == RampSlot::Decelerating) {
      double w1 = next;
      const int j = bracket[i];
      // Within a ramp point the speed is not taken below the point's lower target.
      if (j >= 0 && w1 < settings_.rampSpeedRatio[a][last - j] * top) {
        w1 = std::max(w1, settings_.rampSpeedRatio[a][last - 1 - j] * top);
      }
      bool raised = false;
      // At least one pulse per second.
      if (w1 / u < 1.0) {
        w1 = u;
        raised = true;
      }
      if (w1 < low) {
        w1 = low;
        raised = true;
      }
      if (raised && w1 > 0.0) t = std::trunc(w1 / u * f / kMsPerSecond + 1.0) * u * kMsPerSecond / w1;
    }
  }
  sliceTime_ = t;

  // The slices.
  rampHeldSlots_ = 0;
  int moving = 0;
  bool had[kSlots] = {};
  currentBlock_.ClearSlots();
  for (int i = 0; i < n; ++i) {
    const int axis = record->ints[i];
    const int a = axis - 1;
    currentBlock_.axis[i] = axis;
    if (remainingPulses_[i] == 0) continue;
    ++moving;
    had[i] = true;
    const double u = rampSlotUnit_[i];
    const double accel = settings_.axisAccel[a];
    const double high = settings_.axisHighSpeed[a];
    const double low = settings_.axisLowSpeed[a];
    const double top = rampTopSpeed_[a];
    const double w = rampSlotSpeed_[i];
    int64_t k = 0;
    double speed = 0.0;
    if (slicePhase[i] == RampSlot::Decelerating) {
      double next = w;
      const double p = std::fabs(record->doubles[i]) - static_cast<double>(remainingPulses_[i]) * u;
      if (p <= axisDecelStart_[a] && slowing) {
        // Every bracket that holds the speed when it is tested lowers it.
        bool lowered = false;
        for (int j = 0; j < last; ++j) {
          if (settings_.rampSpeedRatio[a][last - 1 - j] * top < next && next <= settings_.rampSpeedRatio[a][last - j] * top) {
            next -= settings_.rampAccelRatio[a][last - j] * accel * t / kMsPerSecond;
            lowered = true;
          }
        }
        if (!lowered) next -= settings_.rampAccelRatio[a][0] * accel * t / kMsPerSecond;
      } else {
        next -= fraction[i] * accel * t / kMsPerSecond;
      }
      next = std::max(next, kRampSlowestSpeed);
      next = std::max(next, low);
      if (slowing && next <= low) {
        rampSlotSpeed_[i] = next;
        ++rampHeldSlots_;  // held at rest for the pause or the stop
        continue;
      }
      const double x = (w + next) / 2.0 / u * t / kMsPerSecond + pulseCarry_[i];
      k = static_cast<int64_t>(std::trunc(x));
      pulseCarry_[i] = x - static_cast<double>(k);
      speed = (w + next) / 2.0;
      if (remainingPulses_[i] <= k) {
        k = remainingPulses_[i];
        remainingPulses_[i] = 0;
      } else {
        remainingPulses_[i] -= k;
      }
      rampSlotSpeed_[i] = next;
    } else {
      double next = high;
      double x = 0.0;
      if (slicePhase[i] == RampSlot::Accelerating) {
        next = w + fraction[i] * accel * t / kMsPerSecond;
        x = next / u * t / kMsPerSecond + pulseCarry_[i];
        speed = (w + next) / 2.0;
      } else {
        x = high / u * t / kMsPerSecond + pulseCarry_[i];
        speed = high;
        next = w;
      }
      k = static_cast<int64_t>(std::trunc(x));
      pulseCarry_[i] = x - static_cast<double>(k);
      remainingPulses_[i] -= k;
      rampSlotSpeed_[i] = next;
      if (remainingPulses_[i] < 0) {
        k += remainingPulses_[i];
        speed = PulseSpeed(k, u, t);
        remainingPulses_[i] = 0;
      }
    }
    currentBlock_.value[i] = SignedUnits(k, u, record->doubles[i]);
    currentBlock_.speed[i] = FiniteSpeed(speed);
  }

  // A decelerated stop is over once every moving slot is down to its low speed; the rest of
  // the move is dropped.
  bool allLow = moving > 0;
  for (int i = 0; i < n; ++i) {
    if (!had[i]) continue;
    if (rampSlotSpeed_[i] > settings_.axisLowSpeed[record->ints[i] - 1]) allLow = false;
  }
  if (decelStop_.load(std::memory_order_acquire) != 0 && allLow) {
    planningStarted_ = 0;
    for (double& w : rampSlotSpeed_) w = 0.0;
    return 0;
  }
  if (moving > 0 && rampHeldSlots_ == moving) {
    if (!TakeResume()) return 1;  // held by the pause
    // Resumed at the hold: what was not sent becomes a new move from rest.
    for (int i = 0; i < n; ++i) {
      record->doubles[i] = SignedUnits(remainingPulses_[i], rampSlotUnit_[i], record->doubles[i]);
      remainingPulses_[i] = 0;
    }
    for (double& w : rampSlotSpeed_) w = 0.0;
    rampHeldSlots_ = 0;
    planningStarted_ = 0;
    return 1;
  }
  currentBlock_.code = CON_PMOVE;
  currentBlock_.sliceKind = SLICE_CON_PMOVE;
  // The first-slice mark goes with the first slice that reaches the card.
  if (ExpandBlock(currentBlock_) == 1) firstSlice_ = 0;
  for (int i = 0; i < n; ++i) {
    if (remainingPulses_[i] > 0) return 1;
    if (remainingPulses_[i] < 0) return -1;
  }
  planningStarted_ = 0;
  for (double& w : rampSlotSpeed_) w = 0.0;
  return 0;
}
