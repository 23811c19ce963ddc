// Card register offsets the simulated card gives a meaning to, and their names for the trace.
#pragma once

#include <cstdint>

namespace kvtsim::reg {

constexpr uint32_t kChannelWindow = 128;     // channel k's window starts at (k-1) x 128
constexpr uint32_t kCardRegistersStart = 512;
constexpr uint32_t kCardWords = 1024;        // offsets 0..4092
constexpr uint32_t kWindowWords = kChannelWindow / 4;

// Axis registers: offsets inside the channel window.
constexpr uint32_t kPulses = 0;
constexpr uint32_t kStartSpeed = 4;
constexpr uint32_t kDriveSpeed = 8;
constexpr uint32_t kLatch = 12;
constexpr uint32_t kAccel = 16;
constexpr uint32_t kDecel = 20;
constexpr uint32_t kRange = 28;
constexpr uint32_t kPosition = 40;
constexpr uint32_t kSpeed = 44;
constexpr uint32_t kSpeedBits = 0x1FFF;
constexpr uint32_t kEncoder = 52;
constexpr uint32_t kMode = 56;
constexpr uint32_t kStatus = 60;
constexpr uint32_t kDoneSource = 64;
constexpr uint32_t kFifoMode = 108;

// Mode bits the card acts on.
constexpr uint32_t kModeRun = 1u << 0;
constexpr uint32_t kModeDecelStop = 1u << 3;
constexpr uint32_t kModeContinuous = 1u << 4;    // no pulse count (velocity and homing moves)
constexpr uint32_t kModeNegative = 1u << 6;
constexpr uint32_t kModeProfiled = 1u << 9;      // ramps from the start to the drive count
constexpr uint32_t kModeEncoderX4 = 1u << 16;    // encoder multiplier not 1

// Status bits.
constexpr uint32_t kStatusDone = 1u << 0;
constexpr uint32_t kStatusLatched = 1u << 31;
// Done source: bits 0-8 event flags, bits 9-15 interrupt-factor enables.
constexpr uint32_t kDoneSourceFlags = 0x1FF;
constexpr uint32_t kDoneSourceStopFlags = 0xFF;  // cleared by every start
constexpr uint32_t kDoneStopped = 1u << 0;       // flag 0: motion ended
constexpr uint32_t kDoneSourceEnables = 0xFE00;

// Card registers.
constexpr uint32_t kControl = 512;
constexpr uint32_t kInputs = 516;
constexpr uint32_t kOutputs = 520;
constexpr uint32_t kSfrInputs = 524;
constexpr uint32_t kSignalConfig = 528;
constexpr uint32_t kWatchdogTime = 532;
constexpr uint32_t kGearNumerator = 540;
constexpr uint32_t kGearDenominator = 544;
constexpr uint32_t kCmdCounter = 552;
constexpr uint32_t kPwmPeriod = 556;
constexpr uint32_t kPwmHigh = 560;
constexpr uint32_t kIntConfig = 1008;
constexpr uint32_t kFifoStatus = 1012;
constexpr uint32_t kVersion = 1020;

// Inputs read 0 when their level is high; 16 general inputs in CARD_REG_INPUTS, 26 dedicated
// and general inputs in bits 0-25 of CARD_REG_SFR_INPUTS, the switch field in bits 26-28.
constexpr uint32_t kGeneralInputBits = 0xFFFF;
constexpr uint32_t kSfrInputBits = 0x03FFFFFF;
constexpr int kSwitchShift = 26;
constexpr uint32_t kSwitchBase = 8;  // card number = 8 - field
constexpr uint32_t kSignalConfigPowerOn = 0xFFFFFFFF;

// Output command words: bit 25 marks a command; with it, bit 24 set switches the 1 bits on,
// bit 24 clear switches the 0 bits off. Without bit 25 the low 24 bits are taken as they are.
constexpr uint32_t kOutputBits = 0xFFFFFF;
constexpr uint32_t kOutputCommand = 1u << 25;
constexpr uint32_t kOutputSet = 1u << 24;

// Ranges the library keeps its counts in; 0 is the value start-up clears them with.
constexpr uint32_t kMinSpeedCount = 1;
constexpr uint32_t kMaxSpeedCount = 8191;
constexpr uint32_t kMinAccelCount = 2;
constexpr uint32_t kMaxAccelCount = 65535;

// Name of an axis register by window offset, or of a card register by offset; "" if none.
const char* AxisRegisterName(uint32_t windowOffset);
const char* CardRegisterName(uint32_t offset);
// Name of the register at a card offset (either kind).
const char* RegisterNameAt(uint32_t offset);

}  // namespace kvtsim::reg
