// Where the lookahead contour plugs into the interpreter, the scheduler, the worker and start-up.
#include "trajectory/contour_planner_hooks.h"

#include "api/command_scheduler.h"
#include "api/interrupt_manager.h"
#include "api/startup.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/saturating.h"
#include "trajectory/contour_builder.h"
#include "trajectory/contour_lock.h"
#include "trajectory/host_list_player.h"
#include "trajectory/lookahead_path.h"
#include "trajectory/lookahead_planner.h"
#include "trajectory/segment_ring.h"
#include "trajectory/tangent_follower_port.h"

namespace {

int RingHoldsSegments() { return LookaheadRingEmpty() ? 0 : 1; }

// A reset left pending by a stop is carried out first, so a section that stop has already
// discarded is not reported as open.
int SectionOpen() {
  ContourGuard guard(ContourLock());
  LookaheadTakePendingReset();
  return ContourSectionOpen() ? 1 : 0;
}

// The end goes in only when records wait in the ring without one and no line or arc is half built.
// A pending reset comes first, otherwise an end would be added to a section that is about to be
// cleared.
void EndAbandonedSection() {
  ContourGuard guard(ContourLock());
  LookaheadTakePendingReset();
  if (ContourSectionUnended()) ContourEndLookahead();
}

// An empty ring alone is not idle: a stop word or a state other than follow outlives the last
// record until LookaheadStep finds the ring empty and resets both. This takes no contour lock
// itself.
int LookaheadIdle() {
  const LookaheadPlanner& p = theLookaheadPlanner;
  return LookaheadRingEmpty() && p.stopWord.load() == 0 && p.state.load() == LOOKAHEAD_FOLLOW ? 1 : 0;
}

void ResetLookahead() { LookaheadReset(); }
void RequestLookaheadStop() { LookaheadRequestStop(); }
void SetLookaheadMultiple(double multiple) { LookaheadSetMultiple(multiple); }

// The engine's backlash in pulses; the ring counts whole units when units are on. Called under
// the engine lock: touches only the backlash atomics.
int ContourBacklashFromEngine(int axis, int amount, int spread, int enable) {
  const CAxisUnits& units = theCardSystem.Controller().Units();
  // With units on, 10 pulses at 0.5 units a pulse become 5 ring units; with units off the 10 is
  // stored as it is. Only the amount is converted, the spread passes through unchanged.
  const int32_t inRing = units.GetUnitFlag(axis) != 0 ? RoundHalfAwayFromZero(amount * units.GetUnit(axis)) : amount;
  SetAxisBacklash(axis, inRing, spread, enable);
  return 0;
}

}  // namespace

void ContourPlannerDefaults() {
  ContourGuard guard(ContourLock());
  ContourInit();
  // The ring comes before the planner, whose own set-up clears the ring and puts its indices back
  // to 0.
  SegmentRingInit();
  LookaheadInit();
  if (TangentFollower().setDefaults != nullptr) TangentFollower().setDefaults();
}

bool InstallContourPlanner() {
  // Each hook table is read, changed and written back, so entries that others have set in it
  // survive.
  HostPlannerSeams seams = theMotionInterpreter.Seams();
  seams.ringHoldsSegments = RingHoldsSegments;
  seams.contourSectionOpen = SectionOpen;
  seams.executeLookahead = ExecuteLookaheadRecord;
  seams.endAbandonedSection = EndAbandonedSection;
  theMotionInterpreter.SetSeams(seams);

  CCommandScheduler& scheduler = theCardSystem.Scheduler();
  ListPlannerHooks hooks = scheduler.PlannerHooks();
  hooks.lookaheadReset = ResetLookahead;
  hooks.lookaheadRequestStop = RequestLookaheadStop;
  hooks.lookaheadSetMultiple = SetLookaheadMultiple;
  scheduler.SetPlannerHooks(hooks);

  TimerTickSteps steps = theInterruptManager.TimerSteps();
  steps.lookaheadStep = LookaheadStep;
  steps.lookaheadIdle = LookaheadIdle;
  theInterruptManager.SetTimerTickSteps(steps);

  BoardServiceHooks board = BoardHooks();
  board.plannerDefaults = ContourPlannerDefaults;
  SetBoardServiceHooks(board);

  theCardSystem.Engine().SetContourBacklashSetter(ContourBacklashFromEngine);
  return true;
}
