// The lookahead vector profile a contour has before any C_SET_VECTOR_PROFILE: the card's packets
// carry it, and the contour planner plans with it (start speed, high speed in pulses/s,
// acceleration in pulses/s²).
#pragma once

inline constexpr double kDefaultLookaheadProfile[3] = {100.0, 1000.0, 2000.0};
