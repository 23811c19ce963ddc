// The card clock: 33,300,000 counts a second, read for every request and trace record.
#pragma once

#include <chrono>
#include <cstdint>

namespace kvtsim {

constexpr uint64_t kCardClocksPerSecond = 33300000;

class CardClock {
 public:
  virtual ~CardClock() = default;
  virtual uint64_t Now() const = 0;
};

// Card time follows steady time since load, scaled by the configured timescale.
class RealCardClock final : public CardClock {
 public:
  static constexpr uint64_t kNsPerStep = 10000;
  static constexpr uint64_t kClocksPerStep = kCardClocksPerSecond / (1000000000 / kNsPerStep);  // 333

  RealCardClock() : start_(std::chrono::steady_clock::now()) {}
  void SetTimescale(double timescale) { timescale_ = timescale; }
  uint64_t Now() const override {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    // 33.3 clocks per microsecond = 333 per 10,000 ns; split so that nothing overflows.
    const uint64_t clocks = ns / kNsPerStep * kClocksPerStep + ns % kNsPerStep * kClocksPerStep / kNsPerStep;
    if (timescale_ == 1.0) return clocks;
    const double scaled = static_cast<double>(clocks) * timescale_;
    return scaled < 1.8e19 ? static_cast<uint64_t>(scaled) : UINT64_MAX;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  double timescale_ = 1.0;
};

}  // namespace kvtsim
