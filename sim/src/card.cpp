// One simulated card: register reads and writes by byte offset.
#include "card.h"

#include <algorithm>
#include <cstdio>

namespace kvtsim {

namespace {

// The level is cut to 12 bits so that a larger one cannot spill into the watchdog and channel bits
// of the same status word.
constexpr uint32_t kFifoLevelBits = 0xFFF;
constexpr int kFifoChannelShift = 28;  // CARD_REG_FIFO_STATUS bit 27+c for channel c
constexpr uint32_t kFifoGateBits = 0x3;  // CARD_REG_CONTROL bits 0 and 1: the card plays its FIFO
constexpr int kAuxiliaryEncoderChannel = 1;  // its encoder input is the card's auxiliary encoder 1

}  // namespace

SimCard::SimCard(int switchNumber, uint32_t version, uint32_t fifoWords)
    : switchNumber_(switchNumber), version_(version), fifo_(fifoWords) {
  // The second number is the axis number across cards: with four channels a card, switch 2 channel
  // 3 becomes (2 - 1) * 4 + 3 = 7.
  for (int ch = 1; ch <= kChannelsPerCard; ++ch) Channel(ch).SetPlace(ch, (switchNumber - 1) * kChannelsPerCard + ch);
}

void SimCard::FollowAuxiliaryEncoder(uint64_t now) {
  const SimChannel& aux = Channel(kAuxiliaryEncoderChannel);
  // Taken before the loop and whether or not a channel follows, so counts that arrive while nobody
  // follows are used up and do not move a later follower.
  const int64_t counts = Channel(kAuxiliaryEncoderChannel).TakeEnteredCounts();
  for (int ch = 1; ch <= kChannelsPerCard; ++ch) {
    SimChannel& c = Channel(ch);
    if (!c.Following()) {
      guardWarned_[static_cast<size_t>(ch - 1)] = false;
      continue;
    }
    // Its own pulses in the input it follows would feed back on themselves.
    const bool feedback = (ch == kAuxiliaryEncoderChannel && aux.OwnEncoder()) ||
                          (aux.Encoder().Kind() == EncoderSourceKind::Axis && aux.Encoder().SourceAxis() == c.LogicalAxis());
    if (feedback) {
      if (!guardWarned_[static_cast<size_t>(ch - 1)])
        std::fprintf(stderr, "kvtsim: card %d channel %d follows an encoder its own pulses feed; it does not move\n",
                     switchNumber_, ch);
      guardWarned_[static_cast<size_t>(ch - 1)] = true;
      continue;
    }
    // Tested only after the feedback guard, so the warning appears even while the encoder stands
    // still.
    if (counts == 0) continue;
    // Both directions are asked for because the sign of the pulses is known only once Follow has
    // applied the gear ratio.
    c.Follow(counts, regs_[reg::kGearNumerator / 4], regs_[reg::kGearDenominator / 4],
             inputs_.LimitBlocks(ch, +1, channels_), inputs_.LimitBlocks(ch, -1, channels_), now);
  }
}

// Replaces a turning still under way; counts of it not yet entered are dropped.
void SimCard::TurnHandwheelAt(double countsPerSecond, uint64_t from, uint64_t until) {
  turning_ = {countsPerSecond, from, until, 0};
}

void SimCard::TurnHandwheelTo(uint64_t t) {
  if (turning_.rate == 0 || t <= turning_.from) return;
  const uint64_t end = std::min(t, turning_.until);
  // The total since the start is computed afresh and only the difference entered, so rounding does
  // not add up. At 1000 counts a second from clock 0, clock 50,000 gives 1.50, so 1 count; clock
  // 100,000 gives 3.003, so 2 more.
  const auto due = static_cast<int64_t>(turning_.rate * static_cast<double>(end - turning_.from) /
                                        static_cast<double>(kCardClocksPerSecond));
  if (due != turning_.given) Channel(kAuxiliaryEncoderChannel).AddEncoderCounts(due - turning_.given, end);
  turning_.given = due;
  if (t >= turning_.until) turning_ = {};
}

uint32_t SimCard::SfrInputs() const {
  // The switch reads back counted down from a base, modulo 8, so a higher switch number gives a
  // lower field until it wraps.
  const uint32_t field = (reg::kSwitchBase - static_cast<uint32_t>(switchNumber_)) & 0x7;
  return (inputs_.RawSfr(channels_) & reg::kSfrInputBits) | (field << reg::kSwitchShift);
}

uint32_t SimCard::Read(uint32_t offset) const {
  if (offset < reg::kCardRegistersStart) {
    const uint32_t windowOffset = offset % reg::kChannelWindow;
    const uint32_t value = channels_[offset / reg::kChannelWindow].Read(windowOffset);
    if (windowOffset != reg::kStatus) return value;
    // The channel supplies the done, latch and position error bits; the input unit adds its own
    // for the same channel, numbered from 1.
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
      return (fifo_.Level() & kFifoLevelBits) | watchdog_.StatusBits() | (FifoChannelBits() << kFifoChannelShift);
    case reg::kVersion:
      return version_;
    default:
      return regs_[offset / 4];
  }
}

// Call it after outputs_ has changed, since the entry stores the resulting state beside the word
// written.
void SimCard::RecordOutputs(uint64_t clock, uint32_t word, bool watchdog) {
  if (outputHistory_.size() >= kOutputHistory) outputHistory_.pop_front();
  outputHistory_.push_back({clock, word, outputs_, watchdog});
}

// Without the command bit the word replaces all outputs. With it, the set form ORs and the other
// form ANDs: from 1100, set with 0001 gives 1101, and the AND form with 0100 then leaves 0100. In
// the AND form a 0 clears and a 1 keeps.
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
      WriteOutputs(value, now);
      return;
    case reg::kSignalConfig:
      inputs_.SetSignalConfig(value, channels_, now);
      CollectAxisEvents();  // an input it enables may have stopped a move
      return;
    case reg::kControl: {
      const uint32_t before = regs_[offset / 4];
      // Stored before the units are told, because LineEnabled, used when the events are collected
      // below, reads the control word from regs_; the old value is kept for those that compare the
      // two.
      regs_[offset / 4] = value;
      watchdog_.ControlWritten(before, value, regs_[reg::kWatchdogTime / 4], now);
      pwm_.ControlWritten(before, value, now);
      for (SimChannel& c : channels_) c.ControlWritten(value, now);
      // The card already stands at now, so a deadline that this write puts at or before now
      // expires here and not at the next advance.
      if (watchdog_.Deadline() <= now) ExpireWatchdog(now);
      CollectAxisEvents();
      return;
    }
    case reg::kWatchdogTime:
      regs_[offset / 4] = value;
      watchdog_.TimeWritten(value, now);
      if (watchdog_.Deadline() <= now) ExpireWatchdog(now);
      CollectAxisEvents();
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

bool SimCard::FifoGateOpen() const {
  return (regs_[reg::kControl / 4] & kFifoGateBits) == kFifoGateBits && watchdog_.StatusBits() == 0;
}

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

void SimCard::StartFifoEntry(int channel, const FifoEntryStart& entry, uint64_t now) {
  Channel(channel).StartFifoEntry(entry, now);
  inputs_.Apply(channel, channels_, now);
}

void SimCard::RunChannels(uint64_t t) {
  for (int ch = 1; ch <= kChannelsPerCard; ++ch)
    if (Channel(ch).Moving()) inputs_.Run(ch, channels_, t);
}

void SimCard::RunChannelsAndFifo(uint64_t t) {
  t = std::max(t, clock_);  // the channels are there already
  if (fifo_.Idle()) {
    RunChannels(t);
    clock_ = t;
    return;
  }
  // A hook may have freed a channel since the card was last brought here.
  fifo_.Play(*this, clock_);
  // Step from one end of motion to the next, so that the next packet starts on its clock (and
  // a channel that goes on with an entry at once raises no stop event there).
  for (;;) {
    // NextEnd gives kNever when nothing ends, and the minimum then makes this the last step. With
    // ends at 500 and 800 and t = 1000, the steps are 500, 800 and 1000.
    const uint64_t end = std::min(NextEnd(t), t);
    RunChannels(end);
    clock_ = end;
    fifo_.Play(*this, end);
    if (end >= t) return;
    // Must follow Play: starting an entry withdraws the channel's pending stop flag, and
    // collecting first would already have raised the event.
    CollectAxisEvents();
  }
}

void SimCard::AdvanceTo(uint64_t t) {
  const uint64_t expiry = watchdog_.Deadline();
  // Time is split at the deadline, so motion is cut off on that clock however far the card is
  // advanced. With a deadline of 600 and t = 1000, channels run to 600, are stopped there, and the
  // rest of the span follows.
  if (expiry <= t) {
    RunChannelsAndFifo(expiry);
    ExpireWatchdog(expiry);
  }
  RunChannelsAndFifo(t);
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
    // Taking the flags clears them even when the tests below reject them, so enabling events later
    // does not deliver old ones.
    const uint32_t raised = c.TakeRaisedFlags();
    if (raised == 0 || !axisEvents || !(c.Read(reg::kMode) & irq::kModeFactorEnable)) continue;
    // The enables are shifted down to line up with the flags: raised 101 with only 100 enabled
    // passes 100.
    const uint32_t selected = (c.Read(reg::kDoneSource) >> irq::kEnableShift) & irq::kEventBits;
    interrupts_.Raise(irq::StatusBitsOf(ch, raised & selected), LineEnabled());
  }
}

