// Double-to-int conversions without undefined behaviour: NaN gives 0, values beyond range saturate.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero into the 32-bit range.
inline int32_t SaturatingTruncate(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// Narrows a 64-bit integer into the 32-bit range.
inline int32_t SaturateToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Truncates toward zero into the unsigned 32-bit range (negative values give 0).
inline uint32_t SaturatingTruncateU32(double x) {
  if (std::isnan(x) || x <= 0.0) return 0;
  if (x >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(x);
}

// The library's unit-to-pulse rounding: x + 0.5 (x - 0.5 below 0), then truncation toward zero.
inline int32_t RoundHalfAwayFromZero(double x) { return SaturatingTruncate(x < 0.0 ? x - 0.5 : x + 0.5); }

// True when the value is finite and its rounding fits in 32 bits without saturating.
inline bool FitsInt32AfterRounding(double x) {
  return std::isfinite(x) && x < 2147483647.5 && x > -2147483648.5;
}
