// Auto-reset events: one stored signal, taken by the first wait.
#include "platform/event.h"

#include <chrono>

namespace platform {

AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::Set() {
  {
    // The store is made under the mutex so that a waiter in TakeFor cannot find the flag false,
    // miss this notify and then sleep with a signal stored.
    std::lock_guard lock(mutex_);
    signalled_.store(true, std::memory_order_release);
  }
  cv_.notify_one();
  // Called with the mutex released, so a clock that takes the signal from here does not block on
  // this event.
  Clock().EventSet(*this);
}

bool AutoResetEvent::TryTake() { return signalled_.exchange(false, std::memory_order_acq_rel); }

bool AutoResetEvent::TakeFor(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
               [this] { return signalled_.load(std::memory_order_acquire); });
  // The exchange decides, not the wait: a TryTake on another thread needs no mutex and may have
  // taken the signal since the wake-up, and then the answer is false.
  return TryTake();
}

Handle CreateAutoResetEvent() { return RegisterHandle(std::make_shared<AutoResetEvent>()); }

bool SetEvent(Handle event) {
  auto e = ResolveHandleAs<AutoResetEvent>(event);
  if (!e) return false;
  e->Set();
  return true;
}

WaitResult WaitForEvent(Handle event, uint32_t timeoutMs) {
  auto e = ResolveHandleAs<AutoResetEvent>(event);
  if (!e) return WaitResult::Failed;
  return Clock().WaitEvent(*e, timeoutMs);
}

WaitResult WaitForEventFolding(Handle event, uint32_t timeoutMs, uint32_t* signals) {
  *signals = 0;
  auto e = ResolveHandleAs<AutoResetEvent>(event);
  if (!e) return WaitResult::Failed;
  return Clock().WaitEventFolding(*e, timeoutMs, signals);
}

}  // namespace platform
