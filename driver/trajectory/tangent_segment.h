// One piece of a line or chord as the tangential follower buffers it, and the buffer's size.
#pragma once

#include <cstdint>

#include "kvt_codes.h"

// Pieces of one line or chord the follower holds at a time.
inline constexpr int kTangentBufferPieces = 100000;

struct TangentSegment {
  int32_t code = static_cast<int32_t>(CON_LINE2);
  int32_t dx = 0, dy = 0, dz = 0;  // ring units
  int32_t length = 0;              // trunc(sqrt(dx² + dy²))
  double speed = 0.0;              // the step's output speed, ring units per second
  uint8_t flags = 0;               // the step's flags
  double capacity = 0.0;           // knife pulses the piece can carry: time × maximum speed
  double knifeSpeed = 0.0;         // the knife's maximum speed
  double time = 0.0;               // seconds: length / speed
  double profile[3] = {};          // low, high, acceleration (line pieces)
};
