// One simulated card: register reads and writes by byte offset.
#include "card.h"

#include <algorithm>

namespace kvtsim {

namespace {

constexpr uint32_t kFifoLevelBits = 0xFFF;
constexpr int kFifoChannelShift = 28;  // CARD_REG_FIFO_STATUS bit 27+c for channel c
constexpr uint32_t kFifoGateBits = 0x3;  // CARD_REG_CONTROL bits 0 and 1: the card plays its FIFO

}  // namespace

SimCard::SimCard(int switchNumber, uint32_t version, uint32_t fifoWords)
    : switchNumber_(switchNumber), version_(version), fifo_(fifoWords) {
  regs_[reg::kSignalConfig / 4] = reg::kSignalConfigPowerOn;
}

uint32_t SimCard::SfrInputs() const {
  const uint32_t field = (reg::kSwitchBase - static_cast<uint32_t>(switchNumber_)) & 0x7;
  return (~sfrLevels_ & reg::kSfrInputBits) | (field << reg::kSwitchShift);
}

uint32_t SimCard::Read(uint32_t offset) const {
  if (offset < reg::kCardRegistersStart)
    return channels_[offset / reg::kChannelWindow].Read(offset % reg::kChannelWindow);
  switch (offset) {
    case reg::kInputs:
      return ~generalLevels_ & reg::kGeneralInputBits;
    case reg::kOutputs:
      return outputs_;
    case reg::kSfrInputs:
      return SfrInputs();
    case reg::kFifoStatus:
      return (fifo_.Level() & kFifoLevelBits) | (FifoChannelBits() << kFifoChannelShift);
    case reg::kVersion:
      return version_;
    default:
      return regs_[offset / 4];
  }
}

void SimCard::WriteOutputs(uint32_t word) {
  const uint32_t bits = word & reg::kOutputBits;
  if (!(word & reg::kOutputCommand))
    outputs_ = bits;
  else if (word & reg::kOutputSet)
    outputs_ |= bits;
  else
    outputs_ &= bits;
}

void SimCard::Write(uint32_t offset, uint32_t value, uint64_t now) {
  if (offset < reg::kCardRegistersStart) {
    channels_[offset / reg::kChannelWindow].Write(offset % reg::kChannelWindow, value, now);
    CollectAxisEvents();  // a mode write may have stopped or ended a move
    return;
  }
  switch (offset) {
    case reg::kInputs:
    case reg::kSfrInputs:
    case reg::kFifoStatus:
    case reg::kVersion:
      return;  // read-only on the card
    case reg::kOutputs:
      WriteOutputs(value);
      return;
    default:
      regs_[offset / 4] = value;
      return;
  }
}

uint32_t SimCard::FifoChannelBits() const {
  uint32_t bits = 0;
  for (int c = 1; c <= kChannelsPerCard; ++c)
    if (Channel(c).FifoEntryMoving()) bits |= 1u << (c - 1);
  return bits;
}

bool SimCard::FifoGateOpen() const { return (regs_[reg::kControl / 4] & kFifoGateBits) == kFifoGateBits; }

FifoState SimCard::FifoView() const {
  FifoState f;
  f.level = fifo_.Level();
  f.capacity = fifo_.Capacity();
  f.queued = fifo_.Queued();
  f.inFifo = fifo_.InFifo();
  f.playing = fifo_.Playing();
  f.gateOpen = FifoGateOpen();
  f.played = fifo_.PlayedCount();
  f.dropped = fifo_.DroppedCount();
  f.channelsBusy = FifoChannelBits();
  return f;
}

void SimCard::AdvanceTo(uint64_t t) {
  if (fifo_.Idle()) {
    for (SimChannel& c : channels_)
      if (c.Moving()) c.AdvanceTo(t);
  } else {
    // Step from one end of motion to the next, so that the next packet starts on its clock
    // (and a channel that goes on with an entry at once raises no stop event there).
    for (;;) {
      const uint64_t end = std::min(NextEnd(t), t);
      for (SimChannel& c : channels_)
        if (c.Moving()) c.AdvanceTo(end);
      fifo_.Play(*this, end);
      if (end >= t) break;
      CollectAxisEvents();
    }
  }
  CollectAxisEvents();
  interrupts_.TicksUpTo(t, LineEnabled());
}

bool SimCard::LineEnabled() const {
  return (regs_[reg::kControl / 4] & irq::kControlLine) && (regs_[reg::kIntConfig / 4] & irq::kConfigEnable);
}

void SimCard::CollectAxisEvents() {
  const bool axisEvents = regs_[reg::kIntConfig / 4] & irq::kConfigAxisEvents;
  for (int ch = 1; ch <= static_cast<int>(channels_.size()); ++ch) {
    SimChannel& c = channels_[static_cast<size_t>(ch - 1)];
    const uint32_t raised = c.TakeRaisedFlags();
    if (raised == 0 || !axisEvents || !(c.Read(reg::kMode) & irq::kModeFactorEnable)) continue;
    const uint32_t selected = (c.Read(reg::kDoneSource) >> irq::kEnableShift) & irq::kEventBits;
    interrupts_.Raise(irq::StatusBitsOf(ch, raised & selected), LineEnabled());
  }
}

void SimCard::RaiseDoneFlags(int channel, uint32_t flags) {
  Channel(channel).RaiseFlags(flags);
  CollectAxisEvents();
}

uint64_t SimCard::NextEnd(uint64_t limit) const {
  uint64_t first = kNever;
  for (const SimChannel& c : channels_)
    if (c.Moving()) first = std::min(first, c.NextEnd(limit));
  return first;
}

}  // namespace kvtsim
