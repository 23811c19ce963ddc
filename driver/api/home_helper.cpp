// The homing supervision's pass, its moves and stops, and the home-mode setting.
#include "api/home_helper.h"

#include <algorithm>
#include <cstdint>

#include "api/command_node.h"
#include "api/home_mode_table.h"
#include "api/service_stop.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/config_file.h"
#include "card/register_map.h"
#include "kvt_codes.h"

constinit CHomeHelper theHomeHelper;

namespace {

// AXIS_REG_DONE_SOURCE bits the pass reads.
constexpr int kDonePositiveLimit = 2;
constexpr int kDoneNegativeLimit = 3;
constexpr int kDoneHomeStop = 4;   // the card's homing stop (home input)
constexpr int kDoneIndexStop = 5;  // the card's homing stop at the index pulse
// CheckLimit's answers and the limit test's.
constexpr int kLimitPositive = 1;
constexpr int kLimitNegative = -1;
constexpr int kLimitBoth = 2;
constexpr int kBothLimitsActive = -2;

CCardController& Controller() { return theCardSystem.Controller(); }

uint32_t Word(int (CCardController::*get)(int, int*) const, int axis) {
  int w = 0;
  (Controller().*get)(axis, &w);
  return static_cast<uint32_t>(w);
}

bool Has(uint32_t word, int bit) { return (word & BitOf(bit)) != 0; }

// One command node (ints axis, value; list marks 0) run at once on the engine, then gone.
void RunAxisNode(uint32_t code, int axis, int value) {
  CCommandNode node;
  node.SetCode(code);
  node.AllocInts(2);
  node.SetInt(axis, 1);
  node.SetInt(value, 2);
  theCardSystem.Engine().Execute(&node);
}

// SET_CONSPEED of the axis (user units), marked listable as the export's node is.
void RunConSpeedNode(int axis, double speed) {
  CCommandNode node;
  node.SetCode(SET_CONSPEED);
  node.AllocInts(1);
  node.SetInt(axis, 1);
  node.AllocDoubles(1);
  node.SetDouble(speed, 1);
  node.SetListMarks(NODE_LISTABLE);
  theCardSystem.Engine().Execute(&node);
}

void HomingMove(int moveKind, int axis, int direction) {
  RunAxisNode(moveKind == 0 ? CON_HMOVE : FAST_HMOVE, axis, direction);
}

// The hub's Homing slot.
int ServiceSetHomeMode(int axis, int mode) { return theHomeHelper.SetHomeMode(axis, mode); }
int ServicePeriodicUpdate() { return theHomeHelper.PeriodicUpdate(); }
int ServiceIsInProgress(int axis) { return theHomeHelper.IsInProgress(axis); }
int ServiceCancel(int axis) { return theHomeHelper.Cancel(axis); }

}  // namespace

int CHomeHelper::SetHomeMode(int axis, int mode) {
  if (!ValidAxis(axis)) return -1;
  axes_[axis].homeMode = mode;
  RunAxisNode(SET_HOME_MODE, axis, mode);
  return 0;
}

int CHomeHelper::HomeMode(int axis) const { return ValidAxis(axis) ? axes_[axis].homeMode : 0; }

int CHomeHelper::IsInProgress(int axis) const {
  if (!ValidAxis(axis)) return 0;
  // Announced but not yet seen by a pass counts too: check_done never reads 0 between a homing
  // move's start and the pass that takes it up.
  return axes_[axis].done == 0 || Has(Word(&CCardController::GetModeWord, axis), MODE_HOMING) ? 1 : 0;
}

int CHomeHelper::Cancel(int axis) {
  if (!ValidAxis(axis)) return -1;
  EndAsCancelled(axis);
  return 0;
}

void CHomeHelper::EndAsCancelled(int axis) {
  axes_[axis].homingActive = 0;
  SetDone(axis);
  SetHomeMode(axis, theHomeModeTable.Get(axis));
}

void CHomeHelper::SetDone(int axis) {
  AxisState& s = axes_[axis];
  s.done = 1;
  s.limitResult = 0;
  s.limitLatched = 0;
  s.reversals = 0;
  s.stalledPasses = 0;
  Controller().SetModeBit(axis, MODE_HOMING, 0);
}

CHomeHelper::AxisReadings CHomeHelper::Read(int axis) {
  AxisReadings r;
  int v = 0;
  if (Controller().ReadAxisRegister(axis, AXIS_REG_STATUS, &v) == 0) {
    r.statusRead = true;
    r.status = static_cast<uint32_t>(v);
  }
  if (Controller().ReadAxisRegister(axis, AXIS_REG_DONE_SOURCE, &v) == 0) r.doneSource = static_cast<uint32_t>(v);
  return r;
}

bool CHomeHelper::AxisDone(const AxisReadings& r) { return r.statusRead && Has(r.status, AXIS_STATUS_DONE_BIT); }

bool CHomeHelper::DoneSource(const AxisReadings& r, int bit) { return Has(r.doneSource, bit); }

int CHomeHelper::LimitStop(int axis, const AxisReadings& r) const {
  // CheckLimit confirms a set limit bit with reads of its own; with neither bit set it reads none.
  const bool anyLimit = r.statusRead && (Has(r.status, AXIS_STATUS_POS_LIMIT_BIT) || Has(r.status, AXIS_STATUS_NEG_LIMIT_BIT));
  const int limit = anyLimit ? Controller().CheckLimit(axis) : 0;
  if (DoneSource(r, kDonePositiveLimit) && limit == kLimitPositive) return kLimitPositive;
  if (DoneSource(r, kDoneNegativeLimit) && limit == kLimitNegative) return kLimitNegative;
  return limit == kLimitBoth ? kBothLimitsActive : 0;
}

