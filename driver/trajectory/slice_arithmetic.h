// The slice arithmetic every host planner shares: pulse counts with their carried fraction, the
// speed that fits a pulse count into a slice, the nominal slice length and the rounding to pulses.
#pragma once

#include <cstdint>

// Governing speeds above this (user units per second) are cut into 1 ms slices, others into 50 ms.
inline constexpr double kFastSliceSpeed = 1000.0;
inline constexpr double kFastSliceMs = 1.0;
inline constexpr double kSlowSliceMs = 50.0;
inline constexpr double kMsPerSecond = 1000.0;
// Pulses: an exact count this close below a whole number is that number (the slice time was
// computed for it; rounding must not lose the pulse).
inline constexpr double kPulseSlack = 1e-9;

// What one slot moves in one slice: whole pulses (magnitude) at a speed in user units per second.
struct SlotSlice {
  int32_t pulses = 0;
  double speed = 0.0;
};

// Nominal slice length in ms for a governing speed (compared as stored, in user units).
double NominalSliceMs(double governingSpeed);

// The speed (user units per second) that moves |pulses| pulses of unit u in sliceMs; 0 when the
// slice has no length or the result would not be finite.
double PulseSpeed(int64_t pulses, double unit, double sliceMs);

// Slice time in ms in which an axis at speed moves the whole number of pulses
// trunc(speed / unit × nominalMs / 1000) + 1; nominalMs when that is not a positive number.
double WholePulseSliceMs(double speed, double unit, double nominalMs);

// The carry rule: exact is the slot's pulse count for the slice (a magnitude), carry the fraction
// carried from the slice before (updated). When the carry adds no whole pulse the slot moves
// trunc(exact) pulses at plainSpeed; otherwise trunc(exact + carry) at PulseSpeed. Non-finite
// input moves nothing and clears the carry.
SlotSlice CarrySlice(double exact, double* carry, double plainSpeed, double unit, double sliceMs);

// Whole pulses of a distance in user units, rounded half away from zero, saturating, NaN 0.
int32_t PulsesOf(double distance, double unit);

// A pulse count as user units, with the sign of the distance it belongs to.
double SignedUnits(int64_t pulses, double unit, double signOf);

// A speed the card can be given: finite and not negative, else 0.
double FiniteSpeed(double speed);
