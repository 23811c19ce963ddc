// A card's interrupt unit: timer ticks, the status word and the card's interrupt line.
#include "interrupts.h"

namespace kvtsim {

namespace irq {

namespace {

struct ChannelField {
  int shift;      // status bit of event 0
  uint32_t mask;  // events the field holds
};

constexpr ChannelField kFields[] = {{4, 0x3F}, {11, 0x3F}, {18, 0x1F}, {24, 0x1F}};

}  // namespace

uint32_t StatusBitsOf(int channel, uint32_t events) {
  if (channel < 1 || channel > 4) return 0;
  const ChannelField& f = kFields[channel - 1];
  return ((events & f.mask) << f.shift) | ((events & kSharedEvent) ? 1u << kSharedEventBit : 0);
}

}  // namespace irq

void InterruptUnit::SetTimer(uint32_t period, uint64_t clock) {
  period_ = period;
  nextTick_ = period == 0 || clock > kNever - period ? kNever : clock + period;
}

void InterruptUnit::TicksUpTo(uint64_t t, bool lineEnabled) {
  if (t < nextTick_) return;
  const uint64_t n = (t - nextTick_) / period_ + 1;
  const uint64_t first = ticks_ + 1;
  ticks_ += n;
  const uint64_t span = n * period_;
  nextTick_ = nextTick_ > kNever - span ? kNever : nextTick_ + span;
  status_ |= irq::kTimerBit;
  // Ticks first..ticks_ passed: the line rises if one of them is a delivered one.
  if (lineEnabled && ticks_ / deliveryEvery_ > (first - 1) / deliveryEvery_) lineRaised_ = true;
}

void InterruptUnit::Raise(uint32_t statusBits, bool lineEnabled) {
  if (statusBits == 0) return;
  status_ |= statusBits;
  if (lineEnabled) lineRaised_ = true;
}

uint32_t InterruptUnit::Read() {
  const uint32_t status = status_;
  status_ &= ~irq::kTimerBit;
  return status;
}

}  // namespace kvtsim
