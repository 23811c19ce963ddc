// A channel's encoder input: counting with fractions carried.
#include "encoder_input.h"

#include <cmath>

namespace kvtsim {

// Turns pulses into counts at a settable ratio, carrying fractions to the next feed.
void EncoderInput::SetRatio(double ratio) {
  ratio_ = std::isfinite(ratio) && ratio >= 0.0 ? ratio : 1.0;
  carry_ = 0.0;
}

int64_t EncoderInput::Feed(int64_t pulses, uint32_t perPulse) {
  int64_t counts = pulses * static_cast<int64_t>(perPulse);
  if (ratio_ != 1.0) {
    // At ratio 0.5, 3 pulses of 1 count give 1 and carry 0.5; the next 3 give 2.
    const double exact = static_cast<double>(counts) * ratio_ + carry_;
    counts = static_cast<int64_t>(std::trunc(exact));
    carry_ = exact - static_cast<double>(counts);
  }
  entered_ += counts;
  return counts;
}

}  // namespace kvtsim
