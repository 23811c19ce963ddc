// The pulse generator of one channel: discrete speed steps and exact pulse accumulation.
//
// Speed is count x 1007 x M / (range x 1000) pulses per second (M = speed multiple in
// thousandths). Over d clocks at count n the accumulator gains n x 1007 x M x d and every
// range x 33,300,000 x 1000 of it is one pulse; the remainder is kept. A ramp changes the count
// by one every ACCEL (up) or DECEL (down) clocks. All of it is integer arithmetic, so a move
// ends on the same clock however its advance is split.
#pragma once

#include <cstdint>

#include "card_clock.h"
#include "kvtsim/motion.h"
#include "register_map.h"

namespace kvtsim {

__extension__ typedef unsigned __int128 Wide;

constexpr uint32_t kPulsesPerCount = 1007;     // pulses per second of one speed count at range 1
constexpr uint32_t kDirectMultiple = 1000;     // thousandths: direct moves run at their registers
constexpr uint64_t kNoPulseCap = UINT64_MAX;   // advance without stopping at a pulse count

// Card speed of a count, in pulses per second.
double CountToPps(uint32_t count, uint32_t range, uint32_t multiple = kDirectMultiple);
// Card acceleration of a step period, in pulses per second squared.
double StepPeriodToPps2(uint32_t clocksPerStep, uint32_t range, uint32_t multiple = kDirectMultiple);
// A speed register as the card uses it: 0 and 1 act as 1, at most 8191.
uint32_t EffectiveCount(uint32_t registerValue);

// The registers a running move reads live.
struct RampRegisters {
  uint32_t drive = 0;  // DRIVE_SPEED
  uint32_t accel = 0;  // ACCEL: clocks per step up
  uint32_t decel = 0;  // DECEL: clocks per step down
};

struct MoveSetup {
  bool continuous = false;
  bool profiled = false;
  int direction = 1;
  uint64_t count = 0;        // pulses; ignored when continuous
  uint32_t startCount = 1;   // START_SPEED as sampled
  uint32_t range = 1;        // RANGE as sampled (0 counts as 1)
  uint32_t multiple = kDirectMultiple;
};

enum class MoveEnd : uint8_t { None, CountReached, Stopped };

class Move {
 public:
  struct Progress {
    uint64_t pulses = 0;
    MoveEnd end = MoveEnd::None;
  };

  void Start(const MoveSetup& setup, uint64_t now, const RampRegisters& live);
  // Runs to t, or to the clock its motion ends if that comes first (Time() then tells it).
  // With a cap it also stops on the clock of its cap-th pulse (an input edge lies there).
  Progress AdvanceTo(uint64_t t, const RampRegisters& live, uint64_t pulseCap = kNoPulseCap);
  // DRIVE_SPEED written while running: a profiled move ramps to it, a constant one takes it.
  void DriveChanged(const RampRegisters& live);
  // Mode bit 3 rose: ramp down to the start count and stop there. True when already there.
  bool BeginDecelStop(const RampRegisters& live);
  // Stops where it stands (the caller holds or drops what remains).
  void Halt() { active_ = false; }
  // Slow-down input: a ramped move ramps down to its start count and stays there while it is
  // active, and ramps back toward the drive count when it clears.
  void SetSlowDown(bool active, const RampRegisters& live);
  // The speed multiple of a FIFO entry changed: the rate follows from now on.
  void SetMultiple(uint32_t multiple) { setup_.multiple = multiple; }

  bool Active() const { return active_; }
  bool Stopping() const { return stopping_; }  // a decelerating stop is under way
  uint64_t Time() const { return time_; }
  uint32_t SpeedCount() const { return n_; }
  Motion Phase() const;
  const MoveSetup& Setup() const { return setup_; }
  uint64_t Remaining() const { return remaining_; }

 private:
  uint32_t Goal(const RampRegisters& live) const;
  uint32_t Period(bool up, const RampRegisters& live) const;
  void Arm(const RampRegisters& live);           // schedules the next step when the count is off its goal
  void Step(const RampRegisters& live);          // a step boundary
  Wide RampDownNumerator(const RampRegisters& live) const;
  bool DecelNeeded(const RampRegisters& live) const;  // the rest fits in a ramp down from here
  uint64_t ClocksToDecelPoint(const RampRegisters& live) const;
  uint64_t ClocksFor(uint64_t pulses) const;     // clocks until that many more pulses at n
  uint64_t Emit(uint64_t clocks);
  Wide Rate() const { return static_cast<Wide>(n_) * kPulsesPerCount * setup_.multiple; }
  bool IsPoint() const { return !setup_.continuous; }

  MoveSetup setup_;
  bool active_ = false;
  uint64_t time_ = 0;
  uint64_t remaining_ = 0;
  uint32_t n_ = 0;
  Wide denominator_ = 1;     // range x 33,300,000 x 1000
  Wide acc_ = 0;
  bool ending_ = false;      // past the deceleration point of a profiled count
  bool stopping_ = false;    // a decelerating stop
  bool slowed_ = false;      // the slow-down input holds it at the start count
  bool stepPending_ = false;
  bool stepUp_ = false;
  uint64_t nextStep_ = 0;
};

}  // namespace kvtsim
