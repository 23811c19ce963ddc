// The simulator's clock provider: thread tags, virtual waits, quiescence and the advance loop.
#include "sim_clock.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "card_clock.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace kvtsim {

namespace {

thread_local ThreadTag theThreadTag = ThreadTag::Caller;
thread_local SimClock::ThreadRecord* theSelf = nullptr;  // this thread's record, if registered
thread_local bool theDriving = false;                    // this thread is inside Drive

constexpr auto kRealPoll = std::chrono::milliseconds(1);

// Wakes decided under the lock are made once it is released, so that a woken thread does not
// run straight into the lock its waker still holds. Trivially destructible: a thread-local with
// a destructor would be registered at the thread's first use, which can be inside an unload.
struct PendingWakes {
  static constexpr size_t kCapacity = 16;
  FutexWord* words[kCapacity];
  size_t count;
};
constinit thread_local PendingWakes thePendingWakes{};

void FlushWakes() {
  for (size_t i = 0; i < thePendingWakes.count; ++i) thePendingWakes.words[i]->WakeAll();
  thePendingWakes.count = 0;
}

// Under the lock; with no room left the wake is made at once.
void WakeLater(FutexWord& word) {
  if (thePendingWakes.count == PendingWakes::kCapacity) return word.WakeAll();
  thePendingWakes.words[thePendingWakes.count++] = &word;
}

struct WakeAfter {
  WakeAfter() = default;
  WakeAfter(const WakeAfter&) = delete;
  WakeAfter& operator=(const WakeAfter&) = delete;
  ~WakeAfter() { FlushWakes(); }
};

void PinThread(pid_t tid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(tid, sizeof set, &set);  // a refusal only costs speed
}

void Complain(const std::string& line) { std::fprintf(stderr, "kvtsim: %s\n", line.c_str()); }

uint64_t Deadline(uint64_t now, uint32_t ms) {
  const uint64_t span = static_cast<uint64_t>(ms) * kClocksPerMs;
  return now > kNever - span ? kNever : now + span;
}

const char* WaitName(SimClock::Wait w) {
  switch (w) {
    case SimClock::Wait::Event: return "waiting for an event";
    case SimClock::Wait::Sleep: return "sleeping";
    case SimClock::Wait::Join: return "waiting for a thread to leave";
    default: return "running";
  }
}

}  // namespace

// ---- Registration -------------------------------------------------------------------------

SimClock::ThreadRecord* SimClock::FindLocked(const platform::Thread* thread) {
  for (auto& r : threads_)
    if (r->thread == thread) return r.get();
  return nullptr;
}

SimClock::ThreadRecord& SimClock::AddLocked(platform::Thread* thread) {
  std::unique_ptr<ThreadRecord> r;
  if (retired_.empty()) {
    r = std::make_unique<ThreadRecord>();
  } else {
    r = std::move(retired_.back());
    retired_.pop_back();
    r->wait = Wait::None;
    r->event = nullptr;
    r->joinee = nullptr;
    r->tid = 0;
    r->deadline = UINT64_MAX;
    r->timedOut = false;
    r->folding = false;
    r->folded = 0;
    r->lastRequest.store(0, std::memory_order_relaxed);
  }
  r->thread = thread;
  r->number = ++started_;
  r->since = driven_.Now();
  threads_.push_back(std::move(r));
  ++running_;
  ChangedLocked();
  return *threads_.back();
}

void SimClock::RemoveLocked(const platform::Thread* thread) {
  for (auto& r : threads_)
    if (r->wait == Wait::Join && r->joinee == thread) WakeLocked(*r, false);
  for (auto it = threads_.begin(); it != threads_.end();) {
    if ((*it)->thread != thread) {
      ++it;
      continue;
    }
    if ((*it)->wait == Wait::None) --running_;
    retired_.push_back(std::move(*it));
    it = threads_.erase(it);
  }
  ChangedLocked();
}

void SimClock::ThreadCreating(platform::Thread& thread) {
  driven_.EnsureResolved();  // the clock mode must be known before the first thread runs
  WakeAfter wakes;
  std::lock_guard lock(mutex_);
  if (!FindLocked(&thread)) AddLocked(&thread);
}

void SimClock::ThreadCreateFailed(platform::Thread& thread) {
  WakeAfter wakes;
  std::lock_guard lock(mutex_);
  RemoveLocked(&thread);
}

