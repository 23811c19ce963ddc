// The point and line planners of the motion interpreter: constant-speed and profiled point
// moves and lines cut into slices of whole pulses.
#include <algorithm>
#include <cmath>

#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/config_file.h"
#include "kvt_codes.h"
#include "trajectory/motion_interpreter.h"
#include "trajectory/slice_arithmetic.h"

namespace {

// Infinity and NaN fail here as well as zero and negatives, because a speed or acceleration that
// passes is later used as a divisor.
bool Positive(double v) { return std::isfinite(v) && v > 0.0; }

// A profile the trapezoid arithmetic can work with: every value finite, speeds and the
// acceleration positive, the high speed not below the low one.
bool UsableProfile(const RampProfile& p) {
  return Positive(p.low) && Positive(p.high) && Positive(p.accel) && Positive(p.decel) && p.high >= p.low;
}

// Callers may hand in a 32-bit pulse count; it is widened to 64 bits first, so even the lowest
// 32-bit value negates without overflow.
int64_t Magnitude(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// Overwrites the tangential axis's distance in the record itself, so it must run before the pulses
// are counted. Later slices read the sign of the move from the same field. Without a plugged-in
// follower that is switched on, the record stays as it came.
void CMotionInterpreter::ApplyTangentAxis(ListRecord* record, int count) const {
  if (seams_.tangentIsEnabled == nullptr || seams_.tangentIsEnabled() != 1 || seams_.tangentAxis == nullptr) return;
  const int axis = seams_.tangentAxis();
  const int pulses = seams_.tangentInitialPulses != nullptr ? seams_.tangentInitialPulses() : 0;
  for (int i = 0; i < count; ++i) {
    if (record->ints[i] == axis) record->doubles[i] = pulses * PulseEquivalent(axis);
  }
}

// Abort and decelerated stop both end a constant-speed move between two slices, with no ramp, and
// clear the planning mark so the next record plans afresh.
int CMotionInterpreter::ConControlFrame() {
  if (abort_.load(std::memory_order_acquire) != 0 || decelStop_.load(std::memory_order_acquire) != 0) {
    planningStarted_ = 0;
    return 0;
  }
  // A waiting resume is taken first, which clears the pause with it; a pause still seen on the
  // next line is therefore one to hold for. Holding answers busy and keeps the planning state, so
  // the move goes on from the same pulse.
  TakeResume();
  if (pause_.load(std::memory_order_acquire) != 0) return 1;
  return -1;
}

// The caller has filled the slots, code and kind. The vector speed is handed to the engine before
// the block is expanded, and the expander's answer is not passed on, so each profiled planner
// decides for itself when to clear the first-slice mark.
void CMotionInterpreter::SendProfiledSlice(double vectorSpeed, const RampProfile& profile) {
  currentBlock_.profile[0] = profile.low;
  currentBlock_.profile[1] = profile.high;
  currentBlock_.profile[2] = profile.accel;
  theCardSystem.Engine().SetVectorConSpeed(FiniteSpeed(vectorSpeed), 1);
  ExpandBlock(currentBlock_);
}

// Works on magnitudes: the speeds and remainingPulses_ must not be negative, and the direction
// comes back from the sign of the record's distance. Slots run out independently, and the move is
// busy until the last one is empty.
int CMotionInterpreter::ConSlice(const ListRecord* record, int n, const double* speeds, uint32_t code, int kind) {
  const double t = sliceTime_;
  bool more = false;
  currentBlock_.ClearSlots();
  for (int i = 0; i < n; ++i) {
    const int axis = record->ints[i];
    const double u = PulseEquivalent(axis);
    const double v = speeds[i];
    currentBlock_.axis[i] = axis;
    if (remainingPulses_[i] <= 0) continue;
    // The first argument is the exact pulse count of the slice. At 500 units per second, 0.5 units
    // per pulse and 3 ms, that is 1000 pulses per second and 3 pulses.
    SlotSlice s = CarrySlice(v / u * t / kMsPerSecond, &pulseCarry_[i], v, u, t);
    remainingPulses_[i] -= s.pulses;
    // With 3 pulses left and a slice of 5, the remainder becomes -2, and adding it back sends 3.
    // The speed returns to the slot's nominal one, since the count no longer matches the one it
    // was worked out for.
    if (remainingPulses_[i] <= 0) {
      // The last slice: the overshoot is cut.
      s.pulses = static_cast<int32_t>(s.pulses + remainingPulses_[i]);
      remainingPulses_[i] = 0;
      s.speed = FiniteSpeed(v);
    }
    currentBlock_.value[i] = SignedUnits(s.pulses, u, record->doubles[i]);
    currentBlock_.speed[i] = s.speed;
    more = more || remainingPulses_[i] > 0;
  }
  currentBlock_.code = code;
  currentBlock_.sliceKind = kind;
  // The first-slice mark goes with the first slice that reaches the card.
  if (ExpandBlock(currentBlock_) == 1) firstSlice_ = 0;
  if (more) return 1;
  planningStarted_ = 0;
  return 0;
}

// The results stay in members because later slices of the same line go on using them. An infinite
// distance makes the length NaN, which the planners catch with their finiteness test.
bool CMotionInterpreter::MeasureLine(const ListRecord* record, int n, bool signedPulses) {
  double longest = 0.0;
  double longestUnit = 1.0;
  bool anyPulse = false;
  for (int i = 0; i < n; ++i) {
    const double d = record->doubles[i];
    const double u = PulseEquivalent(record->ints[i]);
    // The later slot wins a tie.
    if (std::fabs(d) >= longest) {
      longest = std::fabs(d);
      longestUnit = u;
    }
    const int32_t pulses = PulsesOf(d, u);
    remainingPulses_[i] = signedPulses ? pulses : Magnitude(pulses);
    pulseCarry_[i] = 0.0;
    anyPulse = anyPulse || pulses != 0;
  }
  // Scaled by the longest distance, so huge distances do not overflow the sum of squares.
  double sum = 0.0;
  // Distances 3 and 4 give quotients 0.75 and 1, a sum of 1.5625 and a length of 4 x 1.25 = 5. The
  // loop is skipped when every distance is zero, which would divide by zero.
  for (int i = 0; i < n && longest > 0.0; ++i) {
    const double q = record->doubles[i] / longest;
    sum += q * q;
  }
  pathLength_ = longest > 0.0 ? longest * std::sqrt(sum) : (std::isnan(longest) ? longest : 0.0);
  pathMaxAxisDistance_ = longest;
  pathUnit_ = longestUnit;
  return anyPulse;
}

// Called before planningStarted_ is set, so nothing needs undoing afterwards. The first-slice mark
// is raised for just this block, which is both the first and the last of the line.
int CMotionInterpreter::SendZeroLine(const ListRecord* record, int n, int kind) {
  // A line of no pulses: one slice of zero distances, and done.
  currentBlock_.ClearSlots();
  for (int i = 0; i < n; ++i) currentBlock_.axis[i] = record->ints[i];
  currentBlock_.code = CON_PMOVE;
  currentBlock_.sliceKind = kind;
  firstSlice_ = 1;
  ExpandBlock(currentBlock_);
  firstSlice_ = 0;
  return 0;
}

// --- Constant-speed point move ------------------------------------------------------------------

int CMotionInterpreter::PlanConPoint(ListRecord* record) {
  const int n = MoveAxisCount(*record);
  // Planning happens on the first call; later calls of the same record go straight to the control
  // check and the next slice.
  if (planningStarted_ == 0) {
    ApplyTangentAxis(record, n);
    const double f = SliceFactor(record, kSliceAxisCon);
    sliceFactor_ = f;
    double g = 0.0;
    double t = f;
    for (int i = 0; i < n; ++i) {
      const int axis = record->ints[i];
      const double u = PulseEquivalent(axis);
      const double v = settings_.axisConSpeed[axis - 1];
      remainingPulses_[i] = Magnitude(PulsesOf(record->doubles[i], u));
      pulseCarry_[i] = 0.0;
      // A speed that cannot be used is refused only on an axis that has pulses to move; an idle
      // axis may have any speed.
      if (remainingPulses_[i] > 0 && !Positive(v)) return GiveUp(*record);
      // The highest axis speed fixes the slice time shared by all slots, the later slot winning a
      // tie. The other axes get whatever pulses their own speed yields in that time, so the axes
      // need not finish together.
      if (v >= g) {
        g = v;
        t = WholePulseSliceMs(g, u, f);
      }
    }
    sliceTime_ = t;
    planningStarted_ = 1;
    firstSlice_ = 1;
  }
  // Checked after planning but before the slice, so a pause already in force holds the record
  // before its first slice.
  const int frame = ConControlFrame();
  if (frame >= 0) return frame;
  double speeds[kSlots] = {};
  for (int i = 0; i < n; ++i) speeds[i] = settings_.axisConSpeed[record->ints[i] - 1];
  return ConSlice(record, n, speeds, record->code, SLICE_CON_PMOVE);
}

// --- Constant-speed line ----------------------------------------------------------------------

int CMotionInterpreter::PlanConLine(ListRecord* record) {
  const int n = MoveAxisCount(*record);
  if (planningStarted_ == 0) {
    // The replaced distance counts towards the line's length and the speed shares, so this comes
    // before the measuring.
    ApplyTangentAxis(record, n);
    const double f = SliceFactor(record, kSliceVectorCon);
    sliceFactor_ = f;
    const bool anyPulse = MeasureLine(record, n, false);
    const double length = pathLength_;
    const double vcs = settings_.vectorConSpeed;
    if (!std::isfinite(length) || (anyPulse && !Positive(vcs))) return GiveUp(*record);
    // Beyond this point some slot has pulses, so the length is above zero and can be divided by.
    if (!anyPulse) return SendZeroLine(record, n, SLICE_CON_LINE);
    // Each axis gets its share of the vector speed: distances 30 and -40 at speed 1000 have length
    // 50 and give 600 and -800. The axes therefore finish together, apart from pulse rounding.
    for (int i = 0; i < n; ++i) lineAxisSpeed_[i] = record->doubles[i] * vcs / length;
    // The axis with the longest distance is the fastest, so its speed, 800 for distances 30 and 40
    // at 1000, sets the slice time.
    sliceTime_ = WholePulseSliceMs(vcs * pathMaxAxisDistance_ / length, pathUnit_, f);
    planningStarted_ = 1;
    firstSlice_ = 1;
  }
  const int frame = ConControlFrame();
  if (frame >= 0) return frame;
  double speeds[kSlots] = {};
  for (int i = 0; i < n; ++i) speeds[i] = std::fabs(lineAxisSpeed_[i]);
  return ConSlice(record, n, speeds, CON_PMOVE, SLICE_CON_LINE);
}

// --- Profiled point move ------------------------------------------------------------------------

int CMotionInterpreter::PlanFastPoint(ListRecord* record) {
  // An abort drops the rest at once without a ramp; a pause or decelerated stop goes through the
  // deceleration branch below.
  if (abort_.load(std::memory_order_acquire) != 0) {
    planningStarted_ = 0;
    return 0;
  }
  const int n = MoveAxisCount(*record);
  if (planningStarted_ == 0) {
    for (int i = 0; i < n; ++i) {
      const int axis = record->ints[i];
      const int a = axis - 1;
      const double u = PulseEquivalent(axis);
      const double d = std::fabs(record->doubles[i]);
      const RampProfile p = AxisProfile(axis);
      pulseCarry_[i] = 0.0;
      remainingPulses_[i] = Magnitude(PulsesOf(d, u));
      if (remainingPulses_[i] > 0 && !UsableProfile(p)) return GiveUp(*record);
      // Long enough for both ramps, the axis cruises at the high speed. With low 2000, high 8000
      // and both ramps at 80000, each ramp takes 60000000 / 160000 = 375 units, so a distance of
      // 1000 starts slowing at 625.
      if (d >= ::RampDistance(p)) {
        axisPeakSpeed_[a] = p.high;
        axisAccelDistance_[a] = (p.high * p.high - p.low * p.low) / (2.0 * p.accel);
        axisDecelStart_[a] = d - (p.high * p.high - p.low * p.low) / (2.0 * p.decel);
      } else {
        // Too short to reach the high speed: the ramps meet at a lower peak, and deceleration
        // starts where acceleration ends.
        axisPeakSpeed_[a] = TrianglePeak(p, d);
        axisAccelDistance_[a] = (axisPeakSpeed_[a] * axisPeakSpeed_[a] - p.low * p.low) / (2.0 * p.accel);
        axisDecelStart_[a] = axisAccelDistance_[a];
      }
      axisCurrentSpeed_[a] = p.low;
    }
    planningStarted_ = 1;
    firstSlice_ = 1;
  }
  const bool slowing = PauseOrStop();
  RampPhase phase[kSlots] = {};
  const double f = SliceFactor(record, kSliceAxisHigh);
  // The slot with the greatest next speed (the later on a tie) sets the slice time.
  double bestNext = -1.0;
  double t = 1.0;
  bool anyLeft = false;
  for (int i = 0; i < n; ++i) {
    if (remainingPulses_[i] <= 0) continue;
    anyLeft = true;
    const int axis = record->ints[i];
    const int a = axis - 1;
    const double u = PulseEquivalent(axis);
    RampProfile p = AxisProfile(axis);
    const int64_t total = Magnitude(PulsesOf(std::fabs(record->doubles[i]), u));
    // Progress is the record's total less what remains, so the record's distance must stay
    // unchanged while the move is planned.
    const int64_t moved = total - remainingPulses_[i];
    const int64_t accelEnd = Magnitude(PulsesOf(axisAccelDistance_[a], u));
    const int64_t decelStart = Magnitude(PulsesOf(axisDecelStart_[a], u));
    // With an acceleration end of 375 pulses and a deceleration start of 625, 374 moved still
    // accelerates, 375 to 625 cruises and 626 decelerates. A pause or stop overrides the position.
    if (slowing || moved > decelStart) {
      phase[i] = RampPhase::Decelerating;
    } else if (moved < accelEnd) {
      phase[i] = RampPhase::Accelerating;
    } else {
      phase[i] = RampPhase::Cruising;
    }
    const double v = axisCurrentSpeed_[a];
    const double peak = axisPeakSpeed_[a];
    double w = peak;
    if (phase[i] == RampPhase::Accelerating) w = std::min(v + p.accel * f / kMsPerSecond, peak);
    // This next speed only serves to choose the slice time; the speed really reached is worked out
    // below, once that time is known.
    if (phase[i] == RampPhase::Decelerating) w = std::max({v - p.decel * f / kMsPerSecond, 10.0 * u, p.low});
    if (w >= bestNext) {
      bestNext = w;
      // Truncating and adding one gives at least one pulse: 2000 pulses per second over 4 ms is 8,
      // so 9 are asked for.
      const int64_t pulses = static_cast<int64_t>(std::trunc(w / u * f / kMsPerSecond)) + 1;
      // In a short move the ramp ends at the lower peak, so the local copy of the profile is
      // capped there.
      p.high = peak;
      t = ProfiledSliceMs(phase[i], v, pulses, u, p, f);
    }
  }
  // A record without pulses still passes through: both hold tests are skipped, one slice without
  // distances is sent and the move is done.
  if (!anyLeft) t = 1.0;
  sliceTime_ = t;

  bool allStopped = true;
  bool anyPulse = false;
  bool allAtLow = true;
  currentBlock_.ClearSlots();
  for (int i = 0; i < n; ++i) {
    const int axis = record->ints[i];
    const int a = axis - 1;
    const double u = PulseEquivalent(axis);
    const RampProfile p = AxisProfile(axis);
    currentBlock_.axis[i] = axis;
    if (remainingPulses_[i] <= 0) continue;
    double cur = axisCurrentSpeed_[a];
    double exact = 0.0;
    if (phase[i] == RampPhase::Decelerating) {
      // A slot already at its low speed sends nothing more while slowing. Leaving allStopped and
      // allAtLow untouched lets the tests after the loop see when every slot has come to rest.
      if (slowing && cur <= p.low) continue;  // stopped for the pause or the stop
      const double before = cur;
      cur -= t * p.decel / kMsPerSecond;
      // From 2100 with low 2000, deceleration 80000 and 2 ms, the speed would be 1940: it is set
      // to 2000 and this slice sends no pulses for the slot.
      if (slowing && cur <= p.low) {
        axisCurrentSpeed_[a] = p.low;
        continue;
      }
      // Never below the low speed, nor below one pulse per second.
      cur = std::max({cur, p.low, u});
      exact = (before + cur) / 2.0 / u * t / kMsPerSecond;
    } else {
      // Never above the peak: at most accel x T faster than the slice before.
      cur = phase[i] == RampPhase::Accelerating ? std::min(cur + t * p.accel / kMsPerSecond, axisPeakSpeed_[a])
                                                : axisPeakSpeed_[a];
      exact = cur / u * t / kMsPerSecond;
    }
    allStopped = false;
    SlotSlice s = CarrySlice(exact, &pulseCarry_[i], cur, u, t);
    if (s.pulses >= remainingPulses_[i]) s.pulses = static_cast<int32_t>(remainingPulses_[i]);
    remainingPulses_[i] -= s.pulses;
    axisCurrentSpeed_[a] = cur;
    currentBlock_.value[i] = SignedUnits(s.pulses, u, record->doubles[i]);
    currentBlock_.speed[i] = FiniteSpeed(cur);
    anyPulse = anyPulse || s.pulses > 0;
    if (cur > p.low) allAtLow = false;
  }
  // Tested before the pause, so a decelerated stop also ends a move that a pause is holding.
  if (anyLeft && decelStop_.load(std::memory_order_acquire) != 0 && allAtLow) {
    // The decelerated stop is complete: the rest of the move is dropped.
    planningStarted_ = 0;
    for (int i = 0; i < n; ++i) axisCurrentSpeed_[record->ints[i] - 1] = 0.0;
    return 0;
  }
  if (anyLeft && allStopped) {
    // While held, the speeds stay at the low value, so each later call comes back here until a
    // resume is taken. Taking it clears the pause too; otherwise the new move would slow down
    // again at once.
    if (!TakeResume()) return 1;  // held by the pause
    // Resumed at the hold: the pulses not yet sent become a new move from the low speed.
    for (int i = 0; i < n; ++i) {
      const int axis = record->ints[i];
      // Of 1000 units with 400 sent, the record now asks for the remaining 600 in the same
      // direction. Answering busy brings the record back, and the next call plans it from the
      // start.
      record->doubles[i] = SignedUnits(remainingPulses_[i], PulseEquivalent(axis), record->doubles[i]);
      remainingPulses_[i] = 0;
      axisCurrentSpeed_[axis - 1] = 0.0;
    }
    planningStarted_ = 0;
    return 1;
  }
  currentBlock_.code = CON_PMOVE;
  currentBlock_.sliceKind = SLICE_FAST_PMOVE;
  // The block has one vector speed and one profile, taken from the record's first axis; the other
  // axes are described by their slot speeds alone.
  SendProfiledSlice(currentBlock_.speed[0], AxisProfile(record->ints[0]));
  if (anyPulse) firstSlice_ = 0;
  for (int i = 0; i < n; ++i) {
    if (remainingPulses_[i] > 0) return 1;
  }
  planningStarted_ = 0;
  for (int i = 0; i < n; ++i) axisCurrentSpeed_[record->ints[i] - 1] = 0.0;
  return 0;
}

// --- Profiled line ----------------------------------------------------------------------------

int CMotionInterpreter::PlanFastLine(ListRecord* record) {
  if (abort_.load(std::memory_order_acquire) != 0) {
    planningStarted_ = 0;
    return 0;
  }
  const int n = MoveAxisCount(*record);
  const RampProfile p = VectorProfile();
  if (planningStarted_ == 0) {
    // The pulses keep their sign here, unlike in the constant-speed line, so that a resume can
    // rebuild the distances from them directly.
    const bool anyPulse = MeasureLine(record, n, true);
    const double length = pathLength_;
    if (!std::isfinite(length) || (anyPulse && !UsableProfile(p))) return GiveUp(*record);
    if (!anyPulse) return SendZeroLine(record, n, SLICE_FAST_LINE);
    // The call also sets pathAccelDistance_, which the next line reads, so it cannot be moved or
    // left out.
    if (length >= VectorRampDistance()) {
      pathDecelStart_ = length - pathAccelDistance_;
    } else {
      const double peak = TrianglePeak(p, length);
      pathAccelDistance_ = (peak * peak - p.low * p.low) / (2.0 * p.accel);
      pathDecelStart_ = pathAccelDistance_;
    }
    pathRemaining_ = length;
    pathSpeed_ = p.low;
    planningStarted_ = 1;
    firstSlice_ = 1;
  }
  const double f = SliceFactor(record, kSliceVectorHigh);
  const double length = pathLength_;
  const double travelled = length - pathRemaining_;
  const double ratio = pathMaxAxisDistance_ / length;
  const double uD = pathUnit_;
  // A path step stretched so that the governing axis moves a whole number of pulses, at least one.
  auto wholePulses = [&](double step) {
    // With a step of 4.3, a ratio of 0.8 and a unit of 1, the axis would move 3.44 pulses; this
    // makes it 4 and the step 5. An exact whole count also goes up by one.
    const double pulses = std::trunc(step * ratio / uD + 1.0);
    return pulses * uD / ratio;
  };
  const bool slowing = PauseOrStop();
  const double c = pathSpeed_;
  double step = 0.0;
  double next = c;
  if (!slowing && travelled <= pathAccelDistance_) {
    const double w = std::min(c + p.accel * f / kMsPerSecond, p.high);
    step = wholePulses((w + c) / 2.0 * f / kMsPerSecond);
    // The stretched step is longer than the one planned for f, so the end speed is derived from
    // the step itself rather than taken from w.
    next = std::min(SpeedAfter(c, p.accel, step), p.high);
  } else if (!slowing && travelled <= pathDecelStart_) {
    next = p.high;
    step = wholePulses(p.high * f / kMsPerSecond);
  } else {
    if (slowing && c <= p.low) {
      // The stop is looked at before the pause, so it wins when both are set.
      if (decelStop_.load(std::memory_order_acquire) != 0) {
        planningStarted_ = 0;  // the line ends here; the rest is dropped
        return 0;
      }
      if (!TakeResume()) return 1;  // held by the pause
      for (int i = 0; i < n; ++i) {
        // The remainder becomes a new line, measured on the next call and started from the low
        // speed.
        record->doubles[i] = static_cast<double>(remainingPulses_[i]) * PulseEquivalent(record->ints[i]);
      }
      planningStarted_ = 0;
      return 1;
    }
    const double w = std::max(c - p.decel * f / kMsPerSecond, p.low);
    step = wholePulses((w + c) / 2.0 * f / kMsPerSecond);
    next = std::max(SpeedAfter(c, -p.decel, step), p.low);
  }
  pathSpeed_ = next;
  // The rest is taken whole when less than a pulse of the governing axis would be left.
  if (std::trunc((pathRemaining_ - step) * ratio / uD) < 1.0) {
    step = pathRemaining_;
    pathRemaining_ = 0.0;
  } else {
    pathRemaining_ -= step;
  }
  // The time follows from the mean speed: 11 units from 2000 to 2400 take 11 / 2200 s, which is 5
  // ms.
  double t = kMsPerSecond * step / ((next + c) / 2.0);
  if (!Positive(t)) t = f;
  sliceTime_ = t;
  const bool last = pathRemaining_ <= 0.0;
  bool anyPulse = false;
  currentBlock_.ClearSlots();
  for (int i = 0; i < n; ++i) {
    const int axis = record->ints[i];
    const double u = PulseEquivalent(axis);
    const double d = record->doubles[i];
    currentBlock_.axis[i] = axis;
    const double exact = step * std::fabs(d / length) / u;
    // The speed argument is zero because the slot speed is worked out below from the pulses really
    // sent; only the pulse count is used.
    SlotSlice s = CarrySlice(exact, &pulseCarry_[i], 0.0, u, t);
    const int64_t left = Magnitude(remainingPulses_[i]);
    // The last slice sends all that is left in every slot, so rounding in earlier slices cannot
    // shift the end point.
    int64_t k = last ? left : std::min<int64_t>(s.pulses, left);
    // Moves the signed remainder towards zero: -5 with 2 pulses sent becomes -3.
    remainingPulses_[i] += d < 0.0 ? k : -k;
    currentBlock_.value[i] = SignedUnits(k, u, d);
    currentBlock_.speed[i] = PulseSpeed(k, u, t);
    anyPulse = anyPulse || k > 0;
  }
  if (!anyPulse) {
    for (int i = 0; i < n; ++i) currentBlock_.speed[i] = kNoPulseSliceSpeed;
  }
  currentBlock_.code = CON_PMOVE;
  currentBlock_.sliceKind = SLICE_FAST_LINE;
  SendProfiledSlice(pathSpeed_, p);
  // The mark waits for the first slice with pulses, unless recordZeroDis is 1, when a slice
  // without pulses uses it up as well.
  if (theSystemSettings.recordZeroDis == 1 || anyPulse) firstSlice_ = 0;
  if (!last) return 1;
  planningStarted_ = 0;
  return 0;
}
