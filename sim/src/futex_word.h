// A 32-bit word that threads sleep on and wake each other through, with one futex call each way.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

namespace kvtsim {

class FutexWord {
 public:
  static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

  uint32_t Load() const { return word_.load(std::memory_order_acquire); }
  void Store(uint32_t v) { word_.store(v, std::memory_order_release); }
  uint32_t Add(uint32_t v) { return word_.fetch_add(v, std::memory_order_acq_rel); }

  // Sleeps while the word holds expected, at most for the span given (negative: no limit).
  // Returns early on a wake, a change or a signal; the caller checks the word again.
  void WaitWhile(uint32_t expected, std::chrono::nanoseconds limit = std::chrono::nanoseconds(-1)) const {
    timespec span{};
    timespec* timeout = nullptr;
    if (limit.count() >= 0) {
      span.tv_sec = static_cast<time_t>(limit.count() / 1000000000);
      span.tv_nsec = static_cast<long>(limit.count() % 1000000000);
      timeout = &span;
    }
    syscall(SYS_futex, Address(), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
  }
  void WakeAll() { syscall(SYS_futex, Address(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0); }
  void WakeOne() { syscall(SYS_futex, Address(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

 private:
  uint32_t* Address() const { return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word_)); }

  std::atomic<uint32_t> word_{0};
};

}  // namespace kvtsim
