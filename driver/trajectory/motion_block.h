// One host slice or output for the block expanders: up to four axes with a distance and a speed
// each, the slice kind that travels into the FIFO packet, and the vector profile sent with it.
#pragma once

#include <cstdint>

class CMotionBlock {
 public:
  static constexpr int kSlots = 4;

  CMotionBlock() = default;
  virtual ~CMotionBlock() = default;
  CMotionBlock(const CMotionBlock&) = default;
  CMotionBlock& operator=(const CMotionBlock&) = default;

  // The axis, value and speed entries of every slot back to unused.
  void ClearSlots() {
    for (int i = 0; i < kSlots; ++i) {
      axis[i] = 0;
      value[i] = 0.0;
      speed[i] = 0.0;
    }
  }

  uint32_t code = 0;              // CON_PMOVE..CON_PMOVE4 for a slice; RESET_POS, OUTPORT_BYTE, OUTPORT_BIT
  int32_t axis[kSlots] = {};      // logical axis of each slot; 0 unused
  double value[kSlots] = {};      // signed slice distance in user units; the port values of an output
  double speed[kSlots] = {1.0, 1.0, 1.0, 1.0};  // user units per second
  int32_t sliceKind = 0;          // SLICE_ value
  double profile[kSlots] = {1.0, 1.0, 1.0, 1.0};  // low, high, acceleration; the fourth unused
  int32_t listMarker = 0;         // route flags of a block built from lookahead segments
};
