// Axis units: conversions between user units, pulses and encoder counts.
#include "card/axis_units.h"

#include <cmath>

#include "card/saturating.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}  // namespace

CAxisUnits::CAxisUnits() = default;

// Axis n lives at index n - 1, so axis 1 is axes_[0] and axis 16 is axes_[15]. Callers test for
// null before they use the slot.
CAxisUnits::Axis* CAxisUnits::Slot(int axis) {
  return axis >= 1 && axis <= kAxes ? &axes_[axis - 1] : nullptr;
}

const CAxisUnits::Axis* CAxisUnits::Slot(int axis) const {
  return axis >= 1 && axis <= kAxes ? &axes_[axis - 1] : nullptr;
}

bool CAxisUnits::UnitsOn(const Axis* a) const { return a != nullptr && a->unitOn.load(kRelaxed) != 0; }

void CAxisUnits::SetRegisterWriter(AxisRegisterWriter writer) { writer_.store(writer); }

int CAxisUnits::SetUnitFlag(int flag) {
  std::lock_guard<std::mutex> lock(writeLock_);
  const int32_t on = flag != 0 ? 1 : 0;
  for (Axis& a : axes_) {
    // Units first: a reader between the two stores sees units on with 1.0, which converts as off.
    if (!on) a.unit.store(kDefaultUnit, kRelaxed);
    a.unitOn.store(on, kRelaxed);
  }
  return 0;
}

int CAxisUnits::GetUnitFlag(int axis) const { return UnitsOn(Slot(axis)) ? 1 : 0; }

int CAxisUnits::SetUnit(int axis, double unit) {
  Axis* a = Slot(axis);
  if (a == nullptr || !std::isfinite(unit) || unit <= 0.0) return -1;
  // The flag is tested under the lock that SetUnitFlag holds. Otherwise a switch-off between test
  // and store could reset the unit to 1.0 and this store would then put another unit on an axis
  // whose units are off.
  std::lock_guard<std::mutex> lock(writeLock_);
  if (!UnitsOn(a)) return -1;
  a->unit.store(unit, kRelaxed);
  return 0;
}

double CAxisUnits::GetUnit(int axis) const {
  const Axis* a = Slot(axis);
  return a != nullptr ? a->unit.load(kRelaxed) : kDefaultUnit;
}

int32_t CAxisUnits::UnitsToPulses(int axis, double x) const {
  const Axis* a = Slot(axis);
  if (!UnitsOn(a)) return SaturatingTruncate(x);
  // With a unit of 0.5, 1.25 gives 2.5 and so 3 pulses, and -1.25 gives -3. With units off the
  // same 1.25 is cut to 1.
  return RoundHalfAwayFromZero(x / a->unit.load(kRelaxed));
}

double CAxisUnits::UnitsToPulsesExact(int axis, double x) const {
  const Axis* a = Slot(axis);
  return UnitsOn(a) ? x / a->unit.load(kRelaxed) : x;
}

double CAxisUnits::PulsesToUnits(int axis, int32_t pulses) const {
  return PulsesToUnitsExact(axis, static_cast<double>(pulses));
}

double CAxisUnits::PulsesToUnitsExact(int axis, double x) const {
  const Axis* a = Slot(axis);
  return UnitsOn(a) ? x * a->unit.load(kRelaxed) : x;
}

int32_t CAxisUnits::EncoderToPulses(int axis, int32_t counts) const {
  const Axis* a = Slot(axis);
  if (a == nullptr) return counts;
  const double lines = a->encThread.load(kRelaxed);
  const double multiplier = a->encMultiplier.load(kRelaxed);
  if (lines == 0.0 || multiplier == 0.0) return counts;
  // With the defaults the ratio is 10000 / 10000 / 4 = 0.25, so 4000 counts become 1000 pulses and
  // 10 counts become 2.5, rounded to 3.
  const double ratio = a->stepsPr.load(kRelaxed) / lines / multiplier;
  return RoundHalfAwayFromZero(counts * ratio);
}

int CAxisUnits::SetEncThread(int axis, int32_t lines) {
  Axis* a = Slot(axis);
  if (a == nullptr) return -1;
  a->encThread.store(lines, kRelaxed);
  return 0;
}

int CAxisUnits::SetStepsPr(int axis, int32_t steps) {
  Axis* a = Slot(axis);
  if (a == nullptr) return -1;
  a->stepsPr.store(steps, kRelaxed);
  return 0;
}

int32_t CAxisUnits::GetEncThread(int axis) const {
  const Axis* a = Slot(axis);
  return a != nullptr ? a->encThread.load(kRelaxed) : kDefaultEncThread;
}

int32_t CAxisUnits::GetStepsPr(int axis) const {
  const Axis* a = Slot(axis);
  return a != nullptr ? a->stepsPr.load(kRelaxed) : kDefaultStepsPr;
}

int32_t CAxisUnits::GetEncoderMultiplier(int axis) const {
  const Axis* a = Slot(axis);
  return a != nullptr ? a->encMultiplier.load(kRelaxed) : kDefaultEncMultiplier;
}

int CAxisUnits::SetEncoderMode(int axis, int flag, int32_t multiplier) {
  Axis* a = Slot(axis);
  if (a == nullptr) return -1;
  a->encMultiplier.store(multiplier, kRelaxed);
  uint32_t bits = 0;
  if (flag != 0) bits |= kModeEncoderFlagBit;
  if (multiplier != 1) bits |= kModeEncoderMultiplierBit;
  // The mask names both encoder bits even when bits is 0, so a flag or multiplier switched back is
  // cleared in the register too. Flag 1 with multiplier 4 sets both bits; flag 0 with multiplier 1
  // clears both.
  if (AxisRegisterWriter write = writer_.load()) {
    write(axis, kModeRegisterIndex, static_cast<int32_t>(bits), kModeEncoderFlagBit | kModeEncoderMultiplierBit);
  }
  return 0;
}
