// The handwheel: an axis follows its card's handwheel input at a multiplier of 1, 10 or 100,
// which the card does by itself once the ratio is loaded and the axis is switched to following.
#pragma once

#include "api/feature_services.h"
#include "api/follower.h"

class CHandwheelFollower : public CFollower {
 public:
  // The speed range the handwheel gives its axis.
  static constexpr int32_t kFollowRange = 10;

  // No defaults of its own: every ENABLE_HANDWHEEL sets axis, multiplier and speed.
  constexpr CHandwheelFollower() : CFollower(0.0) {}
  ~CHandwheelFollower() override;

  // The card's numerator for a multiplier.
  static int Numerator(int multiplier) { return multiplier * 1000; }

  // The steps of ENABLE_HANDWHEEL in this order (SetSpeed and Prepare are CFollower's), under
  // the hub's handwheel slot lock, with the gear's rules.
  int SetAxisMultiplier(int axis, int multiplier);
  int SetMode(int mode) { return SetModeOf(axis_, mode, numerator_); }

 private:
  uint32_t ControlBit() const override;
  int ModeBit() const override;
  int32_t FollowRange() const override { return kFollowRange; }
  uint32_t SignalConfigOff(int axis) const override;
  uint32_t ModeOnValue() const override;
  uint32_t ModeOnMask() const override;
  void WriteModeOff(int axis) const override;

  int axis_ = 0;
  int multiplier_ = 0;
  int numerator_ = 0;
  int denominator_ = 0;
};

extern CHandwheelFollower theHandwheelFollower;

// The table the hub's Handwheel() slot gets at load.
HandwheelService HandwheelFollowerService();