void SimClock::ThreadStarted(platform::Thread& thread) {
  theThreadTag = ThreadTag::Worker;
  WakeAfter wakes;
  std::lock_guard lock(mutex_);
  ThreadRecord* r = FindLocked(&thread);
  theSelf = r ? r : &AddLocked(&thread);
  theSelf->tid = gettid();
  if (cpu_ >= 0 && driven_.Virtual()) PinThread(theSelf->tid, cpu_);
}

void SimClock::ThreadExiting(platform::Thread& thread) {
  WakeAfter wakes;
  std::lock_guard lock(mutex_);
  RemoveLocked(&thread);
  theSelf = nullptr;
}

size_t SimClock::LiveThreads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

ThreadTag SimClock::CurrentTag() { return theThreadTag; }

void SimClock::NoteRequest(uint64_t seq) {
  if (theSelf) theSelf->lastRequest.store(seq, std::memory_order_relaxed);
}

// ---- Waits of registered threads ------------------------------------------------------------

void SimClock::ChangedLocked() {
  changed_.Add(1);
  if (driverWaiting_) WakeLater(changed_);
}

void SimClock::WakeLocked(ThreadRecord& r, bool timedOut) {
  r.wait = Wait::None;
  ++running_;
  r.timedOut = timedOut;
  r.since = driven_.Now();
  r.woken.Store(1);
  if (&r != theSelf) WakeLater(r.woken);
}

void SimClock::Block(std::unique_lock<std::mutex>& lock, ThreadRecord& self, Wait wait) {
  self.wait = wait;
  self.timedOut = false;
  self.since = driven_.Now();
  self.woken.Store(0);
  --running_;
  // A signal stored before this thread took the lock is seen here rather than lost.
  if (wait == Wait::Event && self.event->IsSet()) WakeLocked(self, false);
  else if (running_ == 0) ChangedLocked();  // only quiescence lets the driving thread go on
  lock.unlock();
  FlushWakes();
  // The waker sets the word under the lock and wakes this thread once; it needs the lock no more.
  while (self.woken.Load() == 0) self.woken.WaitWhile(0);
}

platform::WaitResult SimClock::WaitEvent(platform::AutoResetEvent& event, uint32_t timeoutMs) {
  ThreadRecord* self = theSelf;
  if (!self || !driven_.Virtual()) return platform::RealClock().WaitEvent(event, timeoutMs);
  if (event.TryTake()) return platform::WaitResult::Signalled;
  if (timeoutMs == 0) return platform::WaitResult::TimedOut;
  WakeAfter wakes;
  std::unique_lock lock(mutex_);
  self->deadline = timeoutMs == kInfiniteWait ? kNever : Deadline(driven_.Now(), timeoutMs);
  self->event = &event;
  self->folding = false;
  for (;;) {
    Block(lock, *self, Wait::Event);
    if (event.TryTake()) return platform::WaitResult::Signalled;
    if (self->timedOut) return platform::WaitResult::TimedOut;
    // Another waiter took the signal first: wait on.
    lock.lock();
  }
}

platform::WaitResult SimClock::WaitEventFolding(platform::AutoResetEvent& event, uint32_t timeoutMs,
                                               uint32_t* signals) {
  ThreadRecord* self = theSelf;
  if (!self || !driven_.Virtual() || timeoutMs == 0 || timeoutMs == kInfiniteWait)
    return ClockProvider::WaitEventFolding(event, timeoutMs, signals);
  *signals = 1;
  if (event.TryTake()) return platform::WaitResult::Signalled;
  WakeAfter wakes;
  std::unique_lock lock(mutex_);
  self->deadline = Deadline(driven_.Now(), timeoutMs);
  self->event = &event;
  self->folding = true;
  self->folded = 0;
  self->foldEpoch = foldEpoch_;
  self->foldTimeoutMs = timeoutMs;
  for (;;) {
    Block(lock, *self, Wait::Event);
    // Ticks taken for this thread come back as signals, with the one that woke it, if any.
    const uint32_t taken = self->folded + (event.TryTake() ? 1 : 0);
    if (taken > 0) {
      *signals = taken;
      return platform::WaitResult::Signalled;
    }
    if (self->timedOut) {
      *signals = 0;
      return platform::WaitResult::TimedOut;
    }
    lock.lock();
  }
}

