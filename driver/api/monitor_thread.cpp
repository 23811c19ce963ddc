// The worker thread's loop, start and stop.
#include "api/monitor_thread.h"

#include <atomic>
#include <mutex>
#include <new>

#include "api/interrupt_manager.h"
#include "api/library_lifetime.h"
#include "api/worker_steps.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

int WaitAndDispatch() { return theInterruptManager.WaitAndDispatch(); }

// The library's own steps until a test plugs in others.
struct MonitorStepSlots {
  std::atomic<int (*)()> waitAndDispatch{&WaitAndDispatch};
  std::atomic<void (*)()> checkMotionEnd{&CheckMotionEnd};
  std::atomic<void (*)()> checkListEnd{&CheckListEnd};
  std::atomic<void (*)()> checkFaultStops{&CheckFaultStops};
};

// Constant-initialised and trivially destroyed: the unload may still reach them after the
// library's other globals are gone.
constinit MonitorStepSlots theSteps;
constinit std::atomic<platform::Thread*> theMonitorThread{nullptr};
// A thread stopped from within itself cannot be released there; the next start or stop on
// another thread releases it.
constinit std::atomic<platform::Thread*> theRetiredThread{nullptr};
constinit std::atomic<int> theMonitorLoopCount{0};
// The latest pass's checks saw the card at the current clock (no sleep since, nothing thrown).
constinit std::atomic<bool> theChecksCurrent{false};
// Set at the library's end: no thread may start after it.
constinit std::atomic<bool> theMonitorClosed{false};
// A start and the taking of the thread by a stop exclude each other.
constinit std::mutex thePublishLock;

void RunStep(const std::atomic<void (*)()>& step) {
  if (void (*f)() = step.load(std::memory_order_acquire)) f();
}

void MonitorPass() {
  int (*wait)() = theSteps.waitAndDispatch.load(std::memory_order_acquire);
  // Without an event a wait would fail at once; it takes its full time instead, so that the
  // loop never spins.
  if (wait == nullptr || wait() < 0) platform::Sleep(kMonitorWaitMs);
  RunStep(theSteps.checkMotionEnd);
  RunStep(theSteps.checkListEnd);
  RunStep(theSteps.checkFaultStops);
}

void MonitorThreadProc(platform::Thread& self) {
  theChecksCurrent.store(false, std::memory_order_release);
  while (self.ShouldRun()) {
    bool checked = false;
    try {
      MonitorPass();
      checked = true;
    } catch (...) {
      // A step that throws loses its pass; the thread goes on.
    }
    theChecksCurrent.store(checked, std::memory_order_release);
    // Ticks a clock handed over together count as the passes they stand for; a sleep that
    // fell among them was in time in which nothing happened.
    const int passes = 1 + static_cast<int>(theInterruptManager.TakeFoldedTicks() % kMonitorPassesPerSleep);
    const int count = theMonitorLoopCount.load(std::memory_order_relaxed) + passes;
    theMonitorLoopCount.store(count % kMonitorPassesPerSleep, std::memory_order_relaxed);
    if (count == kMonitorPassesPerSleep) {
      theChecksCurrent.store(false, std::memory_order_release);
      platform::Sleep(kMonitorSleepMs);
    }
  }
}

void StopAndRelease(platform::Thread* thread) {
  thread->StopAndWait();
  delete thread;
}

void ReleaseRetired() {
  platform::Thread* retired = theRetiredThread.exchange(nullptr, std::memory_order_acq_rel);
  if (retired == nullptr) return;
  if (retired->IsCurrentThread()) {
    theRetiredThread.store(retired, std::memory_order_release);
    return;
  }
  StopAndRelease(retired);
}

}  // namespace

MonitorSteps LibraryMonitorSteps() {
  MonitorSteps steps;
  steps.waitAndDispatch = WaitAndDispatch;
  steps.checkMotionEnd = CheckMotionEnd;
  steps.checkListEnd = CheckListEnd;
  steps.checkFaultStops = CheckFaultStops;
  return steps;
}

bool MonitorMayFoldTicks() {
  return theChecksCurrent.load(std::memory_order_acquire) &&
         theSteps.waitAndDispatch.load(std::memory_order_acquire) == &WaitAndDispatch &&
         theSteps.checkMotionEnd.load(std::memory_order_acquire) == &CheckMotionEnd &&
         theSteps.checkListEnd.load(std::memory_order_acquire) == &CheckListEnd &&
         theSteps.checkFaultStops.load(std::memory_order_acquire) == &CheckFaultStops;
}

void SetMonitorSteps(const MonitorSteps& steps) {
  theSteps.waitAndDispatch.store(steps.waitAndDispatch, std::memory_order_release);
  theSteps.checkMotionEnd.store(steps.checkMotionEnd, std::memory_order_release);
  theSteps.checkListEnd.store(steps.checkListEnd, std::memory_order_release);
  theSteps.checkFaultStops.store(steps.checkFaultStops, std::memory_order_release);
}

int StartMonitorThread() {
  ReleaseRetired();
  std::lock_guard lock(thePublishLock);
  if (theMonitorClosed.load() || theMonitorThread.load(std::memory_order_acquire) != nullptr) return -1;
  auto* thread = new (std::nothrow) platform::Thread;
  if (thread == nullptr) return -1;
  EndLibraryAtExit();
  // Before the thread runs: a reset after its start would lose the passes it had counted.
  theMonitorLoopCount.store(0, std::memory_order_relaxed);
  // Published before it runs, so that a stop from its own first pass finds it; the lock keeps
  // every other stop away until the start has completed.
  theMonitorThread.store(thread, std::memory_order_release);
  bool started = false;
  try {
    started = thread->Start(MonitorThreadProc);
  } catch (...) {
    started = false;
  }
  if (!started) {
    theMonitorThread.store(nullptr, std::memory_order_release);
    delete thread;
    return -1;
  }
  return 0;
}

void StopMonitorThread() {
  platform::Thread* thread = nullptr;
  {
    std::lock_guard lock(thePublishLock);  // never held while a thread is waited for
    thread = theMonitorThread.exchange(nullptr, std::memory_order_acq_rel);
  }
  if (thread != nullptr && thread->IsCurrentThread()) {
    // An unload on the worker itself: it leaves its loop when this pass ends.
    thread->RequestStop();
    if (platform::Thread* older = theRetiredThread.exchange(thread, std::memory_order_acq_rel)) {
      StopAndRelease(older);
    }
    return;
  }
  if (thread != nullptr) StopAndRelease(thread);
  ReleaseRetired();
}

void CloseMonitorThread() {
  theMonitorClosed.store(true);
  StopMonitorThread();
}

int MonitorRunning() {
  // Under the lock: a stop takes the thread under it before releasing it.
  std::lock_guard lock(thePublishLock);
  const platform::Thread* thread = theMonitorThread.load(std::memory_order_acquire);
  return thread != nullptr && thread->ShouldRun() ? 1 : 0;
}

int MonitorLoopCount() { return theMonitorLoopCount.load(std::memory_order_relaxed); }
