// The clock seam: every timed wait, sleep and thread join of the library goes through it.
#pragma once

#include <cstdint>

#include "platform/platform_api.h"

namespace platform {

class AutoResetEvent;
class Thread;

enum class WaitResult { Signalled, TimedOut, Failed };

// Real time by default; the simulated card installs a virtual clock for tests.
class PLATFORM_API ClockProvider {
 public:
  virtual ~ClockProvider();
  // Takes the event's signal, or gives up after timeoutMs of this clock's time.
  virtual WaitResult WaitEvent(AutoResetEvent& event, uint32_t timeoutMs) = 0;
  // The same, for a caller whose work on each further signal would only count it: the clock may
  // take several signals for it in one return, their number in *signals (0 when it timed out).
  virtual WaitResult WaitEventFolding(AutoResetEvent& event, uint32_t timeoutMs, uint32_t* signals);
  // Called by AutoResetEvent::Set after the signal is stored, so waiters can wake.
  virtual void EventSet(AutoResetEvent& event) = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // Called on the starting thread before the new thread exists, so that a clock can count it
  // from the start; ThreadCreateFailed follows when it could not be created.
  virtual void ThreadCreating(Thread& thread) {}
  virtual void ThreadCreateFailed(Thread& thread) {}
  // Called on a platform thread before its body runs and after it returns.
  virtual void ThreadStarted(Thread& thread) = 0;
  virtual void ThreadExiting(Thread& thread) = 0;
  // Blocks until the thread has left its body (the clock may move time meanwhile).
  virtual void WaitThreadExit(Thread& thread) = 0;
};

// The real clock: steady time, condition variables.
PLATFORM_API ClockProvider& RealClock();
// The clock in force.
PLATFORM_API ClockProvider& Clock();
// Installs a clock (nullptr: back to the real one). Done before any thread waits on it.
PLATFORM_API void InstallClock(ClockProvider* clock);

// Sleep through the clock in force.
PLATFORM_API void Sleep(uint32_t ms);

}  // namespace platform
