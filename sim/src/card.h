// One simulated card: four channels, the card registers, its switch and version.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "channel.h"
#include "fifo.h"
#include "inputs.h"
#include "interrupts.h"
#include "kvtsim/card_io.h"
#include "kvtsim/config.h"
#include "kvtsim/packet.h"
#include "register_map.h"
#include "watchdog_pwm.h"

namespace kvtsim {

class SimCard {
 public:
  static constexpr size_t kOutputHistory = 65536;  // output changes kept for inspection

  SimCard(int switchNumber, uint32_t version, uint32_t fifoWords = kDefaultFifoWords);

  uint32_t Read(uint32_t offset) const;
  // A write at card clock now; the card has been brought up to now.
  void Write(uint32_t offset, uint32_t value, uint64_t now);

  // Motion and the FIFO player: brings every channel to t, starting each FIFO packet on the
  // clock at which the one before it finished.
  void AdvanceTo(uint64_t t);
  // The earliest clock, at most limit, at which a channel's motion ends; kNever when none does.
  uint64_t NextEnd(uint64_t limit) const;
  SimChannel& Channel(int channel) { return channels_[static_cast<size_t>(channel - 1)]; }
  const SimChannel& Channel(int channel) const { return channels_[static_cast<size_t>(channel - 1)]; }

  int SwitchNumber() const { return switchNumber_; }
  uint32_t InterruptStatus() const { return interrupts_.Status(); }
  // The read acknowledges the timer bit.
  uint32_t ReadInterruptStatus() { return interrupts_.Read(); }
  void AndInterruptStatus(uint32_t mask) { interrupts_.And(mask); }
  void SetTimerPeriod(uint32_t period, uint64_t clock) { interrupts_.SetTimer(period, clock); }
  uint32_t TimerPeriod() const { return interrupts_.TimerPeriod(); }
  InterruptUnit& Interrupts() { return interrupts_; }
  const InterruptUnit& Interrupts() const { return interrupts_; }
  // CARD_REG_CONTROL bit 10 and CARD_REG_INT_CONFIG bit 6: the card may raise its line.
  bool LineEnabled() const;
  // Bits that enter the status word as a card-side cause would set them (test injection).
  void InjectInterruptBits(uint32_t mask) { interrupts_.Raise(mask, LineEnabled()); }
  // Done-source flags raised on a channel by a card-side cause.
  void RaiseDoneFlags(int channel, uint32_t flags);
  // Flags the channels raised become the selected axis events in the status word.
  void CollectAxisEvents();

  // The FIFO path: the driver's queue for this card, the card FIFO and its player.
  CardFifo& Fifo() { return fifo_; }
  const CardFifo& Fifo() const { return fifo_; }
  FifoState FifoView() const;
  // Starts what the FIFO can start at now (after a request that may have opened the way).
  void PlayFifo(uint64_t now) { fifo_.Play(*this, now); }
  // The card plays its FIFO: CARD_REG_CONTROL bits 0 and 1 are both set, and the watchdog has
  // not run out (an expiry holds the FIFO until the watchdog is started again).
  bool FifoGateOpen() const;
  // The player starts a FIFO entry; the inputs act on it at once, as on a start edge.
  void StartFifoEntry(int channel, const FifoEntryStart& entry, uint64_t now);
  std::vector<PacketRecord> Packets() const { return fifo_.Packets(); }

  // Inputs (hooks); each acts on the channels at now, to which the card has been brought.
  void SetAxisInput(int channel, AxisInput input, bool value, bool isLevel, uint64_t now) {
    inputs_.SetAxisInput(channel, input, value, isLevel, channels_, now);
  }
  void SetAlarm(bool value, bool isLevel, uint64_t now) { inputs_.SetAlarm(value, isLevel, channels_, now); }
  bool SetGeneralInput(int input, bool active) { return inputs_.SetGeneral(input, active); }
  bool SetDedicatedInput(int input, bool active, uint64_t now) {
    return inputs_.SetDedicated(input, active, channels_, now);
  }
  void SetSensors(int channel, const Sensors& s, uint64_t now) { inputs_.SetSensors(channel, s, channels_, now); }
  void WireRestInactive(uint64_t now) { inputs_.WireRestInactive(channels_, now); }
  const Sensors& SensorsOf(int channel) const { return inputs_.SensorsOf(channel); }
  bool SetIndexPeriod(int channel, uint32_t counts, uint32_t phase) {
    return inputs_.SetIndexPeriod(channel, counts, phase);
  }
  bool PulseIndex(int channel, uint64_t now) { return inputs_.PulseIndex(channel, channels_, now); }

  // Outputs and card services.
  uint32_t Outputs() const { return outputs_; }
  std::vector<OutputRecord> OutputHistory() const { return {outputHistory_.begin(), outputHistory_.end()}; }
  WatchdogState WatchdogNow(uint64_t now) const { return watchdog_.State(regs_[reg::kWatchdogTime / 4], now); }
  void SetWatchdogClearsOutputs(bool on) { watchdog_.SetClearsOutputs(on); }
  PwmState PwmNow() const { return pwm_.State(regs_[reg::kPwmPeriod / 4], regs_[reg::kPwmHigh / 4]); }
  // Stage 6: the card's auxiliary encoder 1 is channel 1's encoder input. Counts that entered
  // it since the last call move the channels that follow it (gear or handwheel) by the card's
  // ratio; a follower whose own pulses feed that input moves nothing (a configuration warning
  // on standard error, once a switch-on).
  void FollowAuxiliaryEncoder(uint64_t now);
  // The handwheel turned at a steady rate over a span of card time (counts per second).
  void TurnHandwheelAt(double countsPerSecond, uint64_t from, uint64_t until);
  // The counts of that turning due up to t enter auxiliary encoder 1.
  void TurnHandwheelTo(uint64_t t);
  // The command counter counts one finished FIFO item.
  void CountCommand() { ++regs_[reg::kCmdCounter / 4]; }

 private:
  uint32_t SfrInputs() const;
  uint32_t FifoChannelBits() const;  // bit c-1: channel c moves in a FIFO entry
  void WriteOutputs(uint32_t word, uint64_t now);
  void RecordOutputs(uint64_t clock, uint32_t word, bool watchdog);
  void RunChannels(uint64_t t);
  // RunChannels with the FIFO player: from one end of motion to the next while it has work.
  void RunChannelsAndFifo(uint64_t t);
  void ExpireWatchdog(uint64_t clock);

  int switchNumber_;
  uint32_t version_;
  std::array<SimChannel, 4> channels_{};
  std::array<uint32_t, reg::kCardWords> regs_{};  // card offsets; the channel windows are unused
  uint32_t outputs_ = reg::kOutputBits;           // all off
  std::deque<OutputRecord> outputHistory_;
  InputUnit inputs_;             // also holds CARD_REG_SIGNAL_CONFIG
  Watchdog watchdog_;
  Pwm pwm_;
  InterruptUnit interrupts_;
  CardFifo fifo_;
  uint64_t clock_ = 0;           // the card clock it has been brought to
  struct Turning {
    double rate = 0;             // counts per second
    uint64_t from = 0, until = 0;
    int64_t given = 0;           // counts of this turning entered so far
  } turning_;
  std::array<bool, kChannelsPerCard> guardWarned_{};
};

}  // namespace kvtsim
