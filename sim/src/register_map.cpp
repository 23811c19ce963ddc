// Register names for the trace.
#include "register_map.h"

namespace kvtsim::reg {

// The offset is in bytes from the start of a channel window, so a register's index is a quarter of
// it: REG6 sits at 24 and REG12 at 48. An offset without a case gives an empty string, not null.
const char* AxisRegisterName(uint32_t windowOffset) {
  switch (windowOffset) {
    case 0: return "PULSES";
    case 4: return "START_SPEED";
    case 8: return "DRIVE_SPEED";
    case 12: return "LATCH";
    case 16: return "ACCEL";
    case 20: return "DECEL";
    case 24: return "REG6";
    case 28: return "RANGE";
    case 32: return "COMPARE1";
    case 36: return "COMPARE2";
    case 40: return "POSITION";
    case 44: return "SPEED";
    case 48: return "REG12";
    case 52: return "ENCODER";
    case 56: return "MODE";
    case 60: return "STATUS";
    case 64: return "DONE_SOURCE";
    case 68: return "POSERR_LIMIT";
    case 72: return "SOFTLIMIT1";
    case 76: return "SOFTLIMIT2";
    case 80: return "SOFTLIMIT_ENABLE";
    case 108: return "FIFO_MODE";
    default: return "";
  }
}

// Takes the whole card offset, not one inside a window. A gap such as 536 gives an empty string.
const char* CardRegisterName(uint32_t offset) {
  switch (offset) {
    case kControl: return "CONTROL";
    case kInputs: return "INPUTS";
    case kOutputs: return "OUTPUTS";
    case kSfrInputs: return "SFR_INPUTS";
    case kSignalConfig: return "SIGNAL_CONFIG";
    case kWatchdogTime: return "WATCHDOG_TIME";
    case kGearNumerator: return "GEAR_NUMERATOR";
    case kGearDenominator: return "GEAR_DENOMINATOR";
    case kCmdCounter: return "CMD_COUNTER";
    case kPwmPeriod: return "PWM_PERIOD";
    case kPwmHigh: return "PWM_HIGH";
    case kIntConfig: return "INT_CONFIG";
    case kFifoStatus: return "FIFO_STATUS";
    case kVersion: return "VERSION";
    default: return "";
  }
}

// The remainder drops the channel: offset 184 is 128 + 56, so it gives MODE without telling that
// it is channel 2's.
const char* RegisterNameAt(uint32_t offset) {
  if (offset < kCardRegistersStart) return AxisRegisterName(offset % kChannelWindow);
  return CardRegisterName(offset);
}

}  // namespace kvtsim::reg
