// FIFO packets as the card receives them: the 42 words and what they say.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kvtsim/export.h"

namespace kvtsim {

constexpr int kPacketWords = 42;
using PacketWords = std::array<uint32_t, kPacketWords>;

enum class PacketType : uint8_t { Motion, Output, Unknown };

// One axis entry of a motion packet (five words).
struct PacketEntry {
  int channel = 0;          // 1..4 from the entry's tag; 0 when the tag names none
  uint32_t word0 = 0;       // word 0 as sent: the tag byte and the mode value
  uint32_t mode = 0;        // word 0 without the tag byte
  uint32_t pulses = 0;
  uint32_t startSpeed = 0;  // bits 0-15 of word 2
  uint32_t driveSpeed = 0;  // bits 16-31 of word 2
  uint32_t accel = 0;
  uint32_t decel = 0;
  uint32_t range = 0;
};

struct DecodedPacket {
  PacketType type = PacketType::Unknown;
  uint32_t fillCount = 0;
  uint32_t channelMask = 0;
  int entryCount = 0;
  std::array<PacketEntry, 4> entries{};
  bool firstSlice = false;   // bit 5 of entry 0's mode word
  uint32_t lookaheadMark = 0;
  uint32_t tangentMark = 0;
  uint32_t sliceKind = 0;
  std::array<uint32_t, 2> outputWords{};  // output packets: the two command words
  std::vector<std::string> faults;        // structure faults, one line each
};

KVTSIM_API DecodedPacket DecodePacket(const PacketWords& words);

// Where a packet the driver took stands.
enum class PacketState : uint8_t {
  Queued,      // in the driver's queue
  InCardFifo,  // in the card FIFO, not started
  Playing,     // started; not every entry has finished
  Played,      // every entry finished (an output packet: its words applied)
  Dropped,     // emptied by a clear or an abort, or not playable (neither motion nor output)
};

constexpr uint64_t kNotYet = UINT64_MAX;  // a clock that has not come

// A packet the driver took, with the request that brought it and what became of it.
struct PacketRecord {
  uint64_t seq = 0;
  uint64_t clock = 0;  // card clock at which the driver took it
  int device = 0;
  PacketWords words{};
  PacketState state = PacketState::Queued;
  uint64_t started = kNotYet;   // card clock at which the card started it
  uint64_t finished = kNotYet;  // card clock at which its last entry finished
  DecodedPacket Decode() const { return DecodePacket(words); }
};

}  // namespace kvtsim
