// A channel's encoder input: where its counts come from (its own pulses, nothing, hooks only, or
// another axis's pulses), the counts per pulse with fractions carried, and the counts that
// entered it since the card last looked (the auxiliary encoder the followers read).
#pragma once

#include <cstdint>

#include "kvtsim/config.h"

namespace kvtsim {

class EncoderInput {
 public:
  void SetSource(EncoderSourceKind kind, int axis) {
    kind_ = kind;
    axis_ = kind == EncoderSourceKind::Axis ? axis : 0;
  }
  EncoderSourceKind Kind() const { return kind_; }
  int SourceAxis() const { return axis_; }  // kind Axis only
  // Counts per pulse besides the x4 of mode bit 16 (1.0: exact; other values slip).
  void SetRatio(double ratio);
  double Ratio() const { return ratio_; }

  // The counts that pulses of the source give at perPulse (1 or 4) counts a pulse, fractions
  // carried; they count as entered.
  int64_t Feed(int64_t pulses, uint32_t perPulse);
  // Counts that enter without pulses (hooks).
  void Add(int64_t counts) { entered_ += counts; }
  bool HasEntered() const { return entered_ != 0; }
  // The counts entered since the last call.
  int64_t TakeEntered() {
    const int64_t counts = entered_;
    entered_ = 0;
    return counts;
  }

 private:
  EncoderSourceKind kind_ = EncoderSourceKind::None;
  int axis_ = 0;
  double ratio_ = 1.0;
  double carry_ = 0.0;  // fraction of a count not yet given
  int64_t entered_ = 0;
};

}  // namespace kvtsim
