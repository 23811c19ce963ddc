// One pulse channel: a plain register file plus the registers the card drives itself.
#include "channel.h"

namespace kvtsim {

uint32_t SimChannel::Read(uint32_t windowOffset) const {
  switch (windowOffset) {
    case reg::kLatch:
      return latch_;
    case reg::kSpeed:
      return 0;  // at rest
    case reg::kStatus:
      return reg::kStatusDone | (latched_ ? reg::kStatusLatched : 0);
    case reg::kDoneSource:
      return (regs_[windowOffset / 4] & reg::kDoneSourceEnables) | doneFlags_;
    case reg::kFifoMode:
      return fifoMode_;
    default:
      return regs_[windowOffset / 4];
  }
}

void SimChannel::Write(uint32_t windowOffset, uint32_t value) {
  switch (windowOffset) {
    case reg::kLatch:
    case reg::kSpeed:
    case reg::kFifoMode:
      return;  // the card drives these
    case reg::kStatus:
      if (!(value & reg::kStatusLatched)) latched_ = false;
      return;
    case reg::kDoneSource:
      // Enables are taken as written; a 0 in bits 0-8 clears only flags raised before the
      // channel's latest start, and no flag has been raised without motion.
      regs_[windowOffset / 4] = value & reg::kDoneSourceEnables;
      return;
    default:
      regs_[windowOffset / 4] = value;
      return;
  }
}

}  // namespace kvtsim
