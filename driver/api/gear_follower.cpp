// The electronic gear follower: its steps and its switch registers.
#include "api/gear_follower.h"

#include <cmath>

#include "api/follower_registers.h"
#include "card/card_controller.h"
#include "card/register_map.h"

namespace {

// Switch-on: signal-configuration bits 2 and 11 (channel 1's home enable) cleared; mode bits
// 0, 1 and 4 set, 3, 9 and 10 cleared.
constexpr uint32_t kSignalConfigOff = 0x804;
// The mask names every bit the switch-on decides; those missing from the value are cleared: 0x61B
// without 0x13 leaves 0x608, bits 3, 9 and 10.
constexpr uint32_t kModeOnMask = 0x61B;
constexpr uint32_t kModeOnValue = 0x13;
// Switch-off: mode bit 0 cleared, bit 9 set.
constexpr uint32_t kModeOffMask = 0x201;
// Bit 9 is the one the switch-on clears, so the next switch-on undoes this. Mode bits 1 and 4 are
// outside the mask and stay set.
constexpr uint32_t kModeOffValue = 0x200;

// The service table holds plain function pointers, so these wrappers pass each call to the one
// global follower.
int ServiceSetSlave(int slave) { return theGearFollower.SetSlave(slave); }
int ServiceSetMaster(int master) { return theGearFollower.SetMaster(master); }
int ServiceSetRatio(double ratio) { return theGearFollower.SetRatio(ratio); }
int ServiceSetSpeed(double speed) { return theGearFollower.SetSpeed(speed); }
int ServicePrepare() { return theGearFollower.Prepare(); }
int ServiceSetMode(int mode) { return theGearFollower.SetMode(mode); }
int ServiceSwitchOff(int axis) { return theGearFollower.SwitchOff(axis); }
int ServiceNumeratorOn(int axis) { return theGearFollower.NumeratorOn(axis); }

}  // namespace

// Initialized at compile time, so code that runs while other globals are being constructed can
// already use it.
constinit CGearFollower theGearFollower;

CGearFollower::~CGearFollower() = default;

// A ratio of 0.0625 gives 62.5 and so 63.
int CGearFollower::Numerator(double ratio) {
  // Within the ratios SetRatio takes the product is far inside the int range.
  return static_cast<int>(std::lround(ratio * follow::kDenominator));
}

// Only the lower bound is tested here; a slave above 16 is refused later by SetModeOf.
int CGearFollower::SetSlave(int slave) {
  if (slave <= 0) return -1;
  slave_ = slave;
  return 0;
}

int CGearFollower::SetMaster(int master) {
  if (master <= 0) return -1;
  master_ = master;
  return 0;
}

int CGearFollower::SetRatio(double ratio) {
  // The negated form also refuses NaN. All checks come before the first store, so ratio and
  // numerator stay a matching pair.
  if (!(std::isfinite(ratio) && ratio > 0.0 && ratio <= kMaxRatio)) return -1;
  const int numerator = Numerator(ratio);
  // At the largest ratio, 128, the numerator is 128000, below the 131071 the register holds; this
  // check matters if either limit changes.
  if (numerator > follow::kMaxNumerator) return -1;
  ratio_ = ratio;
  numerator_ = numerator;
  denominator_ = follow::kDenominator;
  return 0;
}

uint32_t CGearFollower::ControlBit() const { return follow::kControlGear; }
int CGearFollower::ModeBit() const { return MODE_GEAR; }
// The same bits for every axis, whatever its channel.
uint32_t CGearFollower::SignalConfigOff(int) const { return kSignalConfigOff; }
uint32_t CGearFollower::ModeOnValue() const { return kModeOnValue; }
uint32_t CGearFollower::ModeOnMask() const { return kModeOnMask; }

void CGearFollower::WriteModeOff(int axis) const { follow::WriteAxisBits(axis, AXIS_REG_MODE, kModeOffValue, kModeOffMask); }

GearService GearFollowerService() {
  GearService service;
  service.setSlave = ServiceSetSlave;
  service.setMaster = ServiceSetMaster;
  service.setRatio = ServiceSetRatio;
  service.setSpeed = ServiceSetSpeed;
  service.prepare = ServicePrepare;
  service.setMode = ServiceSetMode;
  service.switchOff = ServiceSwitchOff;
  service.numeratorOn = ServiceNumeratorOn;
  return service;
}
