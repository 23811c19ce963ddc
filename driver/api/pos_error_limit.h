// The position-error limit: programs the card's own position-error supervision (mode bit 21),
// its limit in encoder counts and its action (mode bits 26-27). No periodic pass: the card
// raises the alarm (status bit 21), which the worker's fault-stop step handles.
//
// Every entry runs under the feature hub's PosErrLimit slot lock (the hub takes it).
#pragma once

#include <cstdint>

#include "api/feature_services.h"

class CPosErrorLimit {
 public:
  static constexpr int kAxes = 16;
  static constexpr int32_t kMaxLimitPulses = 60000;
  static constexpr int32_t kDefaultLimitPulses = 30000;
  static constexpr int kDefaultType = 1;
  // AXIS_REG_MODE bits.
  static constexpr uint32_t kModeEnableMask = 0x200000;  // bit 21
  static constexpr uint32_t kModeTypeMask = 0xC000000;   // bits 26-27
  static constexpr int kModeTypeShift = 26;

  constexpr CPosErrorLimit() = default;
  CPosErrorLimit(const CPosErrorLimit&) = delete;
  CPosErrorLimit& operator=(const CPosErrorLimit&) = delete;

  // on 1 sets mode bit 21, any other value clears it. 0; -1 for a bad axis.
  int SetEnable(int axis, int on);
  // Pulses 0..kMaxLimitPulses into the card's limit register in encoder counts; outside that
  // range -1 and nothing changes.
  int SetLimit(int axis, int32_t pulses);
  // Types 2, 3, 4 give bits 26-27 01, 10, 11; any other type 00.
  int SetType(int axis, int type);

  // pulses x lines x multiplier / stepsPr (integer division of the exact product), saturated at
  // the register's 32-bit range; a zero divisor leaves the product undivided.
  static int32_t LimitCounts(int32_t pulses, int32_t lines, int32_t multiplier, int32_t stepsPr);
  // Mode bits 26-27 of a type.
  static uint32_t TypeBits(int type);

 private:
  struct AxisState {
    int enabled = 0;
    int32_t limit = kDefaultLimitPulses;
    int type = kDefaultType;
  };
  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }

  AxisState axes_[kAxes + 1] = {};
};

// The library's one position-error limit.
extern CPosErrorLimit thePosErrorLimit;

// Its entries of the feature hub's PosErrLimit slot.
PosErrLimitService PosErrorLimitService();