void SimCard::RaiseDoneFlags(int channel, uint32_t flags) {
  Channel(channel).RaiseFlags(flags);
  CollectAxisEvents();
}

uint64_t SimCard::NextEnd(uint64_t limit) const {
  // The watchdog deadline counts as an end too, since its expiry stops the channels.
  uint64_t first = watchdog_.Deadline() <= limit ? watchdog_.Deadline() : kNever;
  for (int ch = 1; ch <= kChannelsPerCard; ++ch)
    if (Channel(ch).Moving()) first = std::min(first, inputs_.NextEvent(ch, channels_, limit));
  return first;
}

// The watchdog cause holds no remainder, so a move stopped here cannot be resumed by a new start
// edge. The stop flags are only raised here; the callers collect them as axis events afterwards.
void SimCard::ExpireWatchdog(uint64_t clock) {
  watchdog_.Expire(clock);
  for (SimChannel& c : channels_) c.StopAtOnce(StopCause::Watchdog, clock);
  if (watchdog_.ClearsOutputs()) {
    // A set bit means off, so this switches all outputs off; the history entry carries word 0 and
    // the watchdog mark because no write caused it.
    outputs_ = reg::kOutputBits;
    RecordOutputs(clock, 0, true);
  }
}

}  // namespace kvtsim
