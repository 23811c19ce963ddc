// One pulse channel of a card: the registers of its 128-byte window, the mode-register start
// rule, stops with held remainders, counters, status and done source.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "compare_output.h"
#include "encoder_input.h"
#include "fifo.h"
#include "follower.h"
#include "kvtsim/config.h"
#include "kvtsim/encoder.h"
#include "kvtsim/motion.h"
#include "latch.h"
#include "motion.h"
#include "position_error.h"
#include "register_map.h"

namespace kvtsim {

class SimChannel {
 public:
  static constexpr size_t kStopHistory = 4096;
  static constexpr size_t kProfileSamples = 1000000;

  // Its channel number on the card and its logical axis (for the encoder wiring).
  void SetPlace(int channel, int logicalAxis) {
    number_ = channel;
    logicalAxis_ = logicalAxis;
  }
  int LogicalAxis() const { return logicalAxis_; }
  // Where the channel's encoder input counts come from, and how many per pulse.
  void SetEncoderSource(EncoderSourceKind kind, int axis) { encoderIn_.SetSource(kind, axis); }
  const EncoderInput& Encoder() const { return encoderIn_; }
  void SetEncoderRatio(double ratio) { encoderIn_.SetRatio(ratio); }

  uint32_t Read(uint32_t windowOffset) const;
  // A write at card clock now; the channel has been brought up to now.
  void Write(uint32_t windowOffset, uint32_t value, uint64_t now);

  bool Moving() const { return move_.Active(); }
  bool Following() const { return following_ != FollowKind::None; }
  FollowKind FollowingKind() const { return following_; }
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
  bool OwnEncoder() const { return encoderIn_.Kind() == EncoderSourceKind::Own; }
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

  // CARD_REG_CONTROL was written: following and the compare output may change.
  void ControlWritten(uint32_t control, uint64_t now);
  // Pulses of the axis this input is wired to (source Axis), counted at now.
  void FeedEncoder(int64_t pulses, uint64_t now);
  // Counts that enter the encoder input without pulses (hooks: slip, the handwheel).
  void AddEncoderCounts(int64_t counts, uint64_t now);
  // Signed pulses emitted since the last call (for the inputs wired to this axis).
  int64_t TakePendingPulses() {
    const int64_t p = pendingPulses_;
    pendingPulses_ = 0;
    return p;
  }
  // Counts that entered the encoder input since the last call (auxiliary encoder 1 on channel 1).
  int64_t TakeEnteredCounts() { return encoderIn_.TakeEntered(); }
  bool HasPendingPulses() const { return pendingPulses_ != 0; }
  bool HasEnteredCounts() const { return encoderIn_.HasEntered(); }
  // While following: the auxiliary encoder took counts; the channel moves by them times the
  // ratio, except toward a limit that blocks it.
  void Follow(int64_t counts, uint32_t numerator, uint32_t denominator, bool blockedPlus, bool blockedMinus,
              uint64_t now);
  // The latch input of the channel (true: active).
  void SetLatchInput(bool active);
  CompareOutputState CompareState() const { return compare_.State(CompareInputs().enabled); }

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
  void Count(int64_t signedPulses, uint64_t clock);
  uint64_t Run(uint64_t t, uint64_t pulseCap);
  // Enters or leaves following as the card's control word and the mode register ask; true
  // while following.
  bool UpdateFollowing(uint64_t now);
  void EncoderCounted(int64_t counts, uint64_t now);
  void CheckPositionError(uint64_t now);
  CompareOutput::Inputs CompareInputs() const;
  void UpdateCompare(uint64_t clock) { compare_.Update(CompareInputs(), clock, physical_); }

  std::array<uint32_t, reg::kWindowWords> regs_{};  // power-on: all 0
  int number_ = 1;
  int logicalAxis_ = 1;
  uint32_t cardControl_ = 0;
  EncoderInput encoderIn_;
  PosErrorCheck posErr_;
  CompareOutput compare_;
  Latch latch_;
  Follower follower_;
  FollowKind following_ = FollowKind::None;
  int64_t pendingPulses_ = 0;
  bool newCount_ = false;        // PULSES written since the latest start
  uint32_t position_ = 0;        // AXIS_REG_POSITION
  uint32_t encoder_ = 0;         // AXIS_REG_ENCODER
  int64_t physical_ = 0;         // signed sum of the pulses emitted
  PulseCount pulses_;
  uint32_t doneFlags_ = 0;       // event flags in bits 0-8 of the done source
  uint32_t flagsSinceStart_ = 0; // of those, raised since the latest start: a write keeps them
  uint32_t raised_ = 0;          // raised and not yet taken by the card's interrupt unit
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
