// The arc planners of the motion interpreter: the constant-speed arc, the arc through an end
// point, and the trapezoid arc with its exact-end correction slice.
#include <cmath>

#include "api/command_node.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "kvt_codes.h"
#include "trajectory/arc_geometry.h"
#include "trajectory/motion_interpreter.h"
#include "trajectory/slice_arithmetic.h"

namespace {

bool Finite(double v) { return std::isfinite(v); }

bool UsableRatio(double ratio) { return std::isfinite(ratio) && ratio != 0.0; }

// The speed of one axis of a slice whose path of length l runs at v: its share, 0 when it
// does not move.
double AxisShare(double d, double l, double v) { return l > 0.0 ? FiniteSpeed(std::fabs(d) * v / l) : 0.0; }

// A fast-arc axis speed too low for the card is raised; a still axis keeps 0.
double RaisedArcSpeed(double speed, double d) {
  if (d == 0.0) return 0.0;
  return speed < CMotionInterpreter::kArcMinAxisSpeed ? CMotionInterpreter::kArcRaisedAxisSpeed : speed;
}

}  // namespace

void CMotionInterpreter::SetArcBlock(int axis1, int axis2, double dx, double dy, double speed1, double speed2,
                                     uint32_t code, int kind) {
  currentBlock_.ClearSlots();
  currentBlock_.axis[0] = axis1;
  currentBlock_.axis[1] = axis2;
  currentBlock_.value[0] = dx;
  currentBlock_.value[1] = dy;
  currentBlock_.speed[0] = speed1;
  currentBlock_.speed[1] = speed2;
  currentBlock_.code = code;
  currentBlock_.sliceKind = kind;
}

// Returns 1 while the card is still playing the arc and 0 when the record is finished. Once
// arcDraining_ is set, the planners come straight back here on later calls instead of planning the
// same record again. A buffered record and an abort do not wait.
int CMotionInterpreter::FinishArc(const ListRecord& record) {
  if ((record.routeFlags & ROUTE_BUFFERED) != 0 || abort_.load(std::memory_order_acquire) != 0) {
    arcDraining_ = false;
    return 0;
  }
  arcDraining_ = true;
  const CCardController& controller = theCardSystem.Controller();
  if (controller.IsFifoBusy() != 0 || controller.IsAxisDone(record.ints[0]) == 0 ||
      controller.IsAxisDone(record.ints[1]) == 0) {
    return 1;
  }
  arcDraining_ = false;
  return 0;
}

void CMotionInterpreter::EnableClosedListFifo(const ListRecord& record) {
  // An open list's records are routed buffered; a closed-list arc plays even after a list stop
  // has switched card 1's list run bits off.
  if ((record.routeFlags & ROUTE_BUFFERED) == 0) theCardSystem.Engine().EnableCardFifo(1);
}

// --- Constant-speed arc -----------------------------------------------------------------------

