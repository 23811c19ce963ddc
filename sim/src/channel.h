// One pulse channel of a card: the registers of its 128-byte window.
#pragma once

#include <array>
#include <cstdint>

#include "register_map.h"

namespace kvtsim {

// Registers read back as written, except those the card itself drives: status, speed, latch,
// done-source flags and the FIFO mode word. Nothing moves yet, so the channel stays idle.
class SimChannel {
 public:
  uint32_t Read(uint32_t windowOffset) const;
  void Write(uint32_t windowOffset, uint32_t value);

 private:
  std::array<uint32_t, reg::kWindowWords> regs_{};  // power-on: all 0
  uint32_t doneFlags_ = 0;  // event flags in bits 0-8 of the done source
  uint32_t latch_ = 0;
  bool latched_ = false;
  uint32_t fifoMode_ = 0;
};

}  // namespace kvtsim
