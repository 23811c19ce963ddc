// A channel's encoder latch: mode bit 19 arms it; an active edge of the latch input then copies
// the encoder counter into AXIS_REG_LATCH and sets status bit 31. With mode bit 18 clear only
// the first edge latches until the flag is reset; with it set, every edge latches again.
#pragma once

#include <cstdint>

namespace kvtsim {

class Latch {
 public:
  static constexpr uint32_t kModeArmed = 1u << 19;
  static constexpr uint32_t kModeEveryEdge = 1u << 18;

  // The latch input's new level (true: active); an edge with the latch armed takes the counter.
  void Input(bool active, uint32_t mode, uint32_t encoder);
  uint32_t Value() const { return value_; }
  bool Latched() const { return latched_; }
  void ResetFlag() { latched_ = false; }

 private:
  bool input_ = false;
  bool latched_ = false;
  uint32_t value_ = 0;
};

}  // namespace kvtsim