int CMotionInterpreter::PlanConArc(ListRecord* record) {
  const int axis1 = record->ints[0];
  const int axis2 = record->ints[1];
  const double u1 = PulseEquivalent(axis1);
  const double u2 = PulseEquivalent(axis2);
  const double ratio = settings_.ellipseRatio;
  if (arcDraining_) return FinishArc(*record);
  // The setup runs once per arc. Later calls each send one slice and go on from the members filled
  // here, returning 1 while more is to come.
  if (arcStarted_ == 0) {
    const double angle = record->doubles[2];
    // The record holds the centre as seen from the start point. Negated, it is the vector from the
    // centre to the start, which RotatedPulses turns.
    arcStartX_ = -record->doubles[0];
    arcStartY_ = -record->doubles[1];
    if (!Finite(arcStartX_) || !Finite(arcStartY_) || !Finite(angle) || !UsableRatio(ratio)) return GiveUp(*record);
    EnableClosedListFifo(*record);
    arcMovedX_ = 0.0;
    arcMovedY_ = 0.0;
    // The start is rounded by the same function as the slice ends, so the first slice is also a
    // difference of two whole pulse positions.
    const PulsePoint start = RotatedPulses(0.0, arcStartX_, arcStartY_, ratio, u1, u2);
    arcPrevPulsesX_ = start.x;
    arcPrevPulsesY_ = start.y;
    sliceFactor_ = SliceFactor(record, kSliceVectorCon);
    const double d = settings_.vectorConSpeed * sliceFactor_ / kMsPerSecond;
    const double r = std::sqrt(arcStartX_ * arcStartX_ + arcStartY_ * arcStartY_);
    const double stepDeg = ConArcStepDegrees(d, r);
    arcSteps_ = ArcStepCount(angle, stepDeg);
    // N + 1 equal steps cover the angle exactly.
    arcStep_ = (angle / 180.0) * (kArcPi / (static_cast<double>(arcSteps_) + 1.0));
    arcAngle_ = 0.0;
    arcSliceCount_ = 0;
    arcStarted_ = 1;
    firstSlice_ = 1;
  }
  // Tested between slices: the rest of the arc is dropped, while slices already sent are left to
  // FinishArc.
  if (abort_.load(std::memory_order_acquire) != 0 || decelStop_.load(std::memory_order_acquire) != 0) {
    arcStarted_ = 0;
    return FinishArc(*record);
  }
  TakeResume();
  // No slice state has changed yet, so the arc goes on with the very next slice once the pause is
  // over.
  if (pause_.load(std::memory_order_acquire) != 0) return 1;
  const double vcs = settings_.vectorConSpeed;
  // The count runs to arcSteps_ + 1. For 90 degrees at a step of 1 degree arcSteps_ is 90, and 91
  // slices of about 0.989 degrees are planned before this branch is taken.
  if (arcSliceCount_ > arcSteps_) {
    // Set by ConvertArcFinal alone; an arc given by its centre ends with its last rounded slice.
    if (arcFinalPending_ == 1) {
      // The end point exactly: what the rounded slices left.
      const double dx = arcFinalEndX_ - arcMovedX_;
      const double dy = arcFinalEndY_ - arcMovedY_;
      const double l = std::sqrt(dx * dx + dy * dy);
      SetArcBlock(axis1, axis2, dx, dy, AxisShare(dx, l, vcs), AxisShare(dy, l, vcs), CON_PMOVE, SLICE_CON_ARC);
      ExpandBlock(currentBlock_);
      arcFinalPending_ = 0;
      arcMovedX_ = 0.0;
      arcMovedY_ = 0.0;
    }
    arcStarted_ = 0;
    return FinishArc(*record);
  }
  ++arcSliceCount_;
  // Multiplied out from the count rather than summed, so floating-point errors do not build up
  // over a long arc.
  arcAngle_ = arcStep_ * static_cast<double>(arcSliceCount_);
  const PulsePoint p = RotatedPulses(arcAngle_, arcStartX_, arcStartY_, ratio, u1, u2);
  // Subtracting rounded positions keeps the pulse error from adding up: ends at 10.4, 20.8 and
  // 31.2 pulses are sent as 10, 11 and 10, which total 31. The subtraction is done in 64 bits
  // because two int32 positions can lie further apart than an int32 holds.
  const double dx = static_cast<double>(static_cast<int64_t>(p.x) - arcPrevPulsesX_) * u1;
  const double dy = static_cast<double>(static_cast<int64_t>(p.y) - arcPrevPulsesY_) * u2;
  const double l = std::sqrt(dx * dx + dy * dy);
  SetArcBlock(axis1, axis2, dx, dy, AxisShare(dx, l, vcs), AxisShare(dy, l, vcs), CON_PMOVE2, SLICE_CON_ARC);
  // Adds up what the slices really covered after rounding; the closing block of an arc through an
  // end point is the wanted end minus these sums.
  arcMovedX_ += dx;
  arcMovedY_ += dy;
  // The first-slice mark goes with the first slice that reaches the card.
  if (ExpandBlock(currentBlock_) == 1) firstSlice_ = 0;
  arcPrevPulsesX_ = p.x;
  arcPrevPulsesY_ = p.y;
  return 1;
}

// --- Arc through an end point -----------------------------------------------------------------

int CMotionInterpreter::ConvertArcFinal(ListRecord* record) {
  // Rewrites the record in place as an ARC_CENTER one and returns 1, so that the arc is then made
  // from its centre and angle. PlanConArc finds arcFinalPending_ set and closes the arc on the end
  // point kept here.
  const double ratio = settings_.ellipseRatio;
  ArcCentre centre;
  if (!UsableRatio(ratio) ||
      ArcThroughEnd(record->doubles[0], record->doubles[1], record->doubles[2], record->ints[2], &centre) != 0) {
    return GiveUp(*record);
  }
  // Read before the record's values are overwritten below. The second coordinate is divided by the
  // ellipse ratio as RotatedPulses does for the slice ends, so it can be compared with arcMovedY_.
  arcFinalEndX_ = record->doubles[0];
  arcFinalEndY_ = record->doubles[1] / ratio;
  record->code = ARC_CENTER;
  record->doubles[0] = centre.centre1;
  record->doubles[1] = centre.centre2;
  record->doubles[2] = centre.storedAngleDeg;
  arcStarted_ = 0;
  arcFinalPending_ = 1;
  return 1;
}

