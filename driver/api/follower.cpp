// The followers' shared switch: speed, the ratio registers, switch-on and switch-off.
#include "api/follower.h"

#include "api/follower_registers.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/register_map.h"

CFollower::~CFollower() = default;

int CFollower::SetSpeed(double speed) {
  // Written as a negated comparison so that NaN is refused along with negative speeds; the earlier
  // speed stays.
  if (!(speed >= 0.0)) return -1;
  speed_ = speed;
  return 0;
}

int CFollower::NumeratorOn(int axis) const { return ValidAxis(axis) && on_[axis] == 1 ? onNumerator_[axis] : 0; }

int CFollower::SetModeOf(int axis, int mode, int numerator) {
  if ((mode != 0 && mode != 1) || !ValidAxis(axis)) return -1;
  // Mode 0 does not touch the controller's mode bit, unlike SwitchOff. On an axis that does not
  // follow it writes no register.
  if (mode == 0) {
    if (on_[axis] == 1) WriteSwitchOff(axis);
    on_[axis] = 0;
    onNumerator_[axis] = 0;
    return 0;
  }
  follow::WriteRatio(follow::CardOf(axis), numerator);
  follow::SendSpeed(axis, speed_);
  // Must come after SendSpeed, which writes the range of kRangeSpeed: the handwheel's 10 then
  // replaces it, while the gear's 0 leaves it.
  if (FollowRange() != 0) follow::WriteAxisBits(axis, AXIS_REG_RANGE, static_cast<uint32_t>(FollowRange()), 0);
  follow::WriteFollowAccel(axis);
  follow::ClearStopMarks(axis);
  onNumerator_[axis] = numerator;
  // A repeated mode 1 reloads the ratio, the speed and the acceleration, and switches nothing.
  if (on_[axis] != 1) WriteSwitchOn(axis);
  on_[axis] = 1;
  return 0;
}

int CFollower::SwitchOff(int axis) {
  if (!ValidAxis(axis) || on_[axis] != 1) return -1;
  WriteSwitchOff(axis);
  on_[axis] = 0;
  onNumerator_[axis] = 0;
  theCardSystem.Controller().SetModeBit(axis, ModeBit(), 0);
  return 0;
}

void CFollower::WriteSwitchOn(int axis) const {
  const int card = follow::CardOf(axis);
  follow::WriteCardBits(card, CARD_REG_CONTROL, ControlBit(), ControlBit());
  const uint32_t signalConfig = SignalConfigOff(axis);
  // The test is needed because a mask of 0 makes the hub write the whole value, which would clear
  // the entire register.
  if (signalConfig != 0) follow::WriteCardBits(card, CARD_REG_SIGNAL_CONFIG, 0, signalConfig);
  follow::WriteAxisBits(axis, AXIS_REG_MODE, ModeOnValue(), ModeOnMask());
}

void CFollower::WriteSwitchOff(int axis) const {
  const int card = follow::CardOf(axis);
  bool otherOnCard = false;
  // on_[axis] is still 1 here, so the axis itself is left out. With two followers on one card, the
  // first switch-off keeps the control bit and the second clears it.
  for (int a = 1; a <= kAxes; ++a) otherOnCard = otherOnCard || (a != axis && on_[a] == 1 && follow::CardOf(a) == card);
  // The card's control bit serves every axis on it that follows this way.
  if (!otherOnCard) follow::WriteCardBits(card, CARD_REG_CONTROL, 0, ControlBit());
  WriteModeOff(axis);
}
