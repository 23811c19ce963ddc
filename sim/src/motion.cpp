// The pulse generator: ramp steps, the deceleration point and exact pulse accumulation.
#include "motion.h"

#include <algorithm>

namespace kvtsim {

namespace {

constexpr uint64_t kThousandths = 1000;

Wide Denominator(uint32_t range) { return static_cast<Wide>(range) * kCardClocksPerSecond * kThousandths; }

}  // namespace

double CountToPps(uint32_t count, uint32_t range, uint32_t multiple) {
  const double r = range ? range : 1;
  return static_cast<double>(count) * kPulsesPerCount / r * multiple / kThousandths;
}

double StepPeriodToPps2(uint32_t clocksPerStep, uint32_t range, uint32_t multiple) {
  const double period = clocksPerStep ? clocksPerStep : 1;
  return CountToPps(1, range, multiple) * static_cast<double>(kCardClocksPerSecond) / period;
}

uint32_t EffectiveCount(uint32_t registerValue) { return std::clamp(registerValue, reg::kMinSpeedCount, reg::kMaxSpeedCount); }

void Move::Start(const MoveSetup& setup, uint64_t now, const RampRegisters& live) {
  setup_ = setup;
  setup_.range = setup.range ? setup.range : 1;
  setup_.startCount = EffectiveCount(setup.startCount);
  active_ = true;
  time_ = now;
  remaining_ = setup.continuous ? 0 : setup.count;
  n_ = setup_.startCount;
  denominator_ = Denominator(setup_.range);
  acc_ = 0;
  ending_ = false;
  stopping_ = false;
  slowed_ = false;
  stepPending_ = false;
  if (IsPoint() && remaining_ == 0) {
    active_ = false;
    return;
  }
  Arm(live);
}

uint32_t Move::Goal(const RampRegisters& live) const {
  if (stopping_) return std::min(n_, setup_.startCount);
  if (!setup_.profiled) return n_;  // constant speed: no ramp of its own
  if (ending_ || slowed_) return setup_.startCount;
  return std::max(EffectiveCount(live.drive), setup_.startCount);  // below the start count: runs at it
}

uint32_t Move::Period(bool up, const RampRegisters& live) const {
  return std::max<uint32_t>(1, up ? live.accel : live.decel);
}

void Move::Arm(const RampRegisters& live) {
  if (stepPending_) return;
  const uint32_t goal = Goal(live);
  if (n_ == goal) return;
  stepUp_ = n_ < goal;
  nextStep_ = time_ + Period(stepUp_, live);
  stepPending_ = true;
}

void Move::Step(const RampRegisters& live) {
  stepPending_ = false;
  if (setup_.profiled && IsPoint() && !ending_ && !stopping_ && DecelNeeded(live)) ending_ = true;
  const uint32_t goal = Goal(live);
  // A step goes the way its period was counted; when the ramp turns, a new period begins.
  if (stepUp_ && n_ < goal) ++n_;
  else if (!stepUp_ && n_ > goal) --n_;
  Arm(live);
}

Wide Move::RampDownNumerator(const RampRegisters& live) const {
  // D(n) x denominator = DECEL x 1007 x M x (sum of k for k = s+1..n): the pulses of a ramp
  // down from here to the start count, one DECEL period at each count above it.
  const Wide s = setup_.startCount;
  const Wide n = n_;
  const Wide sum = n > s ? (n * (n + 1) - s * (s + 1)) / 2 : 0;
  return static_cast<Wide>(Period(false, live)) * kPulsesPerCount * setup_.multiple * sum;
}

// Starting the ramp down now emits (acc + X) / denominator pulses exactly, X being
// RampDownNumerator, since the accumulator only ever adds. The deceleration point is the first
// clock at which that covers the rest of the count: the count then runs out as the ramp reaches
// the start count, neither a pulse early nor late (a pulse lasts many steps down there).
bool Move::DecelNeeded(const RampRegisters& live) const {
  return static_cast<Wide>(remaining_) * denominator_ <= acc_ + RampDownNumerator(live);
}

uint64_t Move::ClocksToDecelPoint(const RampRegisters& live) const {
  // The accumulator gains Rate() a clock and the ramp's numerator stays: the first clock with
  // remaining x denominator <= total numerator gained since now + acc + X.
  const Wide need = static_cast<Wide>(remaining_) * denominator_;
  const Wide have = acc_ + RampDownNumerator(live);
  if (need <= have) return 0;
  const Wide rate = Rate();
  const Wide clocks = (need - have + rate - 1) / rate;
  return clocks > kNever ? kNever : static_cast<uint64_t>(clocks);
}

uint64_t Move::ClocksFor(uint64_t pulses) const {
  if (pulses == 0) return 0;
  const Wide need = static_cast<Wide>(pulses) * denominator_ - acc_;
  const Wide rate = Rate();
  const Wide clocks = (need + rate - 1) / rate;
  return clocks > kNever ? kNever : static_cast<uint64_t>(clocks);
}

uint64_t Move::Emit(uint64_t clocks) {
  const Wide total = acc_ + Rate() * clocks;
  const uint64_t pulses = static_cast<uint64_t>(total / denominator_);
  acc_ = total % denominator_;
  if (IsPoint()) remaining_ -= pulses;
  time_ += clocks;
  return pulses;
}

Move::Progress Move::AdvanceTo(uint64_t t, const RampRegisters& live, uint64_t pulseCap) {
  Progress p;
  while (active_ && time_ < t) {
    uint64_t until = t;
    if (stepPending_) until = std::min(until, nextStep_);
    bool decelPoint = false;
    if (setup_.profiled && IsPoint() && !ending_ && !stopping_ && !stepPending_) {
      const uint64_t c = ClocksToDecelPoint(live);
      if (c <= until - time_) {
        until = time_ + c;
        decelPoint = true;
      }
    }
    if (pulseCap != kNoPulseCap) {
      // The cap's pulse, unless the count runs out first or on it (the end then wins).
      const uint64_t left = pulseCap - p.pulses;
      const uint64_t c = ClocksFor(left);
      if (c <= until - time_ && !(IsPoint() && remaining_ <= left)) {
        p.pulses += Emit(c);  // at most one pulse a clock, so exactly left of them
        return p;
      }
    }
    if (IsPoint()) {
      const uint64_t e = ClocksFor(remaining_);
      if (e <= until - time_) {
        p.pulses += Emit(e);
        active_ = false;
        p.end = MoveEnd::CountReached;
        return p;
      }
    }
    p.pulses += Emit(until - time_);
    if (decelPoint) {
      ending_ = true;
      Arm(live);
    } else if (stepPending_ && time_ == nextStep_) {
      Step(live);
    }
    if (stopping_ && n_ <= setup_.startCount) {
      active_ = false;
      p.end = MoveEnd::Stopped;
      return p;
    }
  }
  return p;
}

void Move::DriveChanged(const RampRegisters& live) {
  if (!active_ || stopping_) return;
  if (!setup_.profiled) {
    n_ = EffectiveCount(live.drive);
    return;
  }
  Arm(live);
}

void Move::SetSlowDown(bool active, const RampRegisters& live) {
  if (!active_ || slowed_ == active) return;
  slowed_ = active;
  // A step under way in the other direction gives way to the new goal.
  if (stepPending_ && stepUp_ != (n_ < Goal(live))) stepPending_ = false;
  Arm(live);
}

bool Move::BeginDecelStop(const RampRegisters& live) {
  if (!active_) return false;
  stopping_ = true;
  if (n_ <= setup_.startCount) {
    active_ = false;
    return true;
  }
  if (stepUp_) stepPending_ = false;  // a step up in progress gives way to the ramp down
  Arm(live);
  return false;
}

Motion Move::Phase() const {
  if (!active_) return Motion::Idle;
  if (ending_ || stopping_) return Motion::Decelerating;
  if (stepPending_) return stepUp_ ? Motion::Starting : Motion::Decelerating;
  return Motion::Running;
}

}  // namespace kvtsim
