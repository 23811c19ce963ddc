// The lookahead path of the motion interpreter.
#include "trajectory/lookahead_path.h"

#include <cfloat>
#include <utility>

#include "card/config_file.h"
#include "card/device_layer.h"
#include "card/device_request.h"
#include "card/error_record.h"
#include "card/saturating.h"
#include "kvt_codes.h"
#include "trajectory/contour_builder.h"
#include "trajectory/contour_lock.h"
#include "trajectory/host_list_player.h"
#include "trajectory/lookahead_planner.h"
#include "trajectory/segment_ring.h"
#include "trajectory/tangent_follower.h"
#include "trajectory/tangent_follower_port.h"

namespace {

// The lookahead codes are taken with this bit cleared.
constexpr uint32_t kLookaheadCodeBit = 0x40;

// The planner takes single-precision values; beyond their range they are held at its limits.
float Single(double v) {
  if (!(v > -FLT_MAX)) return v != v ? 0.0f : -FLT_MAX;
  if (v > FLT_MAX) return FLT_MAX;
  return static_cast<float>(v);
}

bool DriverFifoEmpty() { return CardGetFifoState() == kDriverFifoEmpty; }

int Push(int32_t code, int32_t a, int32_t b, int32_t c) {
  const int32_t values[5] = {code, a, b, c, 0};
  return PushCommandSegment(values);
}

// The last SET_TAN_FLAG the section pushed (the follower takes it only when it is released).
int theTangentFlagPushed = 0;

// With following on, a pair that names the knife's axis would move the path and the knife on
// one axis: the record is refused.
bool PairTakesKnife(const ListRecord& r) {
  if (theTangentFlagPushed == 0 && !TangentFollowingOn()) return false;
  const int knife = theTangentFollower.GetAxis();
  if (r.ints[0] != knife && r.ints[1] != knife) return false;
  RaiseError(r.code, ERR_AXIS, {r.ints[0], r.ints[1], 0, 0});
  return true;
}

// The record's two axes as the section's pair; true when x and y are to be exchanged.
bool SwappedPair(const ListRecord& r) {
  bool swap = false;
  ContourTakeLineAxes(r.ints[0], r.ints[1], &swap);
  return swap;
}

int Line(const ListRecord& r) {
  if (PairTakesKnife(r)) return -1;
  const bool swap = SwappedPair(r);
  int32_t dx = SaturatingTruncate(r.doubles[0]);
  int32_t dy = SaturatingTruncate(r.doubles[1]);
  if (swap) std::swap(dx, dy);
  if (theSystemSettings.recordZeroDis == 1 && dx == 0 && dy == 0) return Push(SEG_ZERO_LINE, 1, 1, 0);
  return ContourLine2(dx, dy, CONTOUR_PLAIN_LINE);
}

int Arc(const ListRecord& r) {
  if (PairTakesKnife(r)) return -1;
  const bool swap = SwappedPair(r);
  int32_t cx = SaturatingTruncate(r.doubles[0]);
  int32_t cy = SaturatingTruncate(r.doubles[1]);
  double angle = r.doubles[2];
  // Exchanging the axes mirrors the plane: the turn goes the other way.
  if (swap) {
    std::swap(cx, cy);
    angle = -angle;
  }
  return ContourArc(cx, cy, angle);
}

int EndSection() {
  // The knife's last line goes out (after its lift, perhaps) before the section may end.
  if (TangentOutputPending()) return 1;
  // The end stays pending until the card has played the section out.
  if (theContourState.endPending != 0 && SegmentRingIsEmpty() && !DriverFifoEmpty()) return 1;
  return ContourEndLookahead();
}

int Dispatch(const ListRecord& r) {
  const uint32_t code = r.code & ~kLookaheadCodeBit;
  const int32_t i1 = r.ints[0], i2 = r.ints[1], i3 = r.ints[2];
  const double d1 = r.doubles[0], d2 = r.doubles[1], d3 = r.doubles[2];
  const auto c = static_cast<int32_t>(code);
  switch (code) {
    case START_LOOKAHEAD:
      // A section left without its end (an open_list emptied the queue) is ended first.
      if ((ContourSectionUnended() || theContourState.endPending != 0) && ContourEndLookahead() != 0) return 1;
      if (!DriverFifoEmpty()) return 1;
      theTangentFlagPushed = 0;
      return ContourStartLookahead(1, 2, 3);
    case END_LOOKAHEAD:
      return EndSection();
    case C_SET_MAX_ACCEL:
      return LookaheadSetMaxAccel(Single(d1));
    case C_SET_VECTOR_PROFILE:
      LookaheadSetVertexProfile(Single(d1), Single(d2), Single(d3));
      return LookaheadSetBaseProfile(Single(d1), Single(d2), Single(d3));
    case C_SET_CURVE_VERTEX:
      return PushVertexMarker(1);
    case SET_TAN_STOPANGLE: {
      const double ppd = TangentPulsesPerDegree();
      return PushTangentSetting(c, SaturatingTruncate(d1 * ppd), SaturatingTruncate(d2 * ppd), i1, 0, 0.0f);
    }
    case SET_TAN_IO:
      return PushTangentSetting(c, i1, i2, i3, 0, 0.0f);
    case SET_TAN_TUNE:
      return PushTangentSetting(c, 0, 0, 0, 0, Single(d1));
    case SET_TAN_INITPOS:
      return PushTangentSetting(c, i1, 0, 0, 0, Single(d1));
    case SET_TAN_FLAG:
      theTangentFlagPushed = i1;
      return PushTangentSetting(c, i1, 0, 0, 0, 0.0f);
    case OUTPORT_BYTE:
      return Push(c, i1, i2, 0);
    case OUTPORT_BIT:
      return Push(c, i1, i2, i3);
    case CON_LINE2:
      return Line(r);
    case ARC_CENTER:
      return Arc(r);
    case DELAY_TIME:
      // A dwell cannot stop a contour in the middle: skipped, as the card's list skips it.
      RaiseError(code, ERR_LOOKAHEAD_MOTION);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int ExecuteLookaheadRecord(ListRecord* record) {
  if (record == nullptr) return -1;
  ContourGuard guard(ContourLock());
  LookaheadTakePendingReset();
  // A sudden stop aborts before it resets the contour. Seen here, after a reset it left pending,
  // the record builds nothing into the ring the stop has emptied; unseen, the stop's reset comes
  // after this record's segments and clears them.
  if (theMotionInterpreter.AbortRequested()) return 0;
  if (TangentFlagChangePending()) {
    if (TangentBusy()) return 1;
    if (TangentFollower().applyFlag != nullptr) TangentFollower().applyFlag(1);
  }
  const int r = Dispatch(*record);
  return r == 0 || r == 1 ? r : -1;
}
