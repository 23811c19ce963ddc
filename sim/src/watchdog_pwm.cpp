// The watchdog countdown and the PWM state.
#include "watchdog_pwm.h"

#include <algorithm>

namespace kvtsim {

namespace {

// Turns register writes and clock values passed in by the caller into countdown and PWM state.
// Nothing here advances time: a countdown ends only when Expire is called, with Deadline giving
// the clock for it. State then copies the result into a report.
bool Both(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

}  // namespace

void Watchdog::ControlWritten(uint32_t before, uint32_t after, uint32_t time, uint64_t now) {
  const bool was = Both(before, kRunBits);
  running_ = Both(after, kRunBits);
  // Rewriting control with both bits still set leaves the deadline alone, and an expired countdown
  // starts again only after a bit has gone off and both are back on.
  if (running_ && !was) {
    expired_ = false;
    counting_ = true;
    deadline_ = now + time;
  } else if (!running_) {
    counting_ = false;
  }
}

void Watchdog::TimeWritten(uint32_t time, uint64_t now) {
  ++reloads_;
  if (counting_) deadline_ = now + time;
}

void Watchdog::Expire(uint64_t clock) {
  counting_ = false;
  expired_ = true;
  expiredAt_ = clock;
  ++expiries_;
}

WatchdogState Watchdog::State(uint32_t time, uint64_t now) const {
  WatchdogState s;
  s.running = running_;
  s.expired = expired_;
  s.timeClocks = time;
  // The comparison guards the unsigned subtraction: deadline 100 at clock 105 gives 0 instead of
  // wrapping.
  s.remainingClocks = counting_ && deadline_ > now ? deadline_ - now : 0;
  s.expiredAt = expiredAt_;
  s.expiries = expiries_;
  s.reloads = reloads_;
  s.clearsOutputs = clearsOutputs_;
  return s;
}

void Pwm::ControlWritten(uint32_t before, uint32_t after, uint64_t now) {
  on_ = Both(after, kEnableBits);
  if (on_ && !Both(before, kEnableBits)) since_ = now;
}

PwmState Pwm::State(uint32_t period, uint32_t high) const {
  PwmState s;
  s.enabled = on_;
  s.periodClocks = period;
  s.highClocks = high;
  s.frequencyHz = period ? static_cast<double>(kCardClocksPerSecond) / period : 0;
  // Capped: high 150 over period 100 gives 1.0.
  s.duty = period ? std::min(1.0, static_cast<double>(high) / period) : 0;
  s.sinceClock = since_;
  return s;
}

}  // namespace kvtsim
