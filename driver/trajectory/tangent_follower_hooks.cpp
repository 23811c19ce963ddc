// The tangential follower's entries for the hub, the interpreter, the scheduler, the worker and start-up.
#include "trajectory/tangent_follower_hooks.h"

#include <atomic>

#include "api/command_scheduler.h"
#include "api/feature_hub.h"
#include "api/interrupt_manager.h"
#include "api/startup.h"
#include "card/card_system.h"
#include "trajectory/host_list_player.h"
#include "trajectory/tangent_follower.h"

namespace {

// The planner defaults plugged in before ours, run first (the lookahead's among them).
constinit std::atomic<void (*)()> theEarlierDefaults{nullptr};

int SetProfile(double start, double high, double accel) { return theTangentFollower.SetProfile(start, high, accel); }
int SetPulsesPerDegree(double ppd) { return theTangentFollower.SetPulsesPerDegree(ppd); }
int SetAxis(int axis, int direction) { return theTangentFollower.SetAxis(axis, direction); }
double LastAngle() { return theTangentFollower.GetLastHeading(); }

int IsEnabled() { return theTangentFollower.IsEnabled(); }
int Axis() { return theTangentFollower.GetAxis(); }
int InitialPulses() { return theTangentFollower.GetInitialPulses(); }

void Reset() { theTangentFollower.Reset(); }
void Step() { theTangentFollower.Step(); }
int Idle() { return theTangentFollower.IsIdle(); }
void Shutdown() { theTangentFollower.Shutdown(); }

void PlannerDefaults() {
  if (void (*earlier)() = theEarlierDefaults.load(std::memory_order_acquire)) earlier();
  theTangentFollower.SetDefaults();
}

}  // namespace

TangentService TangentFollowerService() {
  TangentService service;
  service.setProfile = SetProfile;
  service.setPulsesPerDegree = SetPulsesPerDegree;
  service.setAxis = SetAxis;
  service.lastAngle = LastAngle;
  return service;
}

void PlugInTangentFollower() {
  theCardSystem.Hub().Tangent().Install(TangentFollowerService());

  HostPlannerSeams seams = theMotionInterpreter.Seams();
  seams.tangentIsEnabled = IsEnabled;
  seams.tangentAxis = Axis;
  seams.tangentInitialPulses = InitialPulses;
  theMotionInterpreter.SetSeams(seams);

  CCommandScheduler& scheduler = theCardSystem.Scheduler();
  ListPlannerHooks planners = scheduler.PlannerHooks();
  planners.tangentReset = Reset;
  scheduler.SetPlannerHooks(planners);

  TimerTickSteps steps = theInterruptManager.TimerSteps();
  steps.tangentStep = Step;
  steps.tangentIdle = Idle;
  theInterruptManager.SetTimerTickSteps(steps);

  BoardServiceHooks board = BoardHooks();
  if (board.plannerDefaults != PlannerDefaults) theEarlierDefaults.store(board.plannerDefaults, std::memory_order_release);
  board.plannerDefaults = PlannerDefaults;
  board.tangentShutdown = Shutdown;
  SetBoardServiceHooks(board);
}
