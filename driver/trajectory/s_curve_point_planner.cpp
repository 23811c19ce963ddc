// The motion interpreter's S-curve point planner: the axes of a fast_pmove record loaded into
// the S-curve generator and planned, then one generator period per call, with the pause held
// and resumed through the generator's stop and the decelerating list stop ramping every axis down.
#include <cmath>

#include "card/card_controller.h"
#include "card/card_system.h"
#include "trajectory/motion_interpreter.h"
#include "trajectory/s_curve_generator.h"
#include "trajectory/slice_arithmetic.h"

namespace {

bool DecelListStopMarked() {
  int flags = 0;
  return theCardSystem.Controller().GetListStopFlags(1, &flags) == 0 &&
         (static_cast<uint32_t>(flags) & (1u << LIST_STOP_DECEL)) != 0;
}

}  // namespace

void CMotionInterpreter::FinishSCurveMove(const ListRecord* record, int n) {
  CSCurveGenerator& g = theSCurveGenerator;
  for (int i = 0; i < n; ++i) {
    const int axis = record->ints[i];
    g.ClearAxis(axis);
    // Only the axes set_s_curve switched to mode 1 stay enabled.
    if ((settings_.sCurveAxisMask & (int32_t{1} << (axis - 1))) == 0) g.EnableAxis(axis, 0);
  }
  sCurveLoaded_ = 0;
  sCurvePaused_ = 0;
  planningStarted_ = 0;
}

int CMotionInterpreter::PlanSCurvePoint(ListRecord* record) {
  CSCurveGenerator& g = theSCurveGenerator;
  const int n = MoveAxisCount(*record);
  if (abort_.load(std::memory_order_acquire) != 0) {
    g.SetActive(0);
    FinishSCurveMove(record, n);
    return 0;
  }
  const bool stopping = decelStop_.load(std::memory_order_acquire) != 0 || DecelListStopMarked();
  if (sCurveLoaded_ == 0) {
    if (stopping) {
      FinishSCurveMove(record, n);
      return 0;
    }
    ApplyTangentAxis(record, n);
    // A move owns the generator: nothing of an earlier move (stopped, aborted) moves with it.
    for (int axis = 1; axis <= CSCurveGenerator::kAxes; ++axis) g.ClearAxis(axis);
    for (int i = 0; i < n; ++i) {
      const int axis = record->ints[i];
      const int a = axis - 1;
      const double u = PulseEquivalent(axis);
      g.EnableAxis(axis, 1);
      g.SetUnit(axis, u);
      g.SetProfile(axis, settings_.axisLowSpeed[a], settings_.axisHighSpeed[a], settings_.axisAccel[a]);
      g.SetDistance(axis, PulsesOf(record->doubles[i], u));
      g.Plan(axis);  // an axis with an invalid profile does not start
    }
    sCurveLoaded_ = 1;
    planningStarted_ = 1;
    firstSlice_ = sCurvePaused_ == 1 ? 0 : 1;
    sCurvePaused_ = 0;
  }
  const bool paused = pause_.load(std::memory_order_acquire) != 0;
  if ((paused || stopping) && sCurvePaused_ == 0) {
    for (int i = 0; i < n; ++i) g.SetStop(record->ints[i], SCURVE_STOP_REQUESTED);
    sCurvePaused_ = 1;
  } else if (paused && resume_.load(std::memory_order_acquire) != 0) {
    // Carried out once every axis has finished its stop (or its move): before, the rest of a
    // stopping axis is not known yet.
    bool moving = false;
    for (int i = 0; i < n; ++i) moving = moving || g.IsStarted(record->ints[i]) == 1;
    if (!moving && TakeResume()) {
      bool left = false;
      for (int i = 0; i < n; ++i) {
        const int axis = record->ints[i];
        record->doubles[i] = g.GetRemaining(axis);
        left = left || PulsesOf(record->doubles[i], PulseEquivalent(axis)) != 0;
      }
      sCurveLoaded_ = 0;
      if (left) return 1;  // the next call plans the rest as a new move from V0
      FinishSCurveMove(record, n);
      return 0;
    }
  }
  if (g.Step() == 0 && g.PacketPosted() == 1) firstSlice_ = 0;
  if (g.IsActive() == 0 && (pause_.load(std::memory_order_acquire) == 0 || stopping)) {
    FinishSCurveMove(record, n);
    return 0;
  }
  return 1;
}
