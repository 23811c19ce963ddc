// The worker thread's bookkeeping after every wait: motion end, list end and limit, alarm or
// position-error stops keep the card controller's words in step with the card.
#pragma once

#include <cstdint>

// The S-curve generator as the list end uses it, plugged in by its part at load (a missing
// entry does nothing; a missing stop state reads 0).
struct WorkerPlannerHooks {
  void (*sCurveResetAxis)(int axis) = nullptr;
  int (*sCurveStopState)(int axis) = nullptr;  // 2: the axis's stop has finished
};
void SetWorkerPlannerHooks(const WorkerPlannerHooks& hooks);

// S-curve stop state of an axis whose ramp-down has finished.
inline constexpr int SCURVE_STOP_FINISHED = 2;

// Stopped axes that read done lose their stop and move bits; a point move's bit goes at once
// unless in-position correction owns the axis.
void CheckMotionEnd();
// The end of a stop of an axis that reads done: its stop, pause and move bits go in one step,
// and only while a stop bit is still set, then the positions are synchronised and its services
// cancelled. The worker's motion end and every new move on the axis use it, so a stop's marks
// never outlive it into the next move. False when there was no stop to finish.
bool FinishAxisStop(int axis);
// Card 1's running list: its end cleans up the list axes and flags; a decelerating stop ends
// the list once the FIFO and the list axes are still; a finished S-curve stop of a paused list
// resets its axes.
void CheckListEnd();
// The direction an axis moves in as the fault stops judge it: for a list axis its running card
// FIFO entry's (0 when none runs on it), for any other axis its last command's (mode register
// bit 6); FAULT_DIRECTION_FAILED when a read failed. mode is the controller's mode word.
inline constexpr int FAULT_DIRECTION_FAILED = -2;
int AxisFaultDirection(int axis, uint32_t mode);
// Axes stopped by a limit in their direction of motion, by both limits, a soft limit, an alarm
// or a position error: the list is stopped for a list axis, and the stop bookkeeping is done.
void CheckFaultStops();

// 1 while CheckListEnd sees a list run on card 1 that has not ended, else 0.
int ListRunActive();

// The three checks would change nothing on the next passes while the card's inputs stay as the
// last pass read them: no axis with a stop or point-move bit, no list running on card 1, and no
// limit, soft limit, alarm or position error seen.
bool WorkerStepsIdle();
