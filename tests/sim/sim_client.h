// A driver client for the simulator's tests: finds the card device and builds requests the way
// the library does, from its own constants.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/device_interface.h"

namespace simtest {

constexpr platform::Guid kCardClass{0x2F93BA4D, 0xD077, 0x4944, {0x81, 0xFD, 0xB2, 0x0C, 0x11, 0x59, 0x9E, 0x95}};
constexpr uint32_t kControlCode = 0x2223FC;
constexpr uint32_t kBytes = 232;
constexpr int kWords = 58;
constexpr int kWordCount = 4;
constexpr int kWord1 = 5;  // +20
constexpr int kWord2 = 6;  // +24
constexpr int kWord3 = 7;  // +28
constexpr int kWordDebug = 13;   // +52
constexpr int kWordStatus = 14;  // +56
constexpr int kWordEvent = 15;   // +60
constexpr int kWordPacket = 16;  // +64

// Axis registers, offsets in a channel's 128-byte window.
constexpr uint32_t kWindow = 128;
constexpr uint32_t kPulses = 0;
constexpr uint32_t kStartSpeed = 4;
constexpr uint32_t kDriveSpeed = 8;
constexpr uint32_t kAccel = 16;
constexpr uint32_t kDecel = 20;
constexpr uint32_t kRange = 28;
constexpr uint32_t kPosition = 40;
constexpr uint32_t kSpeed = 44;
constexpr uint32_t kEncoder = 52;
constexpr uint32_t kMode = 56;
constexpr uint32_t kStatus = 60;
constexpr uint32_t kDoneSource = 64;

// Mode words as the library writes them: 0x79300 after initialisation; a point move clears
// bits 3, 4 (and 9, 10, 1, 2 for a constant-speed one) and sets bit 8; a fast move sets 1, 9, 10.
constexpr uint32_t kModeInit = 0x79300;
constexpr uint32_t kModeRun = 1u << 0;
constexpr uint32_t kModeDecelStop = 1u << 3;
constexpr uint32_t kModeContinuous = 1u << 4;
constexpr uint32_t kModeNegative = 1u << 6;
constexpr uint32_t kModeConPoint = 0x79100;
constexpr uint32_t kModeFastPoint = 0x79702;
constexpr uint32_t kModeConVelocity = 0x79110;
constexpr uint32_t kModeFastVelocity = 0x79712;
constexpr uint32_t kStatusDone = 1u << 0;

constexpr uint32_t kSfrInputs = 524;
constexpr uint32_t kVersionRegister = 1020;
constexpr uint32_t kPatternA = 0xAAAAAAAA;
constexpr uint32_t kPatternB = 0x55555555;
constexpr int kSelfTestReads = 10;
constexpr int kSelfTestTolerance = 5;

using Buffer = std::array<uint32_t, kWords>;

// A well-formed request of the kind: its count word set, every other word 0.
Buffer Request(uint32_t kind);
Buffer ReadRegisterRequest(uint32_t device, uint32_t offset);
Buffer WriteRegisterRequest(uint32_t device, uint32_t offset, uint32_t value);

// The registers of one move, written as a direct move of the library does: pass 1 the
// registers, then the mode register twice, run bit clear and then set.
struct MoveRegisters {
  uint32_t pulses = 0;
  uint32_t start = 0;   // START_SPEED count
  uint32_t drive = 0;   // DRIVE_SPEED count; 0: not written
  uint32_t accel = 0;   // ACCEL and DECEL clocks per step; 0: not written
  uint32_t range = 1;
  uint32_t mode = kModeConPoint;  // without the run bit
};

// The switch field of CARD_REG_SFR_INPUTS: card number = 8 - field.
inline uint32_t SwitchField(uint32_t sfr) { return (sfr >> 26) & 0x7; }

class Client {
 public:
  // Opens the first present device of the card class, as the library does at load.
  bool Open();
  ~Client();
  platform::Handle Handle() const { return handle_; }

  // In place, the same buffer as input and output.
  bool Send(Buffer& buffer);
  std::optional<uint32_t> ReadRegister(uint32_t device, uint32_t offset);
  bool WriteRegister(uint32_t device, uint32_t offset, uint32_t value);
  std::optional<std::array<uint32_t, 3>> DriverVersion();
  std::optional<uint32_t> CardCount();
  // The card self-test: the number of channels of the device that pass, in order (0..4).
  int SelfTest(uint32_t device);

  // Axis registers of a channel (1..4).
  bool WriteAxis(uint32_t device, int channel, uint32_t windowOffset, uint32_t value);
  std::optional<uint32_t> ReadAxis(uint32_t device, int channel, uint32_t windowOffset);
  // Pass 1 of a direct move: the registers it sets, and the done source with its causes cleared.
  void PrepareMove(uint32_t device, int channel, const MoveRegisters& m);
  // Pass 2: the mode register, run bit clear and then set.
  void StartMove(uint32_t device, int channel, uint32_t mode);
  void Move(uint32_t device, int channel, const MoveRegisters& m);
  // Mode-register writes of the library's stops: sudden (bits 0 and 3 cleared), decelerating
  // (bit 3 set), and resume (bits 0 and 3 cleared, then bit 0 set). mode is the move's word.
  void SuddenStop(uint32_t device, int channel, uint32_t mode);
  void DecelStop(uint32_t device, int channel, uint32_t mode);
  void Resume(uint32_t device, int channel, uint32_t mode);

 private:
  platform::Handle handle_ = 0;
};

}  // namespace simtest
