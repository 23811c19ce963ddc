// The handwheel follower: its steps and its switch registers.
#include "api/handwheel_follower.h"

#include "api/follower_registers.h"
#include "card/card_controller.h"
#include "card/register_map.h"

namespace {

// Switch-on: the channel's signal-configuration bits (its home enable, and bit 2 or 5 on
// channels 1 and 2) cleared; mode bits 0, 1, 4 and 24 set, 3, 9 and 10 cleared.
constexpr uint32_t kSignalConfigOff[] = {0x804, 0x20020, 0x800000, 0x20000000};
// The gear's mask 0x61B plus bit 24, which the handwheel also sets on switch-on and clears on
// switch-off.
constexpr uint32_t kModeOnMask = 0x100061B;
constexpr uint32_t kModeOnValue = 0x1000013;
// Switch-off: mode bits 0 and 24 cleared, bit 9 set; then bit 0 cleared once more.
constexpr uint32_t kModeOffMask = 0x1000201;
constexpr uint32_t kModeOffValue = 0x200;
constexpr uint32_t kRunBit = 0x1;

// These give numerators 1000, 10000 and 100000, all within the 17-bit limit of 131071. A larger
// multiplier would need that limit checked, as the gear does.
bool ValidMultiplier(int m) { return m == 1 || m == 10 || m == 100; }

int ServiceSetAxisMultiplier(int axis, int multiplier) {
  return theHandwheelFollower.SetAxisMultiplier(axis, multiplier);
}
int ServiceSetSpeed(double speed) { return theHandwheelFollower.SetSpeed(speed); }
int ServicePrepare() { return theHandwheelFollower.Prepare(); }
int ServiceSetMode(int mode) { return theHandwheelFollower.SetMode(mode); }
int ServiceSwitchOff(int axis) { return theHandwheelFollower.SwitchOff(axis); }
int ServiceNumeratorOn(int axis) { return theHandwheelFollower.NumeratorOn(axis); }

}  // namespace

// Needs no constructor run at load, so it is usable during the initialization of other globals.
constinit CHandwheelFollower theHandwheelFollower;

CHandwheelFollower::~CHandwheelFollower() = default;

// Both values are checked before either is stored, so a refused pair keeps the earlier axis and
// multiplier together. Until a first pair is accepted, axis_ is 0 and SetMode answers -1.
int CHandwheelFollower::SetAxisMultiplier(int axis, int multiplier) {
  if (axis < 1 || !ValidMultiplier(multiplier)) return -1;
  axis_ = axis;
  multiplier_ = multiplier;
  numerator_ = Numerator(multiplier);
  denominator_ = follow::kDenominator;
  return 0;
}

uint32_t CHandwheelFollower::ControlBit() const { return follow::kControlHandwheel; }
int CHandwheelFollower::ModeBit() const { return MODE_HANDWHEEL; }

// Channel 3 takes entry 2, 0x800000, which is bit 23. An unmapped axis has channel 0 and gets 0,
// which WriteSwitchOn takes as nothing to clear.
uint32_t CHandwheelFollower::SignalConfigOff(int axis) const {
  const int channel = follow::ChannelOf(axis);
  return channel >= 1 && channel <= 4 ? kSignalConfigOff[channel - 1] : 0;
}

uint32_t CHandwheelFollower::ModeOnValue() const { return kModeOnValue; }
uint32_t CHandwheelFollower::ModeOnMask() const { return kModeOnMask; }

// The second write masks bit 0 alone, so bit 9 stays as the first write set it. The base class
// handles the card's control bit before calling this.
void CHandwheelFollower::WriteModeOff(int axis) const {
  follow::WriteAxisBits(axis, AXIS_REG_MODE, kModeOffValue, kModeOffMask);
  follow::WriteAxisBits(axis, AXIS_REG_MODE, 0, kRunBit);
}

// Every entry is filled, since the hub would silently take a missing one as answering 0.
HandwheelService HandwheelFollowerService() {
  HandwheelService service;
  service.setAxisMultiplier = ServiceSetAxisMultiplier;
  service.setSpeed = ServiceSetSpeed;
  service.prepare = ServicePrepare;
  service.setMode = ServiceSetMode;
  service.switchOff = ServiceSwitchOff;
  service.numeratorOn = ServiceNumeratorOn;
  return service;
}
