// The system parameters chosen for all axes at once, and their sending to the library.
#pragma once

struct SystemParams {
  int homeMode = 0;           // 0..5 (-1 when the dialog's list had no selection)
  int encoderMultiplier = 4;  // 1 or 4
  int pulseMode = 1;          // 1 pulse and direction, 0 two pulse trains
  int encoderMode = 1;        // 1 A/B phase, 0 up/down pulses
};

// For axes 1..totalAxes: set_outmode(a, pulseMode, 0), then set_encoder_mode(a, encoderMode,
// encoderMultiplier, 0). The homing mode is the point-move view's, not sent here.
void ApplySystemParams(const SystemParams& params, int totalAxes);
