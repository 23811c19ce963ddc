// One simulated card: register reads and writes by byte offset.
#include "card.h"

#include <algorithm>

namespace kvtsim {

SimCard::SimCard(int switchNumber, uint32_t version) : switchNumber_(switchNumber), version_(version) {}

uint32_t SimCard::SfrInputs() const {
  const uint32_t field = (reg::kSwitchBase - static_cast<uint32_t>(switchNumber_)) & 0x7;
  return (inputs_.RawSfr(channels_) & reg::kSfrInputBits) | (field << reg::kSwitchShift);
}

uint32_t SimCard::Read(uint32_t offset) const {
  if (offset < reg::kCardRegistersStart) {
    const uint32_t windowOffset = offset % reg::kChannelWindow;
    const uint32_t value = channels_[offset / reg::kChannelWindow].Read(windowOffset);
    if (windowOffset != reg::kStatus) return value;
    return value | inputs_.StatusBits(static_cast<int>(offset / reg::kChannelWindow) + 1, channels_);
  }
  switch (offset) {
    case reg::kInputs:
      return inputs_.RawInputs();
    case reg::kOutputs:
      return outputs_;
    case reg::kSfrInputs:
      return SfrInputs();
    case reg::kSignalConfig:
      return inputs_.SignalConfig();
    case reg::kFifoStatus:
      return watchdog_.StatusBits();  // empty FIFO, no channel running a FIFO entry
    case reg::kVersion:
      return version_;
    default:
      return regs_[offset / 4];
  }
}

void SimCard::RecordOutputs(uint64_t clock, uint32_t word, bool watchdog) {
  if (outputHistory_.size() >= kOutputHistory) outputHistory_.pop_front();
  outputHistory_.push_back({clock, word, outputs_, watchdog});
}

void SimCard::WriteOutputs(uint32_t word, uint64_t now) {
  const uint32_t bits = word & reg::kOutputBits;
  if (!(word & reg::kOutputCommand))
    outputs_ = bits;
  else if (word & reg::kOutputSet)
    outputs_ |= bits;
  else
    outputs_ &= bits;
  RecordOutputs(now, word, false);
}

void SimCard::Write(uint32_t offset, uint32_t value, uint64_t now) {
  if (offset < reg::kCardRegistersStart) {
    const uint32_t windowOffset = offset % reg::kChannelWindow;
    channels_[offset / reg::kChannelWindow].Write(windowOffset, value, now);
    // A start, or a new home mode: the inputs act on the channel at once.
    if (windowOffset == reg::kMode) inputs_.Apply(static_cast<int>(offset / reg::kChannelWindow) + 1, channels_, now);
    return;
  }
  switch (offset) {
    case reg::kInputs:
    case reg::kSfrInputs:
    case reg::kFifoStatus:
    case reg::kVersion:
      return;  // read-only on the card
    case reg::kOutputs:
      WriteOutputs(value, now);
      return;
    case reg::kSignalConfig:
      inputs_.SetSignalConfig(value, channels_, now);
      return;
    case reg::kControl: {
      const uint32_t before = regs_[offset / 4];
      regs_[offset / 4] = value;
      watchdog_.ControlWritten(before, value, regs_[reg::kWatchdogTime / 4], now);
      pwm_.ControlWritten(before, value, now);
      if (watchdog_.Deadline() <= now) ExpireWatchdog(now);
      return;
    }
    case reg::kWatchdogTime:
      regs_[offset / 4] = value;
      watchdog_.TimeWritten(value, now);
      if (watchdog_.Deadline() <= now) ExpireWatchdog(now);
      return;
    default:
      regs_[offset / 4] = value;
      return;
  }
}

void SimCard::RunChannels(uint64_t t) {
  for (int ch = 1; ch <= kChannelsPerCard; ++ch)
    if (Channel(ch).Moving()) inputs_.Run(ch, channels_, t);
}

void SimCard::AdvanceTo(uint64_t t) {
  const uint64_t expiry = watchdog_.Deadline();
  if (expiry <= t) {
    RunChannels(expiry);
    ExpireWatchdog(expiry);
  }
  RunChannels(t);
}

uint64_t SimCard::NextEnd(uint64_t limit) const {
  uint64_t first = watchdog_.Deadline() <= limit ? watchdog_.Deadline() : kNever;
  for (int ch = 1; ch <= kChannelsPerCard; ++ch)
    if (Channel(ch).Moving()) first = std::min(first, inputs_.NextEvent(ch, channels_, limit));
  return first;
}

void SimCard::ExpireWatchdog(uint64_t clock) {
  watchdog_.Expire(clock);
  for (SimChannel& c : channels_) c.StopAtOnce(StopCause::Watchdog, clock);
  if (watchdog_.ClearsOutputs()) {
    outputs_ = reg::kOutputBits;
    RecordOutputs(clock, 0, true);
  }
}

uint32_t SimCard::ReadInterruptStatus() {
  const uint32_t status = interruptStatus_;
  interruptStatus_ &= ~kTimerBit;
  return status;
}

void SimCard::SetTimerPeriod(uint32_t period, uint64_t clock) {
  timerPeriod_ = period;
  timerStart_ = clock;
}

void SimCard::TakePacket(const PacketRecord& packet) {
  if (packets_.size() >= kPacketHistory) packets_.pop_front();
  packets_.push_back(packet);
}

}  // namespace kvtsim
