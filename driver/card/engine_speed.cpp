// Speed and acceleration conversions of the command engine.
#include "card/engine_speed.h"

#include <algorithm>
#include <cmath>

#include "card/saturating.h"

namespace engine_speed {

namespace {

int32_t Clamp(int32_t n, int32_t lo, int32_t hi) { return std::clamp(n, lo, hi); }

}  // namespace

SpeedRange SpeedRangeFor(double pulsesPerSecond) {
  double v = pulsesPerSecond;
  if (!(v >= kMinRangeSpeed)) v = kMinRangeSpeed;  // NaN included
  if (v > kMaxRangeSpeed) v = kMaxRangeSpeed;
  const double step = v / kMaxSpeedCount;
  SpeedRange r;
  // Truncating the range rounds the step up, so the speed still fits in 8191 counts: 2,000,000
  // gives 1007 / 244.17 = 4.12, so range 4, step 251.75 and count 7944.
  r.range = std::max(SaturatingTruncate(kStepClock / step), 1);
  r.step = kStepClock / r.range;
  return r;
}

double UsableSpeedStep(double step) { return step >= kMinSpeedStep ? step : kMinSpeedStep; }

int32_t SpeedCount(double pulsesPerSecond, double step, int32_t minCount) {
  return Clamp(SaturatingTruncate(pulsesPerSecond / UsableSpeedStep(step) + 0.5), minCount, kMaxSpeedCount);
}

int32_t AccelCount(double pulsesPerSecond2, double step) {
  // The register holds clocks per speed step, so a higher acceleration gives a smaller count.
  return Clamp(SaturatingTruncate(kCardClockHz / pulsesPerSecond2 * UsableSpeedStep(step) + 0.5), kMinAccelCount,
               kMaxAccelCount);
}

double ProfileTime(double s, double w, double h, double a) {
  const double ta = (h - w) / a;
  const double sa = (h - w) * (h + w) / a / 2.0;
  const double tc = (s - 2.0 * sa) / h;
  if (tc > 0.0) return tc + 2.0 * ta;
  // Without a cruise the peak is sqrt(w * w + a * s), at most h: w 10, h 100, a 100, s 48 peaks at
  // 70 and takes 1.2 s.
  return (2.0 * std::sqrt(w * w + a * s) - 2.0 * w) / a;
}

}  // namespace engine_speed
