// The slice arithmetic shared by the host planners.
#include "trajectory/slice_arithmetic.h"

#include <cmath>

#include "card/saturating.h"

// These helpers convert between speeds, distances and whole pulses per time slice. CarrySlice
// keeps the fraction a slice cannot play in the caller's carry, so successive slices must share
// it.
double NominalSliceMs(double governingSpeed) {
  return governingSpeed > kFastSliceSpeed ? kFastSliceMs : kSlowSliceMs;
}

double PulseSpeed(int64_t pulses, double unit, double sliceMs) {
  if (!(sliceMs > 0.0)) return 0.0;
  const double v = std::fabs(static_cast<double>(pulses)) * unit * kMsPerSecond / sliceMs;
  return std::isfinite(v) ? v : 0.0;
}

double WholePulseSliceMs(double speed, double unit, double nominalMs) {
  // One pulse is added after truncating, so the slice outlasts the nominal: 1500 units/s at unit 1
  // over 1 ms gives 1.5, hence 2 pulses in 1.333 ms. Zero speed falls back to the nominal.
  const double pulses = std::trunc(speed / unit * nominalMs / kMsPerSecond) + 1.0;
  const double ms = pulses * unit / speed * kMsPerSecond;
  return std::isfinite(ms) && ms > 0.0 ? ms : nominalMs;
}

SlotSlice CarrySlice(double exact, double* carry, double plainSpeed, double unit, double sliceMs) {
  SlotSlice out;
  if (!std::isfinite(exact) || !std::isfinite(*carry) || exact < 0.0) {
    *carry = 0.0;
    return out;
  }
  const double plain = std::trunc(exact + kPulseSlack);
  const double withCarry = std::trunc(exact + *carry + kPulseSlack);
  // The speed is recomputed only when the carry adds a pulse: 2.6 with 0.5 carried plays 3 instead
  // of 2 and leaves 0.1.
  if (plain == withCarry) {
    out.pulses = SaturatingTruncate(plain);
    out.speed = FiniteSpeed(plainSpeed);
  } else {
    out.pulses = SaturatingTruncate(withCarry);
    out.speed = PulseSpeed(out.pulses, unit, sliceMs);
  }
  *carry = exact + *carry - out.pulses;
  return out;
}

int32_t PulsesOf(double distance, double unit) { return RoundHalfAwayFromZero(distance / unit); }

double SignedUnits(int64_t pulses, double unit, double signOf) {
  const double v = static_cast<double>(pulses < 0 ? -pulses : pulses) * unit;
  return signOf < 0.0 ? -v : v;
}

double FiniteSpeed(double speed) { return std::isfinite(speed) && speed > 0.0 ? speed : 0.0; }
