// A channel's encoder latch.
#include "latch.h"

namespace kvtsim {

void Latch::Input(bool active, uint32_t mode, uint32_t encoder) {
  const bool edge = active && !input_;
  // The level is stored even while disarmed, so arming during an active input makes no edge.
  input_ = active;
  if (!edge || !(mode & kModeArmed)) return;
  if (latched_ && !(mode & kModeEveryEdge)) return;
  value_ = encoder;
  latched_ = true;
}

}  // namespace kvtsim
