// The real-time runner thread: catch-up at each tick or move end, started and joined on demand.
#include "runner.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "simulator_core.h"

namespace kvtsim {

namespace {

constexpr uint64_t kMoveLookahead = 10 * kClocksPerMs;  // card time a move end is looked for ahead

// Joins the thread when the simulator library is unloaded or the process ends.
struct RunnerAtExit {
  ~RunnerAtExit() { TheRealTimeRunner().Stop(); }
} theRunnerAtExit;

}  // namespace

RealTimeRunner& TheRealTimeRunner() {
  static RealTimeRunner* theRunner = new RealTimeRunner(TheSimulatorCore());  // its thread is joined, never destroyed
  return *theRunner;
}

void RealTimeRunner::Update() {
  std::lock_guard control(control_);
  bool wanted;
  {
    std::lock_guard lock(core_.mutex);
    wanted = core_.RunnerWantedLocked();
  }
  if (wanted == thread_.joinable()) return;
  if (!wanted) return StopLocked();
  {
    std::lock_guard lock(sleep_);
    stop_ = false;
  }
  try {
    thread_ = std::thread([this] { Loop(); });
    running_.store(true, std::memory_order_release);
  } catch (const std::system_error&) {
    // Without the runner the signals still come, with each request's catch-up.
    std::fprintf(stderr, "kvtsim: cannot start the real-time runner thread; interrupts follow requests only\n");
  }
}

void RealTimeRunner::Stop() {
  std::lock_guard control(control_);
  StopLocked();
}

void RealTimeRunner::StopLocked() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(sleep_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  running_.store(false, std::memory_order_release);
}

void RealTimeRunner::Loop() {
  for (;;) {
    uint64_t next;
    {
      std::lock_guard lock(core_.mutex);
      const uint64_t now = core_.CatchUpLocked();  // signals what came due
      next = core_.driver.NextInterruptClock(now > kNever - kMoveLookahead ? kNever : now + kMoveLookahead);
    }
    const auto now = std::chrono::steady_clock::now();
    const auto wakeAt = std::clamp(core_.time.Real().TimeOf(next), now + kMinSleep, now + kIdleWake);
    std::unique_lock lock(sleep_);
    if (wake_.wait_until(lock, wakeAt, [this] { return stop_; })) return;
  }
}

}  // namespace kvtsim