// --- Trapezoid arc ----------------------------------------------------------------------------

int CMotionInterpreter::PlanFastArcStart(ListRecord* record) {
  FastArcState& s = fastArc_;
  const bool continuing = fastArcContinues_;
  // The copy has to come before the reset: s refers to the member itself, which the next line
  // clears.
  const FastArcState before = s;
  s = FastArcState{};
  if (continuing) {
    // A resumed arc keeps the end point it had and what it has moved towards it.
    s.endX = before.endX;
    s.endY = before.endY;
    s.endComputed = before.endComputed;
    s.movedX = before.movedX;
    s.movedY = before.movedY;
  }
  const double ratio = settings_.ellipseRatio;
  s.axis1 = record->ints[0];
  s.axis2 = record->ints[1];
  s.unit1 = PulseEquivalent(s.axis1);
  s.unit2 = PulseEquivalent(s.axis2);
  s.startX = -record->doubles[0];
  s.startY = -record->doubles[1];
  // The record's angle has the opposite sign to theta. The resume branch of PlanFastArc negates it
  // again when it writes the remaining angle back, so the direction survives.
  s.theta = -(record->doubles[2] * kArcPi / 180.0);
  s.radius = std::sqrt(s.startX * s.startX + s.startY * s.startY);
  s.low = settings_.vectorLowSpeed;
  s.high = settings_.vectorHighSpeed;
  s.accel = settings_.vectorAccel;
  s.speed = s.low;
  if (!UsableRatio(ratio) || !Finite(s.startX) || !Finite(s.startY) || !Finite(s.theta)) return GiveUp(*record);
  FastArcPlan plan;
  if (PlanFastArcSlices(s.radius, s.theta, s.low, s.high, s.accel, &plan) != 0) {
    // The rest of a resumed arc too short to slice is made by its correction slice alone.
    if (!continuing) return GiveUp(*record);
    // With no slices, done (0) is already at the end, and PlanFastArc goes directly to
    // FastArcCorrection.
    plan = FastArcPlan{};
  }
  s.slices = plan.slices;
  s.step = plan.step;
  s.rampSlices = plan.rampSlices;
  // The plan's top speed replaces the configured one because it is lower when the ramps meet.
  s.high = plan.slices > 0 ? plan.vmax : s.high;
  const PulsePoint start = RotatedPulses(0.0, s.startX, s.startY, ratio, s.unit1, s.unit2);
  s.prevX = start.x;
  s.prevY = start.y;
  EnableClosedListFifo(*record);
  planningStarted_ = 1;
  firstSlice_ = 1;
  // 1 lets PlanFastArc send the first slice in the same call; any other result is handed on to its
  // caller.
  return 1;
}

// Closes the arc with one block over what is left between the exact end and the sum of the slices
// sent, rounded to whole pulses. The arc's state is then cleared, and FinishArc handles the wait.
int CMotionInterpreter::FastArcCorrection(const ListRecord& record) {
  FastArcState& s = fastArc_;
  const double cx = static_cast<double>(PulsesOf(s.endX - s.movedX, s.unit1)) * s.unit1;
  const double cy = static_cast<double>(PulsesOf(s.endY - s.movedY, s.unit2)) * s.unit2;
  const double l = std::sqrt(cx * cx + cy * cy);
  const double low = settings_.vectorLowSpeed;
  SetArcBlock(s.axis1, s.axis2, cx, cy, RaisedArcSpeed(AxisShare(cx, l, low), cx),
              RaisedArcSpeed(AxisShare(cy, l, low), cy), CON_PMOVE, SLICE_FAST_ARC);
  // The vector speed is rebuilt from the block's axis speeds, since raising a slow axis can make
  // it higher than the low speed asked for.
  SendProfiledSlice(std::hypot(currentBlock_.speed[0], currentBlock_.speed[1]), VectorProfile());
  s = FastArcState{};
  fastArcContinues_ = false;
  planningStarted_ = 0;
  return FinishArc(record);
}

