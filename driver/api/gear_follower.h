// The electronic gear: an axis on channel 1 follows its card's master input at a ratio, which
// the card does by itself once the ratio is loaded and the axis is switched to following.
#pragma once

#include "api/feature_services.h"
#include "api/follower.h"

class CGearFollower : public CFollower {
 public:
  static constexpr double kMaxRatio = 128.0;

  constexpr CGearFollower() : CFollower(500.0) {}
  ~CGearFollower() override;

  // The card's numerator for a ratio: ratio x 1000 rounded half away from zero.
  static int Numerator(double ratio);

  // The steps of ENABLE_GEAR in this order (SetSpeed and Prepare are CFollower's), under the
  // hub's gear slot lock. Each answers -1 for a value it refuses and keeps its earlier one;
  // SetMode writes the registers (CFollower::SetModeOf).
  int SetSlave(int slave);
  int SetMaster(int master);  // kept only
  int SetRatio(double ratio);
  int SetMode(int mode) { return SetModeOf(slave_, mode, numerator_); }

 private:
  uint32_t ControlBit() const override;
  int ModeBit() const override;
  int32_t FollowRange() const override { return 0; }  // the drive speed's range stays
  uint32_t SignalConfigOff(int axis) const override;
  uint32_t ModeOnValue() const override;
  uint32_t ModeOnMask() const override;
  void WriteModeOff(int axis) const override;

  int slave_ = 1;
  int master_ = 3;
  double ratio_ = 1.0;
  int numerator_ = 1000;
  int denominator_ = 1000;
};

extern CGearFollower theGearFollower;

// The table the hub's Gear() slot gets at load.
GearService GearFollowerService();
