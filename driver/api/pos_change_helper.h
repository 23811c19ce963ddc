// The on-the-fly target change service: it acts only on CHANGE_POS, which nothing in the library
// sends (change_pos builds no command), so it never has a change pending and its pass is empty.
#pragma once

#include "api/feature_services.h"

class CPosChangeHelper {
 public:
  static constexpr int kAxes = 16;

  constexpr CPosChangeHelper() = default;
  CPosChangeHelper(const CPosChangeHelper&) = delete;
  CPosChangeHelper& operator=(const CPosChangeHelper&) = delete;

  // The node's request is dropped: no export sends one. 0.
  int Change(int axis, double target);
  // -1: no axis is pending, nothing to do.
  int PeriodicUpdate() const;
  // The axis's pending flag: always 0 (also for a bad axis).
  int IsPending(int axis) const;

 private:
  int pending_[kAxes + 1] = {};
  int anyPending_ = 0;
};

// The library's one target-change service.
extern CPosChangeHelper thePosChangeHelper;

// Its entries of the feature hub's PosChange slot.
PosChangeService PosChangeHelperService();
