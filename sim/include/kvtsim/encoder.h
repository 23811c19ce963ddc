// What tests read of a channel's encoder services: the compare output and its transitions.
#pragma once

#include <cstdint>
#include <vector>

namespace kvtsim {

// One change of a channel's compare output.
struct CompareTransition {
  uint64_t clock = 0;
  bool on = false;
  int64_t position = 0;  // physical position at the change
};

struct CompareOutputState {
  bool enabled = false;  // CARD_REG_CONTROL bit 27+c and mode bit 13
  bool on = false;
  std::vector<CompareTransition> transitions;  // oldest first (the last 4096)
};

}  // namespace kvtsim
