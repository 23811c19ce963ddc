// The real clock and the seam that lets another clock take its place.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/event.h"
#include "platform/thread.h"

namespace platform {

// Waits, sleeps and thread joins go to the clock named by one atomic pointer, or to the real clock
// while that pointer is null. Clock() reads the pointer anew each time, so a swap changes later
// calls but not a wait already under way. The pointer does not own its clock, which must outlive
// its use.
ClockProvider::~ClockProvider() = default;

WaitResult ClockProvider::WaitEventFolding(AutoResetEvent& event, uint32_t timeoutMs, uint32_t* signals) {
  // This default takes at most one signal per call; a timeout and a failure both report 0.
  const WaitResult r = WaitEvent(event, timeoutMs);
  *signals = r == WaitResult::Signalled ? 1 : 0;
  return r;
}

namespace {

class CRealClock final : public ClockProvider {
 public:
  WaitResult WaitEvent(AutoResetEvent& event, uint32_t timeoutMs) override {
    return event.TakeFor(timeoutMs) ? WaitResult::Signalled : WaitResult::TimedOut;
  }
  void EventSet(AutoResetEvent&) override {}
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void ThreadStarted(Thread&) override {}
  void ThreadExiting(Thread&) override {}
  void WaitThreadExit(Thread& thread) override { thread.JoinNative(); }
};

std::atomic<ClockProvider*> theInstalledClock{nullptr};

}  // namespace

ClockProvider& RealClock() {
  static CRealClock* clock = new CRealClock;  // never destroyed: threads may wait at exit
  return *clock;
}

ClockProvider& Clock() {
  // Acquire pairs with the release in InstallClock: a thread that sees the new pointer also sees
  // the clock object fully built.
  ClockProvider* c = theInstalledClock.load(std::memory_order_acquire);
  return c ? *c : RealClock();
}

void InstallClock(ClockProvider* clock) { theInstalledClock.store(clock, std::memory_order_release); }

void Sleep(uint32_t ms) { Clock().Sleep(ms); }

}  // namespace platform
