// One simulated card: four channels, the card registers, its switch and version.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "channel.h"
#include "inputs.h"
#include "kvtsim/card_io.h"
#include "kvtsim/packet.h"
#include "register_map.h"
#include "watchdog_pwm.h"

namespace kvtsim {

class SimCard {
 public:
  static constexpr size_t kPacketHistory = 65536;  // packets kept for inspection
  static constexpr size_t kOutputHistory = 65536;  // output changes kept for inspection

  SimCard(int switchNumber, uint32_t version);

  uint32_t Read(uint32_t offset) const;
  // A write at card clock now; the card has been brought up to now.
  void Write(uint32_t offset, uint32_t value, uint64_t now);

  // Motion: brings every channel to t.
  void AdvanceTo(uint64_t t);
  // The earliest clock, at most limit, at which a channel's motion ends; kNever when none does.
  uint64_t NextEnd(uint64_t limit) const;
  SimChannel& Channel(int channel) { return channels_[static_cast<size_t>(channel - 1)]; }
  const SimChannel& Channel(int channel) const { return channels_[static_cast<size_t>(channel - 1)]; }

  int SwitchNumber() const { return switchNumber_; }
  uint32_t InterruptStatus() const { return interruptStatus_; }
  // The read acknowledges the timer bit.
  uint32_t ReadInterruptStatus();
  void AndInterruptStatus(uint32_t mask) { interruptStatus_ &= mask; }
  void SetTimerPeriod(uint32_t period, uint64_t clock);
  uint32_t TimerPeriod() const { return timerPeriod_; }

  void TakePacket(const PacketRecord& packet);
  std::vector<PacketRecord> Packets() const { return {packets_.begin(), packets_.end()}; }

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
  // The command counter counts one finished FIFO item.
  void CountCommand() { ++regs_[reg::kCmdCounter / 4]; }

 private:
  static constexpr uint32_t kTimerBit = 1u << 0;

  uint32_t SfrInputs() const;
  void WriteOutputs(uint32_t word, uint64_t now);
  void RecordOutputs(uint64_t clock, uint32_t word, bool watchdog);
  void RunChannels(uint64_t t);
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
  uint32_t interruptStatus_ = 0;
  uint32_t timerPeriod_ = 0;
  uint64_t timerStart_ = 0;      // card clock of the timer request
  std::deque<PacketRecord> packets_;
};

}  // namespace kvtsim
