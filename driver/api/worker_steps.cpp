// The worker thread's motion-end, list-end and fault-stop bookkeeping.
#include "api/worker_steps.h"

#include <atomic>

#include "api/command_scheduler.h"
#include "api/feature_hub.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "card/device_request.h"
#include "card/register_map.h"

namespace {

constexpr int kListCard = 1;
// CARD_REG_FIFO_STATUS bit 27+axis: list axis 1..4 has a FIFO move running.
constexpr int kFifoAxisBitBase = 27;
// CheckLimitStrict's answers.
constexpr int kLimitNone = 0;
constexpr int kLimitPositive = 1;
constexpr int kLimitNegative = -1;
constexpr int kLimitBoth = 2;
constexpr int kLimitReadFailed = -3;

struct PlannerSlots {
  std::atomic<void (*)(int)> sCurveResetAxis{nullptr};
  std::atomic<int (*)(int)> sCurveStopState{nullptr};
};
constinit PlannerSlots thePlanners;
constinit std::atomic<int> theListRunActive{0};
constinit std::atomic<bool> theFaultInputSeen{false};  // by the latest CheckFaultStops

CCardController& Controller() { return theCardSystem.Controller(); }

bool Has(uint32_t word, int bit) { return (word & BitOf(bit)) != 0; }

uint32_t ModeWord(int axis) {
  int w = 0;
  Controller().GetModeWord(axis, &w);
  return static_cast<uint32_t>(w);
}

uint32_t StatusWord(int axis) {
  int w = 0;
  Controller().GetStatusWord(axis, &w);
  return static_cast<uint32_t>(w);
}

void ResetSCurveAxis(int axis) {
  if (void (*reset)(int) = thePlanners.sCurveResetAxis.load(std::memory_order_acquire)) reset(axis);
}

// What a stopped axis leaves behind once the card has stopped it.
void CleanUpFaultStop(int axis) {
  CCardController& controller = Controller();
  theCardSystem.PositionTable().SyncFromCard(axis);
  theCardSystem.Hub().CancelInPosition(axis);
  controller.SetStatusBit(axis, STATE_SUDDEN_STOP, 0);
  controller.SetStatusBit(axis, STATE_DECEL_STOP, 0);
  controller.SetStatusBit(axis, STATE_PAUSED, 0);
  controller.SetModeBit(axis, MODE_VELOCITY, 0);
}

struct FaultInputs {
  int limit;
  int softLimit;
  int alarm;
  int posErr;
};

FaultInputs ReadFaultInputs(int axis) {
  CCardController& controller = Controller();
  FaultInputs in;
  in.limit = controller.CheckLimitStrict(axis);
  in.softLimit = controller.GetSoftLimitState(axis);
  in.alarm = controller.CheckAlarmStrict(axis);
  in.posErr = controller.CheckPosErrAlarm(axis);
  return in;
}

bool AnyFaultInput(const FaultInputs& in) {
  return !(in.limit == kLimitNone || in.limit == kLimitReadFailed) || in.softLimit != 0 || in.alarm == 1 ||
         in.posErr == 1;
}

bool AtFault(int d, const FaultInputs& in) {
  return (d == -1 && in.limit == kLimitNegative) || (d == 1 && in.limit == kLimitPositive) || in.limit == kLimitBoth ||
         (d == 1 && in.softLimit == 1) || (d == -1 && in.softLimit == -1) || in.alarm == 1 || in.posErr == 1;
}

// A decelerating stop of card 1's list has been sent and the list has not ended yet.
bool DecelListStopUnderWay() {
  int stopFlags = 0;
  Controller().GetListStopFlags(kListCard, &stopFlags);
  return Has(static_cast<uint32_t>(stopFlags), LIST_STOP_DECEL);
}

// What follows the end of a list run once its marks are gone (CCommandList::EndRunIfIdle). Only
// the worker plays lists, so a list opened meanwhile has played nothing these steps could touch.
void FinishListRun() {
  CCommandScheduler& scheduler = theCardSystem.Scheduler();
  for (int axis = 1; axis <= CCardController::kListAxes; ++axis) {
    theCardSystem.PositionTable().SyncFromCard(axis);
    ResetSCurveAxis(axis);
    theCardSystem.Hub().CancelAxisServices(axis);
  }
  CardListControl(LIST_CTRL_RESET);
  theCardSystem.Engine().ClearLookaheadFlags();
  scheduler.ResetTangentFollower();
  scheduler.EndHostListPause();
  theListRunActive.store(0, std::memory_order_release);
}

}  // namespace

int AxisFaultDirection(int axis, uint32_t mode) {
  CCardController& controller = Controller();
  if (!Has(mode, MODE_LIST)) return controller.GetCurDirStrict(axis, 0);
  int d = controller.GetFifoMoveDir(axis);
  int fifo = 0;
  if (controller.ReadCardRegisterStrict(kListCard, CARD_REG_FIFO_STATUS, &fifo) != 0) return FAULT_DIRECTION_FAILED;
  if (axis <= CCardController::kListAxes && (static_cast<uint32_t>(fifo) & BitOf(kFifoAxisBitBase + axis)) == 0) d = 0;
  return d;
}

