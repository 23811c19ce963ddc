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
  RealCardClock() : start_(std::chrono::steady_clock::now()) {}
  void SetTimescale(double timescale) { timescale_ = timescale; }
  uint64_t Now() const override {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    const long double clocks = static_cast<long double>(ns.count()) * kCardClocksPerSecond / 1e9L * timescale_;
    return clocks > 0 ? static_cast<uint64_t>(clocks) : 0;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  double timescale_ = 1.0;
};

}  // namespace kvtsim
