// One pulse channel of a card: the registers of its 128-byte window, the mode-register start
// rule, stops with held remainders, counters, status and done source.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "fifo.h"
#include "kvtsim/motion.h"
#include "motion.h"
#include "register_map.h"

namespace kvtsim {

class SimChannel {
 public:
  static constexpr size_t kStopHistory = 4096;
  static constexpr size_t kProfileSamples = 1000000;

  // Whether the channel's encoder input counts its own pulses.
  void SetOwnEncoder(bool own) { ownEncoder_ = own; }

  uint32_t Read(uint32_t windowOffset) const;
  // A write at card clock now; the channel has been brought up to now.
  void Write(uint32_t windowOffset, uint32_t value, uint64_t now);

  bool Moving() const { return move_.Active(); }
  // Runs to t; with a cap, no further than the clock of its cap-th pulse. The pulses emitted.
  uint64_t AdvanceTo(uint64_t t, uint64_t pulseCap = kNoPulseCap);
  // The clock, at most limit, at which its motion would end, or its cap-th pulse falls;
  // kNever when it runs on.
  uint64_t NextEnd(uint64_t limit, uint64_t pulseCap = kNoPulseCap) const;

  // What the card's inputs act on.
  uint64_t Time() const { return move_.Time(); }  // of the motion, while moving
  int Direction() const { return move_.Setup().direction; }
  uint32_t ModeWord() const { return Reg(reg::kMode); }
  uint64_t Starts() const { return starts_; }    // start edges that began a move
  bool OwnEncoder() const { return ownEncoder_; }
  uint32_t EncoderCountsPerPulse() const;
  // A stop by the card itself (limit, alarm, home, index, watchdog): at once, the rest dropped.
  void StopAtOnce(StopCause cause, uint64_t now);
  // Home mode 10: ramps down to the start count, then stops with the cause, the rest dropped.
  void StopDecelerating(StopCause cause, uint64_t now);
  void SetSlowDown(bool active) { move_.SetSlowDown(active, Live()); }

  // FIFO entries, started by the card's player: the entry's speeds, accelerations and range
  // are loaded into the registers and its move starts at now. The mode register's run and
  // stop bits then act on it as levels, since no write of the library raised its run bit.
  void StartFifoEntry(const FifoEntryStart& entry, uint64_t now);
  // The latest move is a FIFO entry still in progress: running, or held by a mode-register stop.
  bool FifoEntryActive() const { return fifoEntry_ && (Moving() || holding_); }
  bool FifoEntryMoving() const { return fifoEntry_ && Moving(); }
  void SetFifoMultiple(uint32_t multiple);
  // Stops a FIFO entry at once and drops what remains of it (running or held).
  void AbortFifoEntry(uint64_t now);

  PulseCount Pulses() const { return pulses_; }
  int64_t PhysicalPosition() const { return physical_; }
  uint32_t SpeedCount() const { return Moving() ? move_.SpeedCount() : 0; }
  double SpeedPps() const;
  Motion State() const;
  MoveInfo CurrentMove() const;
  std::vector<StopRecord> Stops() const { return {stops_.begin(), stops_.end()}; }
  void RecordProfile(uint64_t everyClocks, uint64_t now);
  const std::vector<ProfileSample>& Profile() const { return samples_; }

  // Raises done-source flags (bits 0-8), as a stop cause does.
  void RaiseFlags(uint32_t flags);
  // The flags raised since the last call: each may be an axis event.
  uint32_t TakeRaisedFlags() {
    const uint32_t flags = raised_;
    raised_ = 0;
    return flags;
  }

 private:
  uint32_t Reg(uint32_t windowOffset) const { return regs_[windowOffset / 4]; }
  RampRegisters Live() const;
  void ModeWritten(uint32_t before, uint32_t after, uint64_t now);
  void StartEdge(uint64_t now);
  void Begin(MoveSetup setup, uint64_t now, bool resumed);
  void Stopped(uint64_t clock, StopCause cause);  // the move has halted; hold or finish it
  void Count(uint64_t pulses);
  uint64_t Run(uint64_t t, uint64_t pulseCap);

  std::array<uint32_t, reg::kWindowWords> regs_{};  // power-on: all 0
  bool ownEncoder_ = false;
  bool newCount_ = false;        // PULSES written since the latest start
  uint32_t position_ = 0;        // AXIS_REG_POSITION
  uint32_t encoder_ = 0;         // AXIS_REG_ENCODER
  int64_t physical_ = 0;         // signed sum of the pulses emitted
  PulseCount pulses_;
  uint32_t doneFlags_ = 0;       // event flags in bits 0-8 of the done source
  uint32_t flagsSinceStart_ = 0; // of those, raised since the latest start: a write keeps them
  uint32_t raised_ = 0;          // raised and not yet taken by the card's interrupt unit
  uint32_t latch_ = 0;
  bool latched_ = false;
  uint32_t fifoMode_ = 0;         // word 0 of the FIFO entry it runs or last ran
  bool fifoEntry_ = false;        // the latest move is a FIFO entry
  uint32_t fifoMultiple_ = kDirectMultiple;

  Move move_;
  bool holding_ = false;         // move_ is halted with a remainder to resume
  MoveKind kind_ = MoveKind::None;
  bool resumed_ = false;
  uint64_t startClock_ = 0;
  uint64_t startCount_ = 0;      // pulses asked at the latest start
  uint64_t starts_ = 0;
  StopCause decelCause_ = StopCause::Decelerated;  // what a decelerating stop ends as

  std::deque<StopRecord> stops_;
  uint64_t profileEvery_ = 0;    // 0: not recording
  uint64_t profileNext_ = 0;
  uint64_t profileBase_ = 0;
  std::vector<ProfileSample> samples_;
};

}  // namespace kvtsim