// Plans at most one slice a call and returns 1 while there is more. A record passes through
// PlanFastArcStart, its slices, FastArcCorrection and then FinishArc; a pause sends the rest of it
// through PlanFastArcStart again.
int CMotionInterpreter::PlanFastArc(ListRecord* record) {
  if (arcDraining_) return FinishArc(*record);
  if (planningStarted_ == 0) {
    const int r = PlanFastArcStart(record);
    if (r != 1) return r;
  }
  FastArcState& s = fastArc_;
  const double ratio = settings_.ellipseRatio;
  // The end is worked out once, relative to the start point: a start vector of (-10, 0) turned by
  // 90 degrees with ratio 1 ends at (10, -10). A resumed arc arrives with this flag set, so its
  // shortened record does not move the end.
  if (!s.endComputed) {
    const double c = std::cos(s.theta);
    const double sn = std::sin(s.theta);
    s.endX = c * s.startX - sn * s.startY - s.startX;
    s.endY = (sn * s.startX + c * s.startY - s.startY) / ratio;
    s.endComputed = true;
  }
  if (abort_.load(std::memory_order_acquire) != 0) {
    planningStarted_ = 0;
    return 0;
  }
  if (s.done >= s.slices) return FastArcCorrection(*record);
  const bool paused = pause_.load(std::memory_order_acquire) != 0;
  const bool stopping = decelStop_.load(std::memory_order_acquire) != 0;
  // A pause or stop takes hold only at the low speed. Until then the slices go on, and the
  // ramp-down below lowers the speed.
  if ((paused || stopping) && s.speed <= settings_.vectorLowSpeed) {
    if (stopping) {
      planningStarted_ = 0;  // ramped down: the stop ends the arc here
      return FinishArc(*record);
    }
    if (!TakeResume()) return 1;  // held by the pause
    // The rest of the arc becomes a new arc from the point reached, towards the same end.
    const double c = std::cos(s.phi);
    const double sn = std::sin(s.phi);
    // PlanFastArcStart negates these again, so the new start vector is the old one turned by phi.
    record->doubles[0] = -(c * s.startX - sn * s.startY);
    record->doubles[1] = -(sn * s.startX + c * s.startY);
    // The angle still to go: theta of 90 degrees with phi at 30 leaves 60, written as -60.
    record->doubles[2] = -(s.theta - s.phi) * 180.0 / kArcPi;
    // Tells PlanFastArcStart to keep the end point and the distance moved; without it the
    // correction slice would aim at the end of the shortened arc.
    fastArcContinues_ = true;
    planningStarted_ = 0;
    return 1;
  }
  s.phi += s.step;
  const PulsePoint p = RotatedPulses(s.phi, s.startX, s.startY, ratio, s.unit1, s.unit2);
  const double dx = static_cast<double>(static_cast<int64_t>(p.x) - s.prevX) * s.unit1;
  const double dy = static_cast<double>(static_cast<int64_t>(p.y) - s.prevY) * s.unit2;
  const double l = std::sqrt(dx * dx + dy * dy);
  const int64_t i = s.done;
  double v = 0.0;
  if (paused || stopping) {
    // Ramping down into the pause or the stop, never below the low speed.
    s.speed = std::max(SpeedAfter(s.speed, -s.accel, l), s.low);
    v = s.speed;
  } else if (i == 0) {
    s.speed = SpeedAfter(s.speed, s.accel, l);
    v = s.speed;
  } else if (i <= s.rampSlices) {
    // Within 1 of the top speed, on either side, the speed snaps to it instead of creeping closer
    // slice by slice.
    if ((s.high - s.lastSpeed) * (s.high - s.lastSpeed) < 1.0) {
      v = s.speed = s.high;
    } else {
      // The slice runs at the speed already reached; the increase over its length counts from the
      // next slice.
      v = s.speed;
      s.speed = SpeedAfter(s.speed, s.accel, l);
    }
  } else if (i < s.slices - s.rampSlices) {
    // With 10 slices and ramps of 3, slices 0 to 3 speed up, 4 to 6 run here at the top speed, and
    // 7 to 9 slow down.
    v = s.speed = s.high;
  } else {
    const double slower = SpeedAfter(s.speed, -s.accel, l);
    // A decrease that would pass below the low speed is skipped, and the slice keeps the speed it
    // had.
    if (slower >= s.low) s.speed = slower;
    v = s.speed;
  }
  // The last increase of a ramp can overshoot, so the limit is applied after whichever branch set
  // the speed.
  if (v > s.high) v = s.speed = s.high;
  SetArcBlock(s.axis1, s.axis2, dx, dy, RaisedArcSpeed(AxisShare(dx, l, v), dx), RaisedArcSpeed(AxisShare(dy, l, v), dy),
              CON_PMOVE, SLICE_FAST_ARC);
  s.movedX += dx;
  s.movedY += dy;
  SendProfiledSlice(std::hypot(currentBlock_.speed[0], currentBlock_.speed[1]), VectorProfile());
  firstSlice_ = 0;
  s.prevX = p.x;
  s.prevY = p.y;
  s.lastSpeed = v;
  ++s.done;
  return 1;
}
