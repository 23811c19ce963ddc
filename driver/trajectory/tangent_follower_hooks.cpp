// The tangential follower's entries for the hub, the interpreter, the scheduler, the worker and start-up.
#include "trajectory/tangent_follower_hooks.h"

#include "api/command_scheduler.h"
#include "api/feature_hub.h"
#include "api/interrupt_manager.h"
#include "api/startup.h"
#include "card/card_system.h"
#include "trajectory/host_list_player.h"
#include "trajectory/contour_builder.h"
#include "trajectory/tangent_follower.h"
#include "trajectory/tangent_follower_port.h"

namespace {

// Plain functions pass each call on to the one global follower, because the hook tables of the
// other modules hold function pointers and not objects. PlugInTangentFollower enters them in the
// hub, the interpreter, the scheduler, the timer tick, the follower port and the board services.
// Tables shared with other features are read, changed in a few entries and written back, so what
// others installed stays in place. The functions keep no state and take no lock themselves;
// locking is left to the follower's methods.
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

void SetDefaults() { theTangentFollower.SetDefaults(); }
int FollowCurvePiece(const TangentSegment& s) { return theTangentFollower.FollowCurvePiece(s); }
int FollowLine(const TangentSegment& s) { return theTangentFollower.FollowLine(s); }
void SetLineCount(int32_t n) { theTangentFollower.SetLineCount(n); }
void RequestFlag(int32_t flag) { theTangentFollower.RequestFlag(flag); }
int IsFlagChangePending() { return theTangentFollower.IsFlagChangePending(); }
void ApplyFlag(int32_t value) { theTangentFollower.ApplyFlag(value); }
int IsBusy() { return theTangentFollower.IsBusy(); }
int HasOutputPending() { return theTangentFollower.HasOutputPending(); }
void SetInitialAngle(float angle, int32_t mode) { theTangentFollower.SetInitialAngle(angle, mode); }
void SetStopAngles(double stop, double lift, int32_t flag) { theTangentFollower.SetStopAngles(stop, lift, flag); }
void SetTune(double angle) { theTangentFollower.SetTune(angle); }
void SetLiftOutput(int32_t card, int32_t bit, int32_t time) { theTangentFollower.SetLiftOutput(card, bit, time); }
void ApplyLiftOutput() { theTangentFollower.ApplyLiftOutput(); }
double PulsesPerDegree() { return theTangentFollower.GetPulsesPerDegree(); }

// The contour's own pair of axes.
void ContourPair(int* x, int* y) {
  // The array has three places because GetContourAxes is handed the full set; only the first two
  // are passed on. Axes 1 and 2 are the starting values should the call write nothing.
  int axes[3] = {1, 2, 3};
  GetContourAxes(axes);
  *x = axes[0];
  *y = axes[1];
}

}  // namespace

// Carries only the four settings calls; other members of TangentService keep whatever its default
// construction gives them.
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

  // Seams are fetched first and stored again whole. Starting from an empty HostPlannerSeams would
  // wipe the entries set by other planners.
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
  // Step and Idle belong together: Idle answers 1 only when Step has neither a piece to send nor a
  // lift to run.
  steps.tangentStep = Step;
  steps.tangentIdle = Idle;
  theInterruptManager.SetTimerTickSteps(steps);

  // The contour's start-up defaults end with the follower's (after the lookahead's).
  TangentFollowerPort port;
  // The port is built new, not read back, since all its entries set here come from the follower.
  port.setDefaults = SetDefaults;
  port.isEnabled = IsEnabled;
  port.followCurvePiece = FollowCurvePiece;
  port.followLine = FollowLine;
  port.setLineCount = SetLineCount;
  port.requestFlag = RequestFlag;
  port.isFlagChangePending = IsFlagChangePending;
  port.applyFlag = ApplyFlag;
  port.isBusy = IsBusy;
  port.hasOutputPending = HasOutputPending;
  port.setInitialAngle = SetInitialAngle;
  port.setStopAngles = SetStopAngles;
  port.setTune = SetTune;
  port.setLiftOutput = SetLiftOutput;
  port.applyLiftOutput = ApplyLiftOutput;
  port.pulsesPerDegree = PulsesPerDegree;
  SetTangentFollowerPort(port);
  // The follower's constructor calls this function from its body, when the members are already
  // built, so taking lock_ here works.
  theTangentFollower.SetContourAxesSource(ContourPair);

  // Read, changed and stored like the tables above, which keeps the shutdown entries of other
  // services.
  BoardServiceHooks board = BoardHooks();
  board.tangentShutdown = Shutdown;
  SetBoardServiceHooks(board);
}
