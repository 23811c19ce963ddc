// What the gear and handwheel followers share: the drive speed, the per-axis switch state and
// ratio, and the switch between following and not, whose register writes each follower gives.
#pragma once

#include <cstdint>

class CFollower {
 public:
  static constexpr int kAxes = 16;

  // The followers start with the speed given (pulses per second).
  constexpr explicit CFollower(double speed) : speed_(speed) {}
  virtual ~CFollower();
  CFollower(const CFollower&) = delete;
  CFollower& operator=(const CFollower&) = delete;

  // -1 for a negative speed (kept), else stored: 0.
  int SetSpeed(double speed);
  // The acceleration is written with the rest by SetMode: 0.
  int Prepare() { return 0; }
  // A stop ended the axis's following: switched off, its mode bit released. 0; -1 when the
  // axis does not follow.
  int SwitchOff(int axis);
  // The numerator the axis follows by; 0 when it does not follow.
  int NumeratorOn(int axis) const;

 protected:
  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }
  // The axis's mode 1 or 0 with the follower's numerator: mode 1 loads the ratio, the speed
  // and the acceleration (and the range) and switches on an axis not yet following; mode 0
  // writes only the switch-off of an axis that follows. -1 for another mode or a bad axis.
  int SetModeOf(int axis, int mode, int numerator);

 private:
  // The follower's card control bit, its controller mode bit and speed range (0: none).
  virtual uint32_t ControlBit() const = 0;
  virtual int ModeBit() const = 0;
  virtual int32_t FollowRange() const = 0;
  // Signal-configuration bits cleared and the mode register's switch-on value and mask.
  virtual uint32_t SignalConfigOff(int axis) const = 0;
  virtual uint32_t ModeOnValue() const = 0;
  virtual uint32_t ModeOnMask() const = 0;
  // The axis's mode-register writes of a switch-off.
  virtual void WriteModeOff(int axis) const = 0;

  void WriteSwitchOn(int axis) const;
  void WriteSwitchOff(int axis) const;

  double speed_;
  int on_[kAxes + 1] = {};
  int onNumerator_[kAxes + 1] = {};
};
