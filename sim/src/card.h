// One simulated card: four channels, the card registers, its switch and version.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "channel.h"
#include "fifo.h"
#include "interrupts.h"
#include "kvtsim/config.h"
#include "kvtsim/packet.h"
#include "register_map.h"

namespace kvtsim {

class SimCard {
 public:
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

  // The FIFO path: the driver's queue for this card, the card FIFO and its player.
  CardFifo& Fifo() { return fifo_; }
  const CardFifo& Fifo() const { return fifo_; }
  FifoState FifoView() const;
  // Starts what the FIFO can start at now (after a request that may have opened the way).
  void PlayFifo(uint64_t now) { fifo_.Play(*this, now); }
  // CARD_REG_CONTROL bits 0 and 1 are both set.
  bool FifoGateOpen() const;
  // The card counts every FIFO item it finishes in CARD_REG_CMD_COUNTER.
  void CountFifoItem() { ++regs_[reg::kCmdCounter / 4]; }
  std::vector<PacketRecord> Packets() const { return fifo_.Packets(); }

 private:
  uint32_t SfrInputs() const;
  uint32_t FifoChannelBits() const;  // bit c-1: channel c moves in a FIFO entry
  void WriteOutputs(uint32_t word);
  // Flags the channels raised become the selected axis events in the status word.
  void CollectAxisEvents();

  int switchNumber_;
  uint32_t version_;
  std::array<SimChannel, 4> channels_{};
  std::array<uint32_t, reg::kCardWords> regs_{};  // card offsets; the channel windows are unused
  uint32_t outputs_ = reg::kOutputBits;           // all off
  uint32_t generalLevels_ = 0;   // input levels, 1 = high (active); inputs 1-16
  uint32_t sfrLevels_ = 0;       // dedicated and general inputs of CARD_REG_SFR_INPUTS bits 0-25
  InterruptUnit interrupts_;
  CardFifo fifo_;
};

}  // namespace kvtsim
