// The card's watchdog (a countdown that stops every channel when it runs out) and its PWM output.
#pragma once

#include <cstdint>

#include "card_clock.h"
#include "kvtsim/card_io.h"

namespace kvtsim {

class Watchdog {
 public:
  static constexpr uint32_t kRunBits = 3u << 8;      // CARD_REG_CONTROL: runs while both are set
  static constexpr uint32_t kExpiredBit = 1u << 22;  // CARD_REG_FIFO_STATUS

  // CARD_REG_CONTROL written; time is CARD_REG_WATCHDOG_TIME. Both bits coming on (re)starts
  // the countdown from time and clears the expired bit; either going off stops it.
  void ControlWritten(uint32_t before, uint32_t after, uint32_t time, uint64_t now);
  // CARD_REG_WATCHDOG_TIME written: a running countdown starts again from the new time.
  void TimeWritten(uint32_t time, uint64_t now);
  // The clock at which it runs out; kNever when it is not counting down.
  uint64_t Deadline() const { return counting_ ? deadline_ : kNever; }
  void Expire(uint64_t clock);
  uint32_t StatusBits() const { return expired_ ? kExpiredBit : 0; }
  void SetClearsOutputs(bool on) { clearsOutputs_ = on; }
  bool ClearsOutputs() const { return clearsOutputs_; }
  WatchdogState State(uint32_t time, uint64_t now) const;

 private:
  bool running_ = false;
  bool counting_ = false;  // running and not yet expired
  bool expired_ = false;
  bool clearsOutputs_ = false;
  uint64_t deadline_ = 0;
  uint64_t expiredAt_ = 0;
  uint32_t expiries_ = 0;
  uint32_t reloads_ = 0;
};

class Pwm {
 public:
  static constexpr uint32_t kEnableBits = 3u << 26;  // CARD_REG_CONTROL: on while both are set

  void ControlWritten(uint32_t before, uint32_t after, uint64_t now);
  PwmState State(uint32_t period, uint32_t high) const;

 private:
  bool on_ = false;
  uint64_t since_ = 0;
};

}  // namespace kvtsim