bool CHomeHelper::HomeInputActive(int axis) {
  const int card = (axis - 1) / kChannels + 1;
  HomeInputWords& w = homeInputs_[card];
  if (w.state == 0) w.state = Controller().ReadHomeInputWords(card, &w.inputs, &w.logic) == 0 ? 1 : -1;
  return w.state == 1 && CRegisterAccess::HomeInputActiveIn(w.inputs, w.logic, (axis - 1) % kChannels + 1) == 1;
}

void CHomeHelper::Reverse(int axis) {
  AxisState& s = axes_[axis];
  s.direction = -s.direction;
  HomingMove(s.moveKind, axis, s.direction);
}

void CHomeHelper::StopAxis(int axis) { StopAxisOrList(axis, axes_[axis].moveKind != 0); }

int CHomeHelper::PeriodicUpdate() {
  const int total = std::min<int>(theCardSystem.GetAxisCount(), kAxes);
  for (int axis = 1; axis <= total; ++axis) {
    AxisState& s = axes_[axis];
    s.homingActive = Has(Word(&CCardController::GetModeWord, axis), MODE_HOMING) ? 1 : 0;
    if (s.homingActive == 0) continue;
    anyActive_ = 1;
    // The last homing move issued on the axis.
    const uint32_t status = Word(&CCardController::GetStatusWord, axis);
    s.moveKind = Has(status, STATE_FAST_MOVE) ? 1 : 0;
    s.direction = Has(status, STATE_POSITIVE) ? 1 : -1;
  }
  if (anyActive_ == 0) return -1;
  for (HomeInputWords& w : homeInputs_) w.state = 0;
  bool anyHoming = false;
  for (int axis = 1; axis <= total; ++axis) {
    if (axes_[axis].homingActive == 0) {
      axes_[axis].stalledPasses = 0;
      continue;
    }
    anyHoming = true;
    if (Supervise(axis) == Outcome::PassEnds) return -1;
  }
  if (!anyHoming) anyActive_ = 0;
  return 0;
}

CHomeHelper::Outcome CHomeHelper::Supervise(int axis) {
  AxisState& s = axes_[axis];
  s.done = 0;
  AxisReadings r = Read(axis);
  const int limit = LimitStop(axis, r);
  s.limitResult = limit;
  Outcome outcome = LimitStep(axis, limit);
  if (outcome == Outcome::PassEnds) return outcome;
  if (outcome == Outcome::Restarted) r = Read(axis);  // the reversed move has started
  const Outcome completion = CompletionStep(axis, r);
  if (completion != Outcome::Watching) outcome = completion;
  // A homing the card has ended and no rule ends or restarts: a limit stop left alone, both
  // limits, an alarm or watchdog stop. It is ended as a cancel ends it.
  if (outcome == Outcome::Watching && AxisDone(r)) {
    if (++s.stalledPasses >= kStalledPassesToEnd) {
      EndAsCancelled(axis);
      return Outcome::Ended;
    }
  } else {
    s.stalledPasses = 0;
  }
  return outcome;
}

CHomeHelper::Outcome CHomeHelper::LimitStep(int axis, int limit) {
  if (theSystemSettings.homeAndElFlag != 1) return Outcome::Watching;
  AxisState& s = axes_[axis];
  if (limit != kLimitPositive && limit != kLimitNegative) {
    s.limitLatched = 0;
    return Outcome::Watching;
  }
  if (s.limitLatched != 0) return Outcome::Watching;
  s.limitLatched = 1;
  if (++s.reversals > kMaxReversals) {
    // No error is recorded: the done source shows the limit.
    StopAxis(axis);
    s.homingActive = 0;
    SetDone(axis);
    return Outcome::PassEnds;
  }
  Reverse(axis);
  return Outcome::Restarted;
}

CHomeHelper::Outcome CHomeHelper::CompletionStep(int axis, AxisReadings& r) {
  AxisState& s = axes_[axis];
  auto end = [&] {
    SetDone(axis);
    s.homingActive = 0;
    return Outcome::Ended;
  };
  switch (s.homeMode) {
    case 2:
    case 5: {
      Outcome outcome = Outcome::Watching;
      if (AxisDone(r) && DoneSource(r, kDoneHomeStop)) {
        // The second stage: back at constant speed to the next index pulse.
        SetHomeMode(axis, kSecondStageMode);
        s.direction = -s.direction;
        s.moveKind = 0;
        RunConSpeedNode(axis, secondStageSpeed_);
        HomingMove(0, axis, s.direction);
        outcome = Outcome::Restarted;
        r = Read(axis);
      }
      return DoneSource(r, kDoneIndexStop) ? end() : outcome;
    }
    case 4:
      return DoneSource(r, kDoneIndexStop) ? end() : Outcome::Watching;
    case 1:
      if (!DoneSource(r, kDoneIndexStop)) return Outcome::Watching;
      // After the second stage of modes 2 and 5 this gives them back their own mode.
      SetHomeMode(axis, theHomeModeTable.Get(axis));
      return end();
    default:
      if (DoneSource(r, kDoneHomeStop) || HomeInputActive(axis)) return end();
      return Outcome::Watching;
  }
}

HomingService HomeHelperService() {
  HomingService service;
  service.setHomeMode = ServiceSetHomeMode;
  service.periodicUpdate = ServicePeriodicUpdate;
  service.isInProgress = ServiceIsInProgress;
  service.cancel = ServiceCancel;
  return service;
}
