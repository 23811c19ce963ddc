// Sending the system parameters.
#include "system_params.h"

#include "KVT6430.h"

// Sends pulse and encoder settings axis by axis; a totalAxes below 1 sends nothing.
void ApplySystemParams(const SystemParams& params, int totalAxes) {
  for (int a = 1; a <= totalAxes; ++a) {
    set_outmode(a, params.pulseMode, 0);
    set_encoder_mode(a, params.encoderMode, params.encoderMultiplier, 0);
  }
}
