// The driver request as it crosses the boundary: size, word positions, kinds and their values.
#pragma once

#include <array>
#include <cstdint>

#include "kvtsim/packet.h"

namespace kvtsim::wire {

constexpr uint32_t kControlCode = 0x2223FC;  // device type 0x22, function 0x8FF, buffered, any access
constexpr uint32_t kRequestBytes = 232;
constexpr int kRequestWords = 58;
using Words = std::array<uint32_t, kRequestWords>;

// Word indexes (byte offset / 4).
constexpr int kWordKind = 0;
constexpr int kWordReservedFirst = 1;  // +4..+15 are reserved
constexpr int kWordReservedLast = 3;
constexpr int kWordCount = 4;          // +16
constexpr int kWordParam1 = 5;         // +20: first parameter, first result
constexpr int kWordParam2 = 6;         // +24
constexpr int kWordParam3 = 7;         // +28
constexpr int kWordDebug = 13;         // +52: kind 3's driver debug word
constexpr int kWordBufferStatus = 14;  // +56: kind 3's buffer status
constexpr int kWordEvent = 15;         // +60: kind 10's event handle
constexpr int kWordPacket = 16;        // +64..+231: kind 14's packet
constexpr int kPacketWordCount = kPacketWords;

inline constexpr uint32_t ByteOffsetOf(int word) { return static_cast<uint32_t>(word) * 4; }

enum Kind : uint32_t {
  kGetDriverVersion = 0,
  kGetCardCount = 1,
  kGetBufferStatus = 3,
  kReadPort = 4,
  kWritePort = 5,
  kReadRegister = 6,
  kWriteRegister = 7,
  kSetInterruptEvent = 10,
  kReadInterruptStatus = 11,
  kWriteInterruptStatus = 12,
  kSetTimerPeriod = 13,
  kSendFifoPacket = 14,
  kGetFifoState = 15,
  kGetPending = 16,
  kClearFifo = 17,
  kListControl = 18,
  kSetParameter = 19,
};
constexpr uint32_t kHighestKind = 19;

constexpr uint32_t kMaxRegisterOffset = 4092;
constexpr uint32_t kRegisterAlign = 4;
constexpr uint32_t kMaxPort = 0xFFFF;
constexpr uint32_t kPortValueMask = 0xFF;

// List-control commands (kind 18).
constexpr uint32_t kListReset = 0;
constexpr uint32_t kListPause = 1;
constexpr uint32_t kListResume = 2;
constexpr uint32_t kListDecelStop = 10;
constexpr uint32_t kListCarriedOut = 1;
constexpr uint32_t kListNotCarriedOut = 0;

// Driver parameters (kind 19).
constexpr uint32_t kParamSpeedMultiple = 1;
constexpr uint32_t kParamAbort = 2;
constexpr uint32_t kParamFifoLength = 4;
constexpr uint32_t kParamApplied = 1;
constexpr uint32_t kParamUnknown = 0;
constexpr uint32_t kMinSpeedMultiple = 1;
constexpr uint32_t kMaxSpeedMultiple = 1000;

// FIFO answers (kinds 14, 15).
constexpr uint32_t kPacketTaken = 0;
constexpr uint32_t kPacketNotTaken = 1;
constexpr uint32_t kFifoStateFull = 1;
constexpr uint32_t kFifoStateEmpty = 2;
constexpr uint32_t kFifoStatePartly = 3;

}  // namespace kvtsim::wire
