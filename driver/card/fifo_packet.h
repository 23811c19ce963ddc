// One packet for the card's command FIFO: 42 little-endian 32-bit words, sent whole in one request.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct FifoPacket {
  static constexpr int kWords = 42;
  uint32_t words[kWords] = {};
};
static_assert(sizeof(FifoPacket) == 168, "a FIFO packet is 42 words");
static_assert(std::endian::native == std::endian::little, "packet words go to the driver as they lie in memory");

// Motion packet layout.
constexpr int FIFO_WORD_FILL_COUNT = 0;        // index of the last word written
constexpr int FIFO_WORD_HEADER = 1;            // FIFO_MOTION_HEADER | channel mask
constexpr int FIFO_WORD_FIRST_ENTRY = 2;       // entry j occupies words 2 + 5j .. 6 + 5j
constexpr int FIFO_ENTRY_WORDS = 5;            // mode|tag, pulses, start|drive, accel|decel, range
constexpr int FIFO_WORD_MARKS = 33;            // lookahead mark, tangent mark, slice kind
constexpr int FIFO_WORD_PROFILE_START = 34;    // lookahead vector profile: start, high, acceleration
constexpr int FIFO_WORD_VECTOR_SPEED = 37;     // vector constant speed
constexpr int FIFO_WORD_CHANNEL_SPEED_BASE = 37;  // word 37 + c: constant speed of channel c
constexpr uint32_t FIFO_MOTION_HEADER = 0x40000000u;
constexpr uint32_t FIFO_FIRST_SLICE_BIT = 0x20u;  // in entry 0's mode word
constexpr uint32_t FIFO_TAG_MASK = 0xFF000000u;

// Channel tag in bits 24-31 of an entry's mode word: 0x80 | (c-1) << 4 | one-hot bit of c.
constexpr uint32_t FifoChannelTag(int channel) {
  return (0x80u | (static_cast<uint32_t>(channel - 1) << 4) | (1u << (channel - 1))) << 24;
}
static_assert(FifoChannelTag(1) == 0x81000000u && FifoChannelTag(2) == 0x92000000u &&
              FifoChannelTag(3) == 0xA4000000u && FifoChannelTag(4) == 0xB8000000u);

// Output packet layout.
constexpr uint32_t FIFO_OUTPUT_FILL_COUNT = 2;
constexpr int FIFO_WORD_OUTPUT_FIRST = 1;
constexpr int FIFO_WORD_OUTPUT_SECOND = 2;
constexpr int FIFO_WORD_OUTPUT_ONES_FIRST = 34;  // words 34..41 are 1
