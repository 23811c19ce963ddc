// Argument tests the exported functions share: doubles that must be finite numbers beyond a
// bound (NaN and the infinities always fail), and a double as an error parameter.
#pragma once

#include <cmath>
#include <cstdint>

#include "card/saturating.h"

inline bool FiniteAtLeast(double x, double lo) { return std::isfinite(x) && x >= lo; }
inline bool FiniteAbove(double x, double lo) { return std::isfinite(x) && x > lo; }
inline bool FiniteWithin(double x, double lo, double hi) { return std::isfinite(x) && x >= lo && x <= hi; }

// A double recorded among an error's int parameters: truncated toward zero (NaN 0, saturated).
inline int32_t ErrorParam(double x) { return SaturatingTruncate(x); }

// An axis handed in as a long: one outside the int range is no axis (0, which every axis check
// refuses), never narrowed onto another.
inline int AxisArg(long ch) {
  return ch >= INT32_MIN && ch <= INT32_MAX ? static_cast<int>(ch) : 0;
}
