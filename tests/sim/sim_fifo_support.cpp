// FIFO packets and FIFO requests for the simulated card's tests.
#include "sim_fifo_support.h"

namespace simtest {

namespace {

// Word 0 holds the index of the last word in use, word 1 the header, and entries follow from word
// 2.
constexpr int kFirstEntryWord = 2;
constexpr int kEntryWords = 5;
constexpr int kMarksWord = 33;
constexpr int kLastWord = 41;
constexpr uint32_t kMotionHeader = 0x40000000;
constexpr uint32_t kFirstSliceMark = 1u << 5;
constexpr uint32_t kOutputSetTag = 0xC3000000;
constexpr uint32_t kOutputClearTag = 0xC2000000;
constexpr uint32_t kOutputSetBit = 1u << 24;
constexpr uint32_t kOutputValueBits = 0x3CFFFFFF;
constexpr uint32_t kOutputHighBits = 0x3C000000;
constexpr uint32_t kFailed = 0xFFFFFFFF;
// Needed for ClocksAt: 1,000,000 pulses x range 1031 x 33,300,000 x 1000 already exceeds 64 bits.
__extension__ typedef unsigned __int128 U128;

}  // namespace

// Channels count from 1. Channel 3 gives 0x80 | 0x20 | 0x04 = 0xA4 in the top byte.
uint32_t ChannelTag(int channel) {
  const uint32_t c = static_cast<uint32_t>(channel);
  return (0x80u | (c - 1) << 4 | 1u << (c - 1)) << 24;
}

// Word 0 doubles as the append position: it starts at 1, so the first entry fills words 2 to 6 and
// the second 7 to 11. The entries keep their order, while the mask depends on the channels alone.
PacketWords MotionPacket(const std::vector<Entry>& entries, bool firstSlice) {
  PacketWords w{};
  uint32_t mask = 0;
  for (const Entry& e : entries) mask |= 1u << (e.channel - 1);
  w[0] = 1;
  w[1] = kMotionHeader | mask;
  for (const Entry& e : entries) {
    const int base = static_cast<int>(w[0]) + 1;
    w[base] = e.mode | ChannelTag(e.channel);
    w[base + 1] = e.pulses;
    // The mask keeps an oversized start speed from spilling into the drive speed above it.
    w[base + 2] = (e.start & 0xFFFF) | e.drive << 16;
    w[base + 3] = (e.accel & 0xFFFF) | e.decel << 16;
    w[base + 4] = e.range;
    w[0] += kEntryWords;
  }
  // The mark goes to the entry appended first, whatever its channel.
  if (firstSlice && !entries.empty()) w[kFirstEntryWord] |= kFirstSliceMark;
  for (int i = kMarksWord + 1; i <= kLastWord; ++i) w[i] = 1;  // profile and speed words, at least 1
  return w;
}

// Bit 24 of v picks the word that carries the value; the other one is neutral, all ones for clear
// and zeros for set. 0x0300000F becomes 0xC300000F and 0xC2FFFFFF.
PacketWords OutputPacket(uint32_t v) {
  PacketWords w{};
  w[0] = 2;
  if (v & kOutputSetBit) {
    w[1] = kOutputSetTag | (v & kOutputValueBits);
    w[2] = kOutputClearTag | 0xFFFFFF | (v & kOutputHighBits);
  } else {
    w[1] = kOutputClearTag | (v & kOutputValueBits);
    w[2] = kOutputSetTag | (v & kOutputHighBits);
  }
  for (int i = kMarksWord + 1; i <= kLastWord; ++i) w[i] = 1;
  return w;
}

// The answer is 0 for a packet taken and 1 for one refused.
uint32_t SendPacket(Client& c, uint32_t device, const PacketWords& packet) {
  Buffer b = Request(kSendFifoPacket);
  b[kWord1] = device;
  for (size_t i = 0; i < packet.size(); ++i) b[kWordPacket + i] = packet[i];
  return c.Send(b) ? b[kWord1] : kFailed;
}

uint32_t Ask(Client& c, uint32_t kind) {
  Buffer b = Request(kind);
  return c.Send(b) ? b[kWord1] : kFailed;
}

uint32_t SetParameter(Client& c, uint32_t index, uint32_t value) {
  Buffer b = Request(kSetParameter);
  b[kWord1] = index;
  b[kWord2] = value;
  return c.Send(b) ? b[kWord1] : kFailed;
}

uint32_t ListControl(Client& c, uint32_t command) {
  Buffer b = Request(kListControl);
  b[kWord1] = command;
  return c.Send(b) ? b[kWord1] : kFailed;
}

BufferStatus GetBufferStatus(Client& c) {
  Buffer b = Request(kGetBufferStatus);
  if (!c.Send(b)) return {kFailed, kFailed};
  return {b[kWordStatus], b[kWordDebug]};
}

// Rounds up, since a pulse is out on the first whole clock that reaches it. 1000 pulses at count
// 2048 and range 1031 need 16,647,287.35 clocks, so 16,647,288.
uint64_t ClocksAt(uint64_t pulses, uint32_t count, uint32_t range, uint32_t multiple) {
  constexpr uint64_t kHz = 33300000;
  const U128 need = static_cast<U128>(pulses) * range * kHz * 1000;
  const U128 rate = static_cast<U128>(count) * 1007 * multiple;
  return static_cast<uint64_t>((need + rate - 1) / rate);
}

}  // namespace simtest
