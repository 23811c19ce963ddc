// What a simulated channel is doing and has done: motion state, the move it runs, stops, pulses.
#pragma once

#include <cstdint>

namespace kvtsim {

constexpr uint64_t kCardClocksPerSecond = 33300000;

enum class Motion : uint8_t {
  Idle,          // at rest, nothing held
  Starting,      // accelerating toward the drive count
  Running,       // at a steady speed count
  Decelerating,  // ramping down: a lower drive count, the end of a move, or a decelerating stop
  Holding,       // stopped by the mode register with the rest of its move held for a resume
  Following,     // following the card's auxiliary encoder 1 (gear or handwheel)
};

enum class MoveKind : uint8_t {
  None,        // no move started yet
  Constant,    // a pulse count at the start-speed count
  Profiled,    // a pulse count ramped from the start count to the drive count and back
  Continuous,  // no pulse count (mode bit 4): runs until stopped
};

enum class StopCause : uint8_t {
  CountReached,  // the last pulse of the count
  RunCleared,    // mode bit 0 cleared: stopped at once, remainder held
  Decelerated,   // mode bit 3 set: ramped down to the start count, remainder held
  // Stops by the card itself; the rest of the move is dropped.
  LimitPlus,     // enabled positive limit active while moving in + (done-source flag 2)
  LimitMinus,    // enabled negative limit active while moving in - (flag 3)
  Alarm,         // the card's enabled alarm input active (flag 1)
  Home,          // home input, home modes 00 and 10 (flag 4)
  Index,         // index pulse, home modes 11 and 01 (flag 5)
  Watchdog,      // the card's watchdog expired (flag 7)
  Aborted,       // a FIFO entry stopped at once by the driver's abort, remainder dropped
  PositionError, // the position-error check fired with a stopping action (flag 6)
  FollowEnded,   // following ended: the card's control bit or the axis's mode bits left it
};

// The move a channel runs, or last ran (CurrentMove).
struct MoveInfo {
  MoveKind kind = MoveKind::None;
  bool profiled = false;   // ramps (mode bit 9); a continuous move may be either
  bool resumed = false;    // continues a held remainder
  bool fifoEntry = false;  // an entry of a FIFO packet, which the card started itself
  int direction = 1;       // +1, or -1 with mode bit 6
  uint64_t count = 0;      // pulses asked at its start (0 for continuous)
  uint64_t remaining = 0;  // pulses still to emit, or held (0 for continuous)
  uint32_t range = 1;      // sampled at the start (0 counts as 1)
  uint32_t startCount = 0; // sampled at the start
  uint32_t driveCount = 0; // the live target (DRIVE_SPEED)
  uint32_t accelCount = 0; // live ACCEL and DECEL: card clocks per speed step
  uint32_t decelCount = 0;
  double startPps = 0;     // pulses per second of the counts above
  double drivePps = 0;
  double accelPps2 = 0;    // pulses per second squared
  double decelPps2 = 0;
  uint64_t startClock = 0; // card clock of the start edge
};

struct StopRecord {
  uint64_t clock = 0;
  StopCause cause = StopCause::CountReached;
  int64_t position = 0;    // physical position at the stop
  uint64_t remaining = 0;  // pulses held (0 when dropped or when the count was met)
  uint32_t flags = 0;      // done-source flags the stop raised (bit 0, and its cause's bit)
};

struct PulseCount {
  uint64_t total = 0;
  uint64_t plus = 0;
  uint64_t minus = 0;
};

// One sample of a recorded speed profile (AxisView::RecordProfile).
struct ProfileSample {
  uint64_t clock = 0;
  uint32_t speedCount = 0;
  int64_t position = 0;  // physical position
};

}  // namespace kvtsim
