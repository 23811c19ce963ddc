// The simulator's clock provider. It tags the threads the platform layer starts (the library's
// worker), and under the virtual clock it registers them, runs their waits, sleeps and joins in
// card time, and drives that time for the test thread: quiescence, deferred signals, the
// advance loop and the join at unload.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "futex_word.h"
#include "kvtsim/trace.h"
#include "platform/clock.h"

namespace kvtsim {

// What the clock needs from the card model.
class TimeDriven {
 public:
  virtual ~TimeDriven() = default;
  virtual void EnsureResolved() = 0;  // the configuration, and so the clock mode, is settled
  virtual bool Virtual() const = 0;
  virtual uint64_t Now() const = 0;
  virtual double Timescale() const = 0;
  // Brings the cards to limit, or to the first clock before it at which a move ends; virtual
  // time becomes that clock, which it returns.
  virtual uint64_t StepTo(uint64_t limit) = 0;
  // The clock StepTo(limit) would reach, and whether a timer tick and nothing else ends it
  // there (no move end, input edge or watchdog expiry, and not limit alone).
  virtual uint64_t PeekStep(uint64_t limit, bool* pureTick) = 0;
  // The trace line of a request, for a diagnosis; never blocks on the simulator's lock.
  virtual std::string DescribeRequest(uint64_t seq) = 0;
};

class SimClock final : public platform::ClockProvider {
 public:
  // A hang guard only: a sanitizer build on a busy machine can keep a thread from its next
  // block for seconds of real time.
  static constexpr std::chrono::milliseconds kDefaultQuiescenceLimit{60000};
  static constexpr uint32_t kInfiniteWait = 0xFFFFFFFF;
  static constexpr uint32_t kMaxFolded = 1u << 30;

  explicit SimClock(TimeDriven& driven) : driven_(driven) {}

  platform::WaitResult WaitEvent(platform::AutoResetEvent& event, uint32_t timeoutMs) override;
  // Under the virtual clock, while this thread is the only one registered and waits alone, the
  // signals of steps that end on a timer tick and nothing else are taken for it without a
  // hand-off; it wakes with their count before any other step, before RunUntil's condition is
  // evaluated and before the advance returns, at the clock of the last one.
  platform::WaitResult WaitEventFolding(platform::AutoResetEvent& event, uint32_t timeoutMs,
                                        uint32_t* signals) override;
  void EventSet(platform::AutoResetEvent& event) override;
  void Sleep(uint32_t ms) override;
  void ThreadCreating(platform::Thread& thread) override;
  void ThreadCreateFailed(platform::Thread& thread) override;
  void ThreadStarted(platform::Thread& thread) override;
  void ThreadExiting(platform::Thread& thread) override;
  void WaitThreadExit(platform::Thread& thread) override;

  // Platform threads started and not yet gone.
  size_t LiveThreads() const;
  static ThreadTag CurrentTag();
  // Remembers the calling thread's latest request for a diagnosis.
  static void NoteRequest(uint64_t seq);

  // Runs card time up to target (kNever: until pred holds), evaluating pred at every step at
  // which the registered threads are blocked; a step is at most maxStep clocks. True when pred
  // held. Refused (false, with a line on standard error) on a registered thread and when nested.
  bool Drive(uint64_t target, const std::function<bool()>& pred, const char* what, uint64_t maxStep = UINT64_MAX);
  void SetQuiescenceLimit(std::chrono::milliseconds limit) { quiescenceLimit_.store(limit.count()); }

  enum class Wait : uint8_t { None, Event, Sleep, Join };
  struct ThreadRecord {
    platform::Thread* thread = nullptr;
    int number = 0;            // in order of start, for messages
    int tid = 0;               // the kernel's thread id, once it runs
    Wait wait = Wait::None;    // None: runnable
    platform::AutoResetEvent* event = nullptr;
    platform::Thread* joinee = nullptr;
    uint64_t deadline = UINT64_MAX;
    uint64_t since = 0;        // card clock of its latest change of state
    bool timedOut = false;     // written before woken is set
    bool folding = false;      // in WaitEventFolding
    uint32_t folded = 0;       // tick signals taken for it in this wait
    uint64_t foldEpoch = 0;    // the driving thread's epoch when the wait began
    uint32_t foldTimeoutMs = 0;
    std::atomic<uint64_t> lastRequest{0};
    FutexWord woken;           // 1 once woken; the thread sleeps on it without the lock
  };

 private:
  ThreadRecord* FindLocked(const platform::Thread* thread);
  ThreadRecord& AddLocked(platform::Thread* thread);
  void RemoveLocked(const platform::Thread* thread);
  // Returns once woken, with the lock released.
  void Block(std::unique_lock<std::mutex>& lock, ThreadRecord& self, Wait wait);
  void WakeLocked(ThreadRecord& r, bool timedOut);
  void ChangedLocked();  // a thread blocked, woke, came or left: the driving thread looks again
  // The registered threads run only while the driving thread waits for them, so they are kept
  // on its processor: every hand-off is then a switch on one core, never a wake-up elsewhere.
  void FollowDriverLocked();
  bool QuiescentLocked() const;
  bool FoldingWaiterLocked() const;  // the one registered thread waits folding, since this epoch
  bool FlushFoldsLocked();           // wakes threads holding folded ticks; true if any woke
  bool DeliverLocked();  // wakes waiters whose event holds a signal; true if any woke
  void AwaitQuiescence(std::unique_lock<std::mutex>& lock, const char* what);
  uint64_t EarliestDeadlineLocked() const;
  void WakeDueLocked(uint64_t now);
  bool DriveReal(uint64_t target, const std::function<bool()>& pred);
  [[noreturn]] void Abort(std::unique_lock<std::mutex>& lock, const std::string& why);

  TimeDriven& driven_;
  mutable std::mutex mutex_;           // the thread records
  std::vector<std::unique_ptr<ThreadRecord>> threads_;
  std::vector<std::unique_ptr<ThreadRecord>> retired_;  // kept for reuse: a late wake may still reach one
  size_t running_ = 0;                 // records not blocked in a wait
  FutexWord changed_;                  // counts changes; the driving thread sleeps on it
  bool driverWaiting_ = false;
  int cpu_ = -1;                       // where the registered threads are kept; -1: not yet
  uint64_t foldEpoch_ = 0;             // moves on whenever the test thread may have acted
  bool lastStepPure_ = false;          // the latest step ended on a tick and nothing else
  int started_ = 0;
  std::mutex drive_;                   // one thread drives time at a time
  std::atomic<int64_t> quiescenceLimit_{kDefaultQuiescenceLimit.count()};
};

}  // namespace kvtsim
