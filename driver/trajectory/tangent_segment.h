// The size of the tangential follower's buffer of pieces (TangentSegment, as the ring executors
// build it, is in the follower's port).
#pragma once

#include "trajectory/tangent_follower_port.h"

// Pieces of one line or chord the follower holds at a time.
inline constexpr int kTangentBufferPieces = 100000;