void SimClock::EventSet(platform::AutoResetEvent& event) {
  // A set from a thread the simulator does not run (the test's, or a request of it) is
  // delivered by the next Advance or Settle, at the same card clock, so that no library thread
  // wakes while the test thread is inside the library.
  if (!theSelf || !driven_.Virtual()) return;
  WakeAfter wakes;
  std::lock_guard lock(mutex_);
  for (auto& r : threads_)
    if (r->wait == Wait::Event && r->event == &event) {
      WakeLocked(*r, false);
      return;
    }
}

void SimClock::Sleep(uint32_t ms) {
  ThreadRecord* self = theSelf;
  if (!self || !driven_.Virtual()) return platform::RealClock().Sleep(ms);
  if (ms == 0) return;
  WakeAfter wakes;
  std::unique_lock lock(mutex_);
  self->deadline = Deadline(driven_.Now(), ms);
  Block(lock, *self, Wait::Sleep);
}

void SimClock::WaitThreadExit(platform::Thread& thread) {
  if (!driven_.Virtual() || thread.HasExited()) return thread.JoinNative();
  if (ThreadRecord* self = theSelf) {
    WakeAfter wakes;
    std::unique_lock lock(mutex_);
    if (FindLocked(&thread) && !thread.HasExited()) {
      self->joinee = &thread;
      Block(lock, *self, Wait::Join);
    } else {
      lock.unlock();
    }
    return thread.JoinNative();
  }
  bool known;
  {
    WakeAfter wakes;
    std::lock_guard lock(mutex_);
    known = FindLocked(&thread) != nullptr;
  }
  // Unload: the join moves card time itself, so that the thread's timed waits run out and it
  // sees its run flag cleared.
  if (known) Drive(kNever, [&] { return thread.HasExited(); }, "the join of a thread");
  thread.JoinNative();
}

// ---- Driving time -----------------------------------------------------------------------------

void SimClock::FollowDriverLocked() {
  const int cpu = sched_getcpu();
  if (cpu < 0 || cpu == cpu_) return;
  cpu_ = cpu;
  for (const auto& r : threads_)
    if (r->tid != 0) PinThread(r->tid, cpu);
}

bool SimClock::QuiescentLocked() const { return running_ == 0; }

bool SimClock::FoldingWaiterLocked() const {
  // Only a thread alone: another registered thread could change what its passes would do.
  if (threads_.size() != 1) return false;
  const ThreadRecord& r = *threads_.front();
  return r.wait == Wait::Event && r.folding && r.foldEpoch == foldEpoch_;
}

bool SimClock::FlushFoldsLocked() {
  bool woke = false;
  for (auto& r : threads_)
    if (r->wait == Wait::Event && r->folding && r->folded > 0) {
      WakeLocked(*r, false);
      woke = true;
    }
  return woke;
}

bool SimClock::DeliverLocked() {
  bool woke = false;
  for (auto& r : threads_)
    if (r->wait == Wait::Event && r->event->IsSet()) {
      if (lastStepPure_ && FoldingWaiterLocked() && r->folded < kMaxFolded && r->event->TryTake()) {
        // A tick's signal taken for the thread: it is counted, and its timeout runs from here.
        ++r->folded;
        r->deadline = Deadline(driven_.Now(), r->foldTimeoutMs);
        continue;
      }
      WakeLocked(*r, false);
      woke = true;
    }
  return woke;
}

void SimClock::AwaitQuiescence(std::unique_lock<std::mutex>& lock, const char* what) {
  for (;;) {
    if (!QuiescentLocked()) {
      const auto limit = std::chrono::milliseconds(quiescenceLimit_.load());
      const auto giveUp = std::chrono::steady_clock::now() + limit;
      driverWaiting_ = true;
      while (!QuiescentLocked()) {
        const auto left = giveUp - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
          driverWaiting_ = false;
          Abort(lock, "the library's threads did not all block within " + std::to_string(limit.count()) +
                          " ms of real time (" + what + ")");
        }
        const uint32_t seen = changed_.Load();
        lock.unlock();
        FlushWakes();
        changed_.WaitWhile(seen, left);
        lock.lock();
      }
      driverWaiting_ = false;
    }
    if (!DeliverLocked()) {
      lastStepPure_ = false;  // a signal set from here on is not the tick's
      return;
    }
  }
}

