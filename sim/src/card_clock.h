// The card clock: 33,300,000 counts a second, read for every request and trace record. Real
// time since load, or the virtual time that only the simulator's advance loop moves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "kvtsim/motion.h"

namespace kvtsim {

constexpr uint64_t kClocksPerMs = kCardClocksPerSecond / 1000;  // 33,300
constexpr uint64_t kNever = UINT64_MAX;  // a clock that never comes

// Clocks in a span of nanoseconds, rounded down (33.3 clocks a microsecond).
inline uint64_t NsToClocks(uint64_t ns) {
  constexpr uint64_t kNsPerStep = 10000;
  constexpr uint64_t kClocksPerStep = kCardClocksPerSecond / (1000000000 / kNsPerStep);  // 333
  return ns / kNsPerStep * kClocksPerStep + ns % kNsPerStep * kClocksPerStep / kNsPerStep;
}

// Card time follows steady time since load, scaled by the configured timescale.
class RealCardClock {
 public:
  RealCardClock() : start_(std::chrono::steady_clock::now()) {}
  void SetTimescale(double timescale) { timescale_.store(timescale, std::memory_order_relaxed); }
  double Timescale() const { return timescale_.load(std::memory_order_relaxed); }
  uint64_t Now() const {
    const double timescale = Timescale();
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const uint64_t clocks =
        NsToClocks(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    if (timescale == 1.0) return clocks;
    const double scaled = static_cast<double>(clocks) * timescale;
    return scaled < 1.8e19 ? static_cast<uint64_t>(scaled) : UINT64_MAX;
  }
  // A steady time at which Now() has reached clock (a microsecond late at most, never early).
  std::chrono::steady_clock::time_point TimeOf(uint64_t clock) const {
    constexpr double kMaxSeconds = 1e9;  // beyond any run: "never"
    constexpr auto kMargin = std::chrono::microseconds(1);
    const double seconds = static_cast<double>(clock) / static_cast<double>(kCardClocksPerSecond) / Timescale();
    if (!(seconds < kMaxSeconds)) return std::chrono::steady_clock::time_point::max();
    return start_ + std::chrono::ceil<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)) + kMargin;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::atomic<double> timescale_{1.0};
};

class CardTime {
 public:
  uint64_t Now() const {
    return virtual_.load(std::memory_order_acquire) ? virtualNow_.load(std::memory_order_acquire) : real_.Now();
  }
  bool Virtual() const { return virtual_.load(std::memory_order_acquire); }
  void SetVirtual(bool on) { virtual_.store(on, std::memory_order_release); }
  // Only the advance loop moves virtual time, under the simulator's lock.
  void SetVirtualNow(uint64_t t) { virtualNow_.store(t, std::memory_order_release); }
  RealCardClock& Real() { return real_; }
  const RealCardClock& Real() const { return real_; }

 private:
  std::atomic<bool> virtual_{false};
  std::atomic<uint64_t> virtualNow_{0};
  RealCardClock real_;
};

}  // namespace kvtsim