bool WorkerStepsIdle() {
  if (theFaultInputSeen.load(std::memory_order_acquire)) return false;
  int flags = 0;
  Controller().GetListFlags(kListCard, &flags);
  if (Has(static_cast<uint32_t>(flags), LIST_FLAG_RUNNING)) return false;
  const int total = theCardSystem.GetAxisCount();
  for (int axis = 1; axis <= total; ++axis) {
    const uint32_t w = StatusWord(axis);
    if (Has(w, STATE_POINT_MOVE) || Has(w, STATE_SUDDEN_STOP) || Has(w, STATE_DECEL_STOP)) return false;
  }
  return true;
}

void SetWorkerPlannerHooks(const WorkerPlannerHooks& hooks) {
  thePlanners.sCurveResetAxis.store(hooks.sCurveResetAxis, std::memory_order_release);
  thePlanners.sCurveStopState.store(hooks.sCurveStopState, std::memory_order_release);
}

int ListRunActive() { return theListRunActive.load(std::memory_order_acquire); }

bool FinishAxisStop(int axis) {
  CCardController& controller = Controller();
  const uint32_t w = StatusWord(axis);
  if (!Has(w, STATE_SUDDEN_STOP) && !Has(w, STATE_DECEL_STOP)) return false;
  if (controller.IsAxisDone(axis) != 1) return false;
  // A stopped follower takes moves again, and a new enable follows afresh. Before the marks go:
  // the follower looks at them under its lock, so a switch-on since (which clears them) stays.
  theCardSystem.Hub().EndFollowing(axis);
  // A pause of a move started since the stop was read stays: the bits go only with a stop bit.
  if (controller.EndStopState(axis) == 0) return false;
  theCardSystem.PositionTable().SyncFromCard(axis);
  theCardSystem.Hub().CancelAxisServices(axis);
  controller.SetModeBit(axis, MODE_HOMING, 0);
  controller.SetModeBit(axis, MODE_VELOCITY, 0);
  return true;
}

void CheckMotionEnd() {
  CCardController& controller = Controller();
  const int total = theCardSystem.GetAxisCount();
  for (int axis = 1; axis <= total; ++axis) {
    const uint32_t w = StatusWord(axis);
    if (Has(w, STATE_SUDDEN_STOP) || Has(w, STATE_DECEL_STOP)) FinishAxisStop(axis);
    // With in-position correction on, that service ends the point move.
    if (Has(w, STATE_POINT_MOVE) && !Has(ModeWord(axis), MODE_INPUT)) controller.SetStatusBit(axis, STATE_POINT_MOVE, 0);
  }
}

void CheckListEnd() {
  CCardController& controller = Controller();
  int flags = 0;
  controller.GetListFlags(kListCard, &flags);
  if (!Has(static_cast<uint32_t>(flags), LIST_FLAG_RUNNING)) return;
  if (theCardSystem.Scheduler().List().EndRunIfIdle() == 1) {
    FinishListRun();
    return;
  }
  theListRunActive.store(1, std::memory_order_release);
  int stopFlags = 0;
  controller.GetListStopFlags(kListCard, &stopFlags);
  const auto stops = static_cast<uint32_t>(stopFlags);
  if (Has(stops, LIST_STOP_DECEL)) {
    int level = 0;
    if (controller.GetFifoLevel(kListCard, &level) == 0 && level == 0 && controller.IsListAxisMoving() == 0) {
      theCardSystem.Scheduler().SuddenStopList();
    }
  }
  if (Has(stops, LIST_STOP_PAUSED)) {
    int (*stopState)(int) = thePlanners.sCurveStopState.load(std::memory_order_acquire);
    for (int axis = 1; stopState != nullptr && axis <= CCardController::kListAxes; ++axis) {
      if (stopState(axis) == SCURVE_STOP_FINISHED) ResetSCurveAxis(axis);
    }
    // The pause mark stays: it is what move_resume_list asks for, and a resume still has to
    // carry the stopped axes' rest.
  }
}

void CheckFaultStops() {
  const int total = theCardSystem.GetAxisCount();
  bool seen = false;
  struct Note {
    bool& seen;
    ~Note() { theFaultInputSeen.store(seen, std::memory_order_release); }
  } note{seen};
  for (int axis = 1; axis <= total; ++axis) {
    if (!AnyFaultInput(ReadFaultInputs(axis))) continue;
    seen = true;
    const uint32_t mode = ModeWord(axis);
    const int limit = Controller().CheckLimitStrict(axis);
    // A homing axis at a limit is the homing supervision's matter.
    if ((limit == kLimitPositive || limit == kLimitNegative || limit == kLimitBoth) && Has(mode, MODE_HOMING)) continue;
    const int d = AxisFaultDirection(axis, mode);
    if (d == FAULT_DIRECTION_FAILED) continue;
    FaultInputs in = ReadFaultInputs(axis);
    if (!AtFault(d, in)) continue;
    if (Has(mode, MODE_LIST) && DecelListStopUnderWay()) {
      // A soft limit's decelerating list stop is the soft-limit monitor's own action: it ramps
      // down and the list end follows; only another fault makes it a sudden stop.
      in.softLimit = 0;
      if (!AtFault(d, in)) continue;
    }
    if (!Has(mode, MODE_LIST)) {
      CleanUpFaultStop(axis);  // the card has stopped the axis by itself
      continue;
    }
    theCardSystem.Scheduler().SuddenStopList();
    for (int a = 1; a <= total; ++a) {
      if (Controller().IsListAxis(a) == 1) CleanUpFaultStop(a);
    }
  }
}
