// A channel's compare output.
#include "compare_output.h"

namespace kvtsim {

namespace {

bool OnFor(const CompareOutput::Inputs& in) {
  if (!in.enabled) return false;
  if (in.absolute) {
    const int64_t e = in.encoder;
    // Both registers are widened to signed 64 bits before the comparison, so a negative counter is
    // below every bound and turns the output off.
    return static_cast<int64_t>(in.low) <= e && e < static_cast<int64_t>(in.high);
  }
  // The closed end is opposite to the absolute case: with low 2 and high 5 this is on at 5, 4 and
  // 3 remaining, the absolute one at counts 2, 3 and 4.
  return in.moving && in.low < in.remaining && in.remaining <= in.high;
}

}  // namespace

void CompareOutput::Update(const Inputs& in, uint64_t clock, int64_t position) {
  const bool on = OnFor(in);
  if (on == on_) return;
  on_ = on;
  if (transitions_.size() >= kHistory) transitions_.pop_front();
  transitions_.push_back({clock, on, position});
}

uint64_t CompareOutput::PulsesToChange(const Inputs& in) {
  if (!in.enabled || in.absolute || !in.moving) return kNoChange;
  // The output changes when the remainder falls to high (on) or to low (off).
  if (in.remaining > in.high) return in.remaining - in.high;
  // With low 2 and high 5, 10 remaining gives 5 pulses, then 5 remaining gives 3.
  if (in.remaining > in.low) return in.remaining - in.low;
  return kNoChange;
}

CompareOutputState CompareOutput::State(bool enabled) const {
  CompareOutputState s;
  s.enabled = enabled;
  s.on = on_;
  s.transitions.assign(transitions_.begin(), transitions_.end());
  return s;
}

}  // namespace kvtsim