uint64_t SimClock::EarliestDeadlineLocked() const {
  uint64_t first = kNever;
  for (const auto& r : threads_)
    if (r->wait == Wait::Event || r->wait == Wait::Sleep) first = std::min(first, r->deadline);
  return first;
}

void SimClock::WakeDueLocked(uint64_t now) {
  for (auto& r : threads_)
    if ((r->wait == Wait::Event || r->wait == Wait::Sleep) && r->deadline <= now) WakeLocked(*r, true);
}

bool SimClock::Drive(uint64_t target, const std::function<bool()>& pred, const char* what, uint64_t maxStep) {
  driven_.EnsureResolved();
  if (theSelf) {
    Complain(std::string("refused: ") + what + " on a thread the library runs; card time is driven by the test's own thread");
    return false;
  }
  if (theDriving) {
    Complain(std::string("refused: ") + what + " from inside another advance of card time");
    return false;
  }
  if (!driven_.Virtual()) return DriveReal(target, pred);
  std::lock_guard drive(drive_);
  theDriving = true;
  struct Reset {
    ~Reset() { theDriving = false; }
  } reset;
  {
    std::lock_guard lock(mutex_);
    ++foldEpoch_;  // the test thread may have changed what the threads would do since they waited
  }
  for (;;) {
    {
      WakeAfter wakes;
      std::unique_lock lock(mutex_);
      FollowDriverLocked();
      AwaitQuiescence(lock, what);
      // pred and the caller see threads that have taken every tick so far.
      if ((pred || driven_.Now() >= target) && FlushFoldsLocked()) continue;
    }
    if (pred && pred()) return true;
    uint64_t limit;
    bool folding;
    {
      WakeAfter wakes;
      std::unique_lock lock(mutex_);
      if (pred) ++foldEpoch_;  // pred may have changed what the threads would do
      if (DeliverLocked()) continue;  // pred set an event: deliver it at this clock first
      const uint64_t now = driven_.Now();
      if (now >= target) return false;
      limit = std::min({EarliestDeadlineLocked(), target, now > kNever - maxStep ? kNever : now + maxStep});
      if (limit == kNever)
        Abort(lock, std::string(what) + " cannot end: no thread has a timed wait, so card time has no next step");
      folding = FoldingWaiterLocked();
    }
    // Ticks are folded only across steps that end on a timer tick and nothing else; before any
    // other step the folding thread takes its ticks at the clock of the last one.
    bool pureTick = false;
    if (folding) {
      driven_.PeekStep(limit, &pureTick);
      if (!pureTick) {
        WakeAfter wakes;
        std::lock_guard lock(mutex_);
        if (FlushFoldsLocked()) continue;
      }
    }
    const uint64_t reached = driven_.StepTo(limit);
    WakeAfter wakes;
    std::lock_guard lock(mutex_);
    lastStepPure_ = pureTick;
    WakeDueLocked(reached);
  }
}

bool SimClock::DriveReal(uint64_t target, const std::function<bool()>& pred) {
  for (;;) {
    if (pred && pred()) return true;
    const uint64_t now = driven_.Now();
    if (now >= target) return false;
    if (pred) {
      std::this_thread::sleep_for(kRealPoll);
      continue;
    }
    const double seconds = static_cast<double>(target - now) / kCardClocksPerSecond / driven_.Timescale();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

void SimClock::Abort(std::unique_lock<std::mutex>& lock, const std::string& why) {
  std::string text = "virtual clock at card clock " + std::to_string(driven_.Now()) + ": " + why + "; aborting.\n";
  for (const auto& r : threads_) {
    text += "  thread " + std::to_string(r->number) + ": " + WaitName(r->wait) + " since card clock " +
            std::to_string(r->since);
    if (r->wait != Wait::Join && r->wait != Wait::None && r->deadline != kNever)
      text += " until " + std::to_string(r->deadline);
    const uint64_t seq = r->lastRequest.load(std::memory_order_relaxed);
    text += seq ? "; its last request: " + driven_.DescribeRequest(seq) : "; it made no request";
    text += "\n";
  }
  if (threads_.empty()) text += "  no thread of the library is running\n";
  lock.unlock();
  std::fprintf(stderr, "kvtsim: %s", text.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kvtsim
