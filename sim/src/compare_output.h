// A channel's compare output. Relative source (mode bit 14 clear): on while register 8 <
// pulses remaining <= register 9 of the running move. Absolute source (bit 14 set): on while
// register 8 <= encoder counter < register 9. Enabled while CARD_REG_CONTROL bit 27+c and mode
// bit 13 are set; every change is kept with its clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "kvtsim/encoder.h"

namespace kvtsim {

class CompareOutput {
 public:
  static constexpr size_t kHistory = 4096;
  static constexpr uint32_t kModeEnable = 1u << 13;
  static constexpr uint32_t kModeAbsolute = 1u << 14;

  struct Inputs {
    bool enabled = false;
    bool absolute = false;
    uint32_t low = 0;    // register 8
    uint32_t high = 0;   // register 9
    bool moving = false;
    uint64_t remaining = 0;  // of the running move
    int32_t encoder = 0;
  };

  // The output as the inputs give it now; a change is kept at clock and position.
  void Update(const Inputs& in, uint64_t clock, int64_t position);
  // Pulses the running move may emit before its relative output could change; kNoChange when
  // it cannot (absolute source, or disabled).
  static uint64_t PulsesToChange(const Inputs& in);
  static constexpr uint64_t kNoChange = ~uint64_t{0};

  CompareOutputState State(bool enabled) const;

 private:
  bool on_ = false;
  std::deque<CompareTransition> transitions_;
};

}  // namespace kvtsim
