// Decoding a FIFO packet and finding faults in its structure.
#include "kvtsim/packet.h"

#include <bit>
#include <cstdio>

#include "register_map.h"

namespace kvtsim {

namespace {

// Indexes count from word 0, the fill count. Entry j starts at word 2 + 5 x j, so a fourth entry
// ends at word 21, well short of the marks in word 33.
constexpr int kHeaderWord = 1;
constexpr int kFirstEntryWord = 2;
constexpr int kEntryWords = 5;
constexpr int kMarksWord = 33;
constexpr uint32_t kTypeShift = 30;
constexpr uint32_t kTypeMotion = 0x1;
constexpr uint32_t kTypeOutput = 0x3;
constexpr uint32_t kMotionHeader = 0x40000000;
constexpr uint32_t kChannelMaskBits = 0xF;
constexpr uint32_t kTagShift = 24;
constexpr uint32_t kFirstSliceBit = 1u << 5;
constexpr uint32_t kOutputFill = 2;
// Output words: bits 31, 30 and 25 mark the command; bit 24 tells set (0xC3) from clear (0xC2).
constexpr uint32_t kOutputTagMask = 0xC2000000;
constexpr uint32_t kOutputTagBits = 0xC2000000;

// Tag byte of channel c: 0x80 | (c-1) << 4 | one-hot bit.
constexpr uint32_t ChannelTag(int channel) {
  // Gives 0x81, 0x92, 0xA4 and 0xB8 for channels 1 to 4.
  return 0x80u | (static_cast<uint32_t>(channel - 1) << 4) | (1u << (channel - 1));
}

// The whole byte must match, so a tag whose channel number and one-hot bit disagree, such as 0x91,
// gives 0.
int ChannelOfTag(uint32_t tag) {
  for (int c = 1; c <= 4; ++c)
    if (ChannelTag(c) == tag) return c;
  return 0;
}

// Each argument is unsigned, so callers cast their ints and the formats use only %u and %X. Text
// beyond 159 characters is cut off.
std::string Format(const char* fmt, unsigned a, unsigned b = 0, unsigned c = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// A fault is recorded and decoding goes on, so one packet can report several and its fields are
// filled in even when some are wrong.
void DecodeMotion(const PacketWords& w, DecodedPacket& p) {
  p.channelMask = w[kHeaderWord] & kChannelMaskBits;
  if ((w[kHeaderWord] & ~kChannelMaskBits) != kMotionHeader)
    p.faults.push_back(Format("motion header 0x%08X has bits outside the type and the channel mask", w[kHeaderWord]));
  if (p.channelMask == 0) p.faults.push_back("motion packet names no channel");
  const int k = std::popcount(p.channelMask);
  // The fill count leaves itself out: mask 0x5 names two channels, so 1 header word + 2 x 5 entry
  // words = 11.
  const uint32_t expectedFill = 1 + kEntryWords * static_cast<uint32_t>(k);
  if (p.fillCount != expectedFill)
    p.faults.push_back(Format("fill count %u, expected %u for channel mask 0x%X", p.fillCount, expectedFill, p.channelMask));
  uint32_t seen = 0;
  // The mask sets how many entries are read, not the fill count. With four mask bits k is at most
  // 4, whatever the packet claims.
  for (int j = 0; j < k; ++j) {
    const int base = kFirstEntryWord + kEntryWords * j;
    PacketEntry& e = p.entries[static_cast<size_t>(j)];
    const uint32_t tag = w[base] >> kTagShift;
    e.channel = ChannelOfTag(tag);
    e.word0 = w[base];
    // The low 24 bits of the tag word are the mode, so bit 5 of the first entry is seen both here
    // and as firstSlice.
    e.mode = w[base] & ((1u << kTagShift) - 1);
    e.pulses = w[base + 1];
    e.startSpeed = w[base + 2] & 0xFFFF;
    e.driveSpeed = w[base + 2] >> 16;
    e.accel = w[base + 3] & 0xFFFF;
    e.decel = w[base + 3] >> 16;
    e.range = w[base + 4];
    if (j == 0) p.firstSlice = (w[base] & kFirstSliceBit) != 0;
    // Leaving here keeps channel 0 from reaching the shift by channel - 1 below, which would be
    // negative. The range checks are skipped for this entry too.
    if (e.channel == 0) {
      p.faults.push_back(Format("entry %u has tag 0x%02X, which names no channel", static_cast<unsigned>(j), tag));
      continue;
    }
    const uint32_t bit = 1u << (e.channel - 1);
    if (!(p.channelMask & bit))
      p.faults.push_back(Format("entry %u is for channel %u, which the mask 0x%X does not name",
                                static_cast<unsigned>(j), static_cast<unsigned>(e.channel), p.channelMask));
    // Entries may come in any order; only a repeated channel is a fault.
    if (seen & bit)
      p.faults.push_back(Format("channel %u is given twice", static_cast<unsigned>(e.channel)));
    seen |= bit;
    // Only a profiled move uses its drive and ramp counts; a constant-speed entry carries
    // whatever its axis's registers hold there (0 before any profiled move).
    const bool profiled = e.mode & reg::kModeProfiled;
    if (e.startSpeed < reg::kMinSpeedCount || e.startSpeed > reg::kMaxSpeedCount ||
        (profiled && (e.driveSpeed < reg::kMinSpeedCount || e.driveSpeed > reg::kMaxSpeedCount)))
      p.faults.push_back(Format("entry %u speed counts %u and %u outside 1..8191", static_cast<unsigned>(j),
                                e.startSpeed, e.driveSpeed));
    // Only the lower bound needs a test, as a 16-bit field cannot exceed 65535.
    if (profiled && (e.accel < reg::kMinAccelCount || e.decel < reg::kMinAccelCount))
      p.faults.push_back(Format("entry %u acceleration counts %u and %u outside 2..65535", static_cast<unsigned>(j),
                                e.accel, e.decel));
  }
  // Counts the entries the mask calls for, including those whose tag named no channel.
  p.entryCount = k;
  p.lookaheadMark = w[kMarksWord] & 0xFF;
  p.tangentMark = (w[kMarksWord] >> 8) & 0xFF;
  p.sliceKind = (w[kMarksWord] >> 16) & 0xFF;
}

void DecodeOutput(const PacketWords& w, DecodedPacket& p) {
  if (p.fillCount != kOutputFill)
    p.faults.push_back(Format("output packet fill count %u, expected 2", p.fillCount));
  // An output packet has no separate header: its two command words fill words 1 and 2, which is
  // why the fill count is 2.
  for (int i = 0; i < 2; ++i) {
    p.outputWords[static_cast<size_t>(i)] = w[kHeaderWord + i];
    if ((w[kHeaderWord + i] & kOutputTagMask) != kOutputTagBits)
      p.faults.push_back(Format("output word %u is 0x%08X, without the 0xC2/0xC3 tag", static_cast<unsigned>(i + 1),
                                w[kHeaderWord + i]));
  }
}

}  // namespace

DecodedPacket DecodePacket(const PacketWords& words) {
  DecodedPacket p;
  p.fillCount = words[0];
  // The top two bits choose the kind: 0x40000003 gives 1, motion, and 0xC3000001 gives 3, output.
  // The first output word passes because its command tag starts with those same two bits.
  switch (words[kHeaderWord] >> kTypeShift) {
    case kTypeMotion:
      p.type = PacketType::Motion;
      DecodeMotion(words, p);
      break;
    case kTypeOutput:
      p.type = PacketType::Output;
      DecodeOutput(words, p);
      break;
    default:
      p.faults.push_back(Format("packet header 0x%08X is neither a motion nor an output packet", words[kHeaderWord]));
      break;
  }
  return p;
}

}  // namespace kvtsim
