// A card's interrupt unit: the timer, the interrupt status word, axis events entering it, and
// whether the card raises its interrupt line (the driver then signals the registered event).
#pragma once

#include <cstdint>

#include "card_clock.h"

namespace kvtsim {

namespace irq {

constexpr uint32_t kTimerBit = 1u << 0;          // status bit 0: a timer tick
constexpr uint32_t kControlLine = 1u << 10;      // CARD_REG_CONTROL: the card's interrupt line
constexpr uint32_t kConfigAxisEvents = 1u << 5;  // CARD_REG_INT_CONFIG: axis interrupts
constexpr uint32_t kConfigEnable = 1u << 6;      // CARD_REG_INT_CONFIG: interrupt enable
constexpr uint32_t kModeFactorEnable = 1u << 20; // AXIS_REG_MODE: the channel's events enabled
constexpr int kEnableShift = 9;                  // done-source bit 9+b enables event b
constexpr uint32_t kEventBits = 0x7F;            // events 0..6 (done-source flags 0..6)
constexpr uint32_t kSharedEvent = 1u << 6;       // event 6: status bit 29 for every channel
constexpr int kSharedEventBit = 29;

// Status bits of a channel's events (bits 0..6 of events): channel 1 bits 4-9, channel 2 bits
// 11-16, channel 3 bits 18-22 and channel 4 bits 24-28 (these two have no event 5), event 6
// bit 29 for all.
uint32_t StatusBitsOf(int channel, uint32_t events);

}  // namespace irq

class InterruptUnit {
 public:
  // Kind 13: ticks fall at clock + k x period (k >= 1); 0 stops the timer.
  void SetTimer(uint32_t period, uint64_t clock);
  uint32_t TimerPeriod() const { return period_; }
  uint64_t NextTick() const { return nextTick_; }  // kNever while the timer is off
  // Only every nth tick raises the line (the others still set bit 0).
  void SetDelivery(uint32_t everyNth) { deliveryEvery_ = everyNth ? everyNth : 1; }

  // The ticks up to clock t; each sets bit 0.
  void TicksUpTo(uint64_t t, bool lineEnabled);
  // Events that entered the status word (selected ones of a channel).
  void Raise(uint32_t statusBits, bool lineEnabled);

  uint32_t Status() const { return status_; }
  // Kind 11: the status as it stands; the read acknowledges the timer bit.
  uint32_t Read();
  // Kind 12: only the bits written as 1 stay.
  void And(uint32_t mask) { status_ &= mask; }

  // The line rose since the last call (several rises collapse into one).
  bool TakeLineRaised() {
    const bool raised = lineRaised_;
    lineRaised_ = false;
    return raised;
  }
  void CountSignal(bool delivered) { ++(delivered ? signalsSent_ : signalsLost_); }

  uint64_t Ticks() const { return ticks_; }
  uint64_t SignalsSent() const { return signalsSent_; }
  uint64_t SignalsLost() const { return signalsLost_; }

 private:
  uint32_t status_ = 0;
  uint32_t period_ = 0;
  uint64_t nextTick_ = kNever;
  uint32_t deliveryEvery_ = 1;
  uint64_t ticks_ = 0;
  bool lineRaised_ = false;
  uint64_t signalsSent_ = 0;
  uint64_t signalsLost_ = 0;
};

}  // namespace kvtsim
