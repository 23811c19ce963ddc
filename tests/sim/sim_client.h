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

 private:
  platform::Handle handle_ = 0;
};

}  // namespace simtest
