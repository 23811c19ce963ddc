// The ring executors: released steps become buffered blocks or go to the tangential follower;
// released markers and settings go to the follower, outputs to the block expander.
#include "trajectory/ring_executors.h"

#include <cmath>

#include "trajectory/slice_arithmetic.h"

#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/config_file.h"
#include "card/saturating.h"
#include "kvt_codes.h"
#include "trajectory/host_list_player.h"
#include "trajectory/segment_record.h"
#include "trajectory/tangent_follower_port.h"

namespace {

constexpr int kBufferedBank = 1;
constexpr int32_t kLookaheadMarker = 3;  // the expander marks the nodes as buffered lookahead items
constexpr double kZeroLineSpeed = 1000.0;
constexpr double kZeroLineProfileSpeed = 500.0;
constexpr double kZeroLineProfileAccel = 1.0;
// Bits 24-27 of a code: its parameter count.
constexpr uint32_t kParamCountShift = 24;
constexpr uint32_t kParamCountMask = 0x0F;

// Lets an optional port entry without arguments be invoked without a null test at the call.
void Call(void (*entry)()) {
  if (entry != nullptr) entry();
}

}  // namespace

// Sends its packet through the same expander as the ring lines, but sets no distance in the block
// after clearing the slots. The result is 0 whether or not a packet was sent.
int SendZeroLine() {
  if (theSystemSettings.recordZeroDis == 0) return 0;
  CMotionBlock block;
  block.code = CON_PMOVE2;
  block.ClearSlots();
  block.axis[0] = 1;
  block.axis[1] = 2;
  block.speed[0] = block.speed[1] = kZeroLineSpeed;
  block.profile[0] = block.profile[1] = kZeroLineProfileSpeed;
  block.profile[2] = kZeroLineProfileAccel;
  block.listMarker = kLookaheadMarker;
  // The first-slice mark is held by the interpreter and not by the block, so it has to be set
  // before the block is expanded.
  theMotionInterpreter.SetSegmentFirstSlice(1);
  theMotionInterpreter.ExpandSegmentBlock(block);
  return 0;
}

int CMotionInterpreter::RunRingLine(int /*axisCount*/, const int axes[3], const int32_t values[3], double speed,
                                    uint8_t flags, const double profile[3]) {
  // The casts make the products double, so large pulse counts cannot overflow a 32-bit
  // multiplication.
  const double length = std::sqrt(static_cast<double>(values[0]) * values[0] + static_cast<double>(values[1]) * values[1]);
  TangentSegment segment;
  segment.code = static_cast<int32_t>(CON_LINE2);
  segment.dx = values[0];
  segment.dy = values[1];
  segment.length = SaturatingTruncate(length);
  segment.speed = speed;
  segment.flags = flags;
  for (int i = 0; i < 3; ++i) segment.profile[i] = profile[i];
  // Set ahead of the branch, so the engine gets the vector speed whether the step goes to the
  // follower or into a block.
  theCardSystem.Engine().SetVectorConSpeed(FiniteSpeed(speed), kBufferedBank);
  // With following on, the follower takes over the step and no block is built here. The result is
  // still 0 when the chosen port entry is null.
  if (TangentFollowingOn()) {
    const TangentFollowerPort& follower = TangentFollower();
    int (*follow)(const TangentSegment&) = (flags & SEG_FLAG_ARC_SEND) != 0 ? follower.followCurvePiece : follower.followLine;
    if (follow != nullptr) follow(segment);
    return 0;
  }
  CMotionBlock block;
  block.code = CON_PMOVE2;
  block.ClearSlots();
  block.axis[0] = axes[0];
  block.axis[1] = axes[1];
  block.value[0] = values[0];
  block.value[1] = values[1];
  // Splits the path speed by each axis's share of the length: values 300 and 400 at speed 1000
  // have length 500 and give 600 and 800. A zero length gives 0 instead of a division by zero.
  block.speed[0] = length > 0.0 ? std::fabs(values[0] * speed / length) : 0.0;
  block.speed[1] = length > 0.0 ? std::fabs(values[1] * speed / length) : 0.0;
  for (int i = 0; i < 3; ++i) block.profile[i] = profile[i];
  block.listMarker = kLookaheadMarker;
  SetSegmentFirstSlice((flags & SEG_FLAG_FIRST) != 0 ? 1 : 0);
  ExpandSegmentBlock(block);
  return 0;
}

// Returns 1 while the follower is busy with a flag change or a lift output. That return comes
// before the block is built, so nothing is expanded on that call. The other paths return 0.
int CMotionInterpreter::RunRingCommand(int32_t code, const int32_t values[3], double speed, uint8_t flags) {
  const TangentFollowerPort& follower = TangentFollower();
  switch (code) {
    case SEG_LINE_COUNT:
      if (follower.setLineCount != nullptr) follower.setLineCount(values[0]);
      break;
    case static_cast<int32_t>(SET_TAN_FLAG):
      // The request goes out before the pending test, and the flag is applied only when a change
      // is pending and the follower is no longer busy. A repeated call therefore sends the request
      // again.
      if (follower.requestFlag != nullptr) follower.requestFlag(values[0]);
      if (TangentFlagChangePending()) {
        if (TangentBusy()) return 1;
        if (follower.applyFlag != nullptr) follower.applyFlag(values[0]);
      }
      break;
    case static_cast<int32_t>(SET_TAN_INITPOS):
      if (follower.setInitialAngle != nullptr) follower.setInitialAngle(static_cast<float>(speed), values[0]);
      break;
    case static_cast<int32_t>(SET_TAN_STOPANGLE): {
      // Dividing pulses by pulses per degree gives degrees: 1800 at 10 per degree is 180. A zero
      // factor skips the port call, but the code still goes on to the expander. The third value is
      // passed unscaled.
      const double ppd = TangentPulsesPerDegree();
      if (follower.setStopAngles != nullptr && ppd != 0.0) follower.setStopAngles(values[0] / ppd, values[1] / ppd, values[2]);
      break;
    }
    case static_cast<int32_t>(SET_TAN_TUNE):
      if (follower.setTune != nullptr) follower.setTune(speed);
      break;
    case static_cast<int32_t>(SET_TAN_IO):
      // The output is handed over even while the follower is busy; only applying it waits.
      if (follower.setLiftOutput != nullptr) follower.setLiftOutput(values[0], values[1], values[2]);
      if (TangentBusy()) return 1;
      Call(follower.applyLiftOutput);
      break;
    // Returns without the common block below, because this record builds and expands a packet of
    // its own.
    case SEG_ZERO_LINE:
      ::SendZeroLine();
      return 0;
    default:
      break;  // line markers and vertex markers: the follower takes a line's geometry from its steps
  }
  // Outputs reach the engine in path order; the expander ignores every other code.
  CMotionBlock block;
  block.ClearSlots();
  block.code = static_cast<uint32_t>(code);
  block.axis[0] = values[0];
  block.value[0] = values[1];
  // A code with one parameter keeps the second slot as cleared. The count is the low digit of the
  // top byte: 0x02000000 shifted right by 24 and masked gives 2, so values[2] is copied.
  if (((static_cast<uint32_t>(code) >> kParamCountShift) & kParamCountMask) != 1) block.value[1] = values[2];
  SetSegmentFirstSlice(flags);
  ExpandSegmentBlock(block);
  return 0;
}
