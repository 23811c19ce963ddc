// The soft-limit monitor: once per timer tick it compares the position counter of every axis
// with soft limits on against its two limits and stops an axis that stands at or beyond one
// with its motion pointing further out; the result is the axis's soft-limit state.
//
// Every entry runs under the feature hub's SoftLimits slot lock (the hub takes it), so the
// fields are plain values. Constant-initialised and trivially destroyed, as the other services.
#pragma once

#include <cstdint>

#include "api/feature_services.h"

class CSoftLimitMonitor {
 public:
  static constexpr int kAxes = 16;
  // The limits an axis has until set_softlimit_data sets them; they never stop it.
  static constexpr int32_t kDefaultPositiveLimit = 2147483647;
  static constexpr int32_t kDefaultNegativeLimit = -2147483647;
  // Actions: stop at once, decelerate; any other stops nothing.
  static constexpr int kActionSudden = 0;
  static constexpr int kActionDecelerate = 1;

  constexpr CSoftLimitMonitor() = default;
  CSoftLimitMonitor(const CSoftLimitMonitor&) = delete;
  CSoftLimitMonitor& operator=(const CSoftLimitMonitor&) = delete;

  // on 1 switches the axis's limits on (from the next tick); any other value switches them off
  // and clears its state. 0; -1 for a bad axis.
  int SetEnable(int axis, int on);
  int SetSourceAction(int axis, int source, int action);
  // Limits in pulses; from now on each counts as reached at equality.
  int SetLimits(int axis, int32_t positive, int32_t negative);
  // The pass of one timer tick (worker thread): -1 when no axis has soft limits on, else 0.
  int PeriodicUpdate();
  // 1 while the axis has soft limits on: its pass must run on every tick.
  int HasWork(int axis) const;

  // The position the latest pass compared (0 for a bad axis).
  int32_t Position(int axis) const { return ValidAxis(axis) ? axes_[axis].position : 0; }

 private:
  struct AxisState {
    int enabled = 0;
    int action = kActionSudden;
    int source = 0;
    int32_t positiveLimit = kDefaultPositiveLimit;
    int32_t negativeLimit = kDefaultNegativeLimit;
    bool positiveSet = false;
    bool negativeSet = false;
    int state = 0;
    int32_t position = 0;
  };
  // Sides of the range a position stands at.
  enum class Side { Inside, Positive, Negative };

  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }
  Side SideOf(const AxisState& s) const;
  void Supervise(int axis);
  void SetState(int axis, int state);

  AxisState axes_[kAxes + 1] = {};
  int anyEnabled_ = 0;
};

// The library's one soft-limit monitor.
extern CSoftLimitMonitor theSoftLimitMonitor;

// Its entries of the feature hub's SoftLimits slot.
SoftLimitService SoftLimitMonitorService();
