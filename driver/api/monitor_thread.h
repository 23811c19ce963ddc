// The library's worker thread: started at the end of board start-up, once everything its passes
// touch exists, and stopped at unload after its current pass (it is never killed: it may hold
// the node-list or error-file lock, or be inside a driver request).
#pragma once

#include <cstdint>

// The steps of one pass: the interrupt manager's wait and dispatch, then the motion-end,
// list-end and fault-stop bookkeeping (LibraryMonitorSteps, in force from load); tests may
// plug in others. A missing step does nothing.
struct MonitorSteps {
  // One wait of up to kMonitorWaitMs for the interrupt event and its dispatch: 0; -1 when there
  // is no event to wait for.
  int (*waitAndDispatch)() = nullptr;
  void (*checkMotionEnd)() = nullptr;
  void (*checkListEnd)() = nullptr;
  void (*checkFaultStops)() = nullptr;
};

inline constexpr uint32_t kMonitorWaitMs = 5;
inline constexpr int kMonitorPassesPerSleep = 100;
inline constexpr uint32_t kMonitorSleepMs = 1;

MonitorSteps LibraryMonitorSteps();
void SetMonitorSteps(const MonitorSteps& steps);

// Sets the run flag and starts the thread: 0; -1 when one is running already, the library has
// ended (CloseMonitorThread) or it could not be started.
int StartMonitorThread();
// Clears the run flag; unless called on the worker thread itself, waits until the thread has
// left its loop and ended, then releases it. Without a thread it does nothing.
void StopMonitorThread();

// The library's end: stops the thread as StopMonitorThread does, and refuses every later start.
void CloseMonitorThread();

// 1 while the thread exists and its run flag is set.
int MonitorRunning();
// Passes since the last 1 ms sleep (0..99).
int MonitorLoopCount();
