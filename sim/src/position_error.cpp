// The position-error check.
#include "position_error.h"

#include <cstdlib>

namespace kvtsim {

// Rewriting the mode with bit 21 still set keeps both error and alarm.
void PosErrorCheck::ModeWritten(uint32_t before, uint32_t after) {
  if (!On(before) && On(after)) error_ = 0;
  if (!On(after)) alarm_ = false;
}

// The limit holds for either sign; an error equal to it passes.
bool PosErrorCheck::Exceeded(uint32_t mode, uint32_t limit) const {
  return On(mode) && static_cast<uint64_t>(std::llabs(error_)) > limit;
}

}  // namespace kvtsim
