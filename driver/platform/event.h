// Auto-reset events behind handles: several sets before a wait collapse into one signal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "platform/handle_table.h"

namespace platform {

class PLATFORM_API AutoResetEvent : public HandleObject {
 public:
  AutoResetEvent() = default;
  ~AutoResetEvent() override;
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  // Takes the signal if there is one (the auto-reset part).
  bool TryTake();
  bool IsSet() const { return signalled_.load(std::memory_order_acquire); }

  // Used by the real clock to block: wait up to the given time for a signal and take it.
  bool TakeFor(uint32_t timeoutMs);

 private:
  std::atomic<bool> signalled_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
};

// Creates a non-signalled auto-reset event; 0 on failure.
PLATFORM_API Handle CreateAutoResetEvent();
// False when the handle is not a live event.
PLATFORM_API bool SetEvent(Handle event);
// Failed at once for a handle that is not a live event.
PLATFORM_API WaitResult WaitForEvent(Handle event, uint32_t timeoutMs);
// ClockProvider::WaitEventFolding on a handle; *signals is 0 unless signalled.
PLATFORM_API WaitResult WaitForEventFolding(Handle event, uint32_t timeoutMs, uint32_t* signals);

}  // namespace platform
