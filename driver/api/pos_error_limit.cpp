// The position-error limit's register writes.
#include "api/pos_error_limit.h"

#include <limits>

#include "card/card_system.h"
#include "card/register_map.h"

// Turns the per-axis supervision settings into register writes through the card system's hub. Each
// setter checks its arguments, stores the value for the axis and then writes it. Enable and action
// share the mode register, so each passes its own mask, while the limit is first converted to
// encoder counts. The hub's slot reaches the setters through the plain functions that
// PosErrorLimitService gathers.
constinit CPosErrorLimit thePosErrorLimit;

namespace {

constexpr uint32_t kWholeRegister = 0;

int ServiceSetEnable(int axis, int on) { return thePosErrorLimit.SetEnable(axis, on); }
int ServiceSetLimit(int axis, int32_t pulses) { return thePosErrorLimit.SetLimit(axis, pulses); }
int ServiceSetType(int axis, int type) { return thePosErrorLimit.SetType(axis, type); }

}  // namespace

int32_t CPosErrorLimit::LimitCounts(int32_t pulses, int32_t lines, int32_t multiplier, int32_t stepsPr) {
  // Three 32-bit factors can pass even 64 bits.
  __int128 product = static_cast<__int128>(pulses) * lines * multiplier;
  // Dividing last keeps the precision: 3 pulses x 2500 lines x 4 / 10000 steps gives 30000 / 10000
  // = 3, where dividing the pulses first would give 0.
  if (stepsPr != 0) product /= stepsPr;
  constexpr __int128 kMax = std::numeric_limits<int32_t>::max();
  constexpr __int128 kMin = std::numeric_limits<int32_t>::min();
  // Clamp before narrowing: 60000 x 10000 x 4 with a zero divisor is 2400000000, which goes out as
  // 2147483647.
  if (product > kMax) return static_cast<int32_t>(kMax);
  if (product < kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(product);
}

uint32_t CPosErrorLimit::TypeBits(int type) {
  switch (type) {
    case 2:
      return 1u << kModeTypeShift;
    case 3:
      return 2u << kModeTypeShift;
    case 4:
      return 3u << kModeTypeShift;
    default:
      return 0;
  }
}

int CPosErrorLimit::SetEnable(int axis, int on) {
  if (!ValidAxis(axis)) return -1;
  axes_[axis].enabled = on;
  // The mask covers bit 21 alone, because SetType keeps the action in bits 26-27 of the same
  // register.
  theCardSystem.Hub().WriteAxisRegister(axis, AXIS_REG_MODE, on == 1 ? static_cast<int32_t>(kModeEnableMask) : 0,
                                        kModeEnableMask);
  return 0;
}

int CPosErrorLimit::SetLimit(int axis, int32_t pulses) {
  if (!ValidAxis(axis) || pulses < 0 || pulses > kMaxLimitPulses) return -1;
  axes_[axis].limit = pulses;
  const CAxisUnits& units = theCardSystem.Controller().Units();
  // Converted with the units in force at this call; the axis state keeps the pulses, not the
  // counts.
  const int32_t counts =
      LimitCounts(pulses, units.GetEncThread(axis), units.GetEncoderMultiplier(axis), units.GetStepsPr(axis));
  theCardSystem.Hub().WriteAxisRegister(axis, AXIS_REG_POSERR_LIMIT, counts, kWholeRegister);
  return 0;
}

int CPosErrorLimit::SetType(int axis, int type) {
  if (!ValidAxis(axis)) return -1;
  axes_[axis].type = type;
  theCardSystem.Hub().WriteAxisRegister(axis, AXIS_REG_MODE, static_cast<int32_t>(TypeBits(type)), kModeTypeMask);
  return 0;
}

PosErrLimitService PosErrorLimitService() {
  PosErrLimitService service;
  service.setEnable = ServiceSetEnable;
  service.setLimit = ServiceSetLimit;
  service.setType = ServiceSetType;
  return service;
}
