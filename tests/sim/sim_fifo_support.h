// FIFO packets built word by word as the library builds them, and the FIFO requests of the
// driver, for the simulated card's FIFO tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim_client.h"

namespace simtest {

constexpr uint32_t kSendFifoPacket = 14;
constexpr uint32_t kGetFifoState = 15;
constexpr uint32_t kGetPending = 16;
constexpr uint32_t kClearFifo = 17;
constexpr uint32_t kListControl = 18;
constexpr uint32_t kSetParameter = 19;
constexpr uint32_t kGetBufferStatus = 3;

constexpr uint32_t kFifoFull = 1;
constexpr uint32_t kFifoEmpty = 2;
constexpr uint32_t kFifoPartly = 3;

constexpr uint32_t kParamSpeedMultiple = 1;
constexpr uint32_t kParamAbort = 2;
constexpr uint32_t kParamFifoLength = 4;

constexpr uint32_t kListReset = 0;
constexpr uint32_t kListPause = 1;
constexpr uint32_t kListResume = 2;
constexpr uint32_t kListDecelStop = 10;

constexpr uint32_t kControl = 512;
constexpr uint32_t kOutputs = 520;
constexpr uint32_t kCmdCounter = 552;
constexpr uint32_t kFifoStatus = 1012;
constexpr uint32_t kFifoMode = 108;  // axis register
constexpr uint32_t kFifoGate = 0x3;  // CARD_REG_CONTROL bits 0 and 1: the card plays
constexpr uint32_t kFifoLevelMask = 0xFFF;

// Entry mode words as a buffered move leaves them: the move word with its run bit set.
constexpr uint32_t kEntryCon = kModeConPoint | kModeRun;
constexpr uint32_t kEntryFast = kModeFastPoint | kModeRun;

using PacketWords = std::array<uint32_t, 42>;

// One axis entry of a motion packet.
struct Entry {
  int channel = 1;
  uint32_t mode = kEntryCon;  // without the tag; bit 6 for a negative move
  uint32_t pulses = 0;
  uint32_t start = 0;
  uint32_t drive = 0;
  uint32_t accel = 0;
  uint32_t decel = 0;
  uint32_t range = 1;
};

// The channel tag of an entry's word 0: 0x80 | (c-1) << 4 | one-hot bit, in bits 24-31.
uint32_t ChannelTag(int channel);
// A motion packet: header 0x40000000 | mask, entries in the given order, bit 5 of entry 0 for
// a first slice, the list words 33..41 as a buffered point move leaves them.
PacketWords MotionPacket(const std::vector<Entry>& entries, bool firstSlice = false);
// An output packet of one CARD_REG_OUTPUTS value v, as an output commit builds it.
PacketWords OutputPacket(uint32_t v);

// The driver's FIFO requests; each returns word +20 of the answer (0xFFFFFFFF when the call failed).
uint32_t SendPacket(Client& c, uint32_t device, const PacketWords& packet);
uint32_t Ask(Client& c, uint32_t kind);  // kinds 15, 16, 17
uint32_t SetParameter(Client& c, uint32_t index, uint32_t value);
uint32_t ListControl(Client& c, uint32_t command);
struct BufferStatus {
  uint32_t status = 0;  // +56
  uint32_t debug = 0;   // +52
};
BufferStatus GetBufferStatus(Client& c);

// Card clocks until the p-th pulse of a steady count, at a speed multiple in thousandths.
uint64_t ClocksAt(uint64_t pulses, uint32_t count, uint32_t range, uint32_t multiple = 1000);

}  // namespace simtest
