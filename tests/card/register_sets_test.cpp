// Shadow sets, direct writes and FIFO packets, checked in the simulated card's trace and packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../api/recorded_errors.h"
#include "card/command_names.h"
#include "card/axis_units.h"
#include "card/register_map.h"
#include "register_test_fixture.h"
#include "engine_test_access.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"

namespace {

constexpr uint32_t kWriteKind = 7;
// Used both to pick out packet requests in the trace and to name the request that the simulator is
// told to fail.
constexpr uint32_t kPacketKind = 14;
constexpr uint32_t kCode = CON_PMOVE2;  // the command a refused append is recorded under

// Turns an axis number and a register offset into the device offset on the axis's own card. Each
// card holds four axes in blocks of 128 bytes, so axis 6 is the second block of its card: ((6 - 1)
// % 4) * 128 + 56 = 184 for the mode register. The card number is not part of the result and has
// to be checked separately.
uint32_t AxisOffset(int axis, int offset) { return static_cast<uint32_t>(((axis - 1) % 4) * 128 + offset); }

// --- Merge and offsets (no card involved) --------------------------------------------------------

TEST(ShadowSets, MergeTakesTheSourceDirtyMaskAndOnlyMaskedBits) {
  CAxisRegisterSet target;
  target.dirty = 0x3;
  target.value[14] = AXIS_MODE_INITIAL;
  target.value[0] = 111;
  // The write mask and the resume edge belong to the target. They are set here so that the merge
  // can be seen to leave both alone.
  target.writeMask[5] = 0xF0;
  target.resumeEdge = 1;
  CAxisRegisterSet encoderMode;  // the encoder-mode write: bits 16-17 of the mode register only
  encoderMode.dirty = 0x4000;
  encoderMode.writeMask[14] = 0x30000;
  // Inside the mask only bit 17 is set, so the merge must write 1 to bit 17 and 0 to bit 16. The
  // ones outside the mask would show up in the result if the mask were ignored.
  encoderMode.value[14] = static_cast<int32_t>(0xFFFEFFFF);  // flag 1, multiplier 1
  encoderMode.value[0] = 999;                                // not dirty: not taken
  target.Merge(encoderMode);
  EXPECT_EQ(target.dirty, 0x4000u) << "replaced, not combined";
  EXPECT_EQ(target.value[14], AXIS_MODE_INITIAL & ~0x10000);
  EXPECT_EQ(target.value[0], 111);
  EXPECT_EQ(target.writeMask[5], 0xF0u);
  EXPECT_EQ(target.resumeEdge, 1);

  // Registers filled through Set, with no explicit write mask, are taken whole: register 0 goes
  // from 111 to 42 and register 17 becomes -5.
  CAxisRegisterSet whole;
  whole.Set(17, -5);
  whole.Set(0, 42);
  whole.dirty |= 1u << 20;  // no register 20: kept in the mask, nothing indexed
  target.Merge(whole);
  EXPECT_EQ(target.dirty, (1u << 17) | 1u | (1u << 20));
  EXPECT_EQ(target.value[17], -5);
  EXPECT_EQ(target.value[0], 42);
  EXPECT_EQ(target.value[14], AXIS_MODE_INITIAL & ~0x10000) << "not dirty in the second merge";

  CCardRegisterSet card;
  // The second dirty mask takes no part in the merge. Value 0x0F with mask 0x3 and source 0x2
  // gives (0x0F & ~0x3) | 0x2 = 0x0E, so bits 2 and 3 survive.
  card.dirtyAlt = 0x1;
  card.value[4] = 0x0F;
  CCardRegisterSet bits;
  bits.dirty = 1u << 4;
  bits.writeMask[4] = 0x3;
  bits.value[4] = 0x2;
  card.Merge(bits);
  EXPECT_EQ(card.value[4], 0x0E);
  EXPECT_EQ(card.dirty, 1u << 4);
  EXPECT_EQ(card.dirtyAlt, 0x1u);
}

TEST(ShadowSets, OffsetsTellNoRegisterFromOffsetZero) {
  EXPECT_EQ(CAxisRegisterSet::AxisRegisterOffset(0), 0);
  EXPECT_EQ(CAxisRegisterSet::AxisRegisterOffset(14), AXIS_REG_MODE);
  EXPECT_EQ(CAxisRegisterSet::AxisRegisterOffset(17), AXIS_REG_POSERR_LIMIT);
  // Indexes on both sides of the valid range 0 to 17, including 31, the highest bit a dirty mask
  // can carry.
  for (int index : {-1, 18, 31, 1000}) {
    EXPECT_EQ(CAxisRegisterSet::AxisRegisterOffset(index), CAxisRegisterSet::kNoRegister) << index;
  }
  // Offset 0 is a real register, the pulse count of a card's first axis. If the marker were 0, a
  // caller could not tell an unknown index from that register and would write to it.
  EXPECT_NE(CAxisRegisterSet::kNoRegister, 0);
  // Offsets run as 512 + 4 * index up to index 9, then jump to 1008 for index 10. In this table -1
  // means that no register is expected, and the loop translates it to kNoRegister, so the test
  // does not depend on the marker's actual value.
  const std::pair<int, int> card[] = {{0, 512},  {1, 516},  {4, 528},   {5, 532},   {8, 544},  {9, 548},
                                      {10, 1008}, {11, 1012}, {12, 1016}, {13, 1020}, {14, -1}, {15, -1},
                                      {-1, -1},  {16, -1}};
  for (const auto& [index, offset] : card) {
    EXPECT_EQ(CCardRegisterSet::CardRegisterOffset(index),
              offset < 0 ? CCardRegisterSet::kNoRegister : offset)
        << "index " << index;
  }
}

// --- On the simulated card -----------------------------------------------------------------------

class RegisterSets : public kvttest::SimulatedCards {
 protected:
  // The packet count is taken after the base set-up, once the simulated card can be asked, and is
  // the baseline that NewPackets counts from.
  void SetUp() override {
    SimulatedCards::SetUp();
    packetsBefore_ = Sim().Card(1).Packets().size();
  }
  // Looks only at trace records after mark_. Tests move mark_ forward to examine one step by
  // itself; NewPackets is not affected by that, as it counts from packetsBefore_.
  kvtsim::TraceList Writes() const { return Sim().trace().Since(mark_).Kind(kWriteKind); }
  // Packets card 1 took during this test.
  std::vector<kvtsim::PacketRecord> NewPackets() const {
    auto all = Sim().Card(1).Packets();
    return {all.begin() + static_cast<std::ptrdiff_t>(packetsBefore_), all.end()};
  }
  // (device offset, value) of every register write of the test so far.
  std::vector<std::pair<uint32_t, uint32_t>> WrittenPairs() const {
    // The device number is dropped, so a test that cares which card was written checks it on
    // Writes() as well.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& r : Writes()) out.emplace_back(r.address, r.value);
    return out;
  }

  // Must stay declared before engine_, which is constructed from it. The engine sees later changes
  // to the units, and PacketWordsForTwoAxesLiteral relies on this when it sets a unit after
  // construction.
  CAxisUnits units_;
  CTestEngine engine_{units_};
  size_t packetsBefore_ = 0;
};

// Registers are set from the highest index down, so the ascending order expected below can only
// come from the write itself and not from the order of the Set calls.
TEST_F(RegisterSets, DirectWriteGoesOutInRegisterOrder) {
  CAxisRegisterSet set;
  set.Set(16, 0x200);
  set.Set(14, 0x79301);
  set.Set(7, 1031);
  set.Set(1, 2048);
  set.Set(0, 10000);
  set.value[2] = 7;  // not dirty
  ASSERT_EQ(engine_.WriteNow(6, set), 0);
  const auto writes = Writes();
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {AxisOffset(6, 0), 10000}, {AxisOffset(6, 4), 2048}, {AxisOffset(6, 28), 1031},
      {AxisOffset(6, 56), 0x79301}, {AxisOffset(6, 64), 0x200}};
  EXPECT_EQ(WrittenPairs(), expected);
  for (const auto& r : writes) EXPECT_EQ(r.device, 2u) << "axis 6 lies on card 2";
  // Every request is one of the writes: the call reads nothing back and sends nothing extra.
  EXPECT_EQ(Requests().size(), writes.size());
}

// A resume edge is an additional write of the mode register with bit 0 clear, directly before the
// real value. Here 0x79303 is preceded by 0x79303 & ~1 = 0x79302, giving two requests for one
// dirty register.
TEST_F(RegisterSets, ResumeEdgePrecedesTheModeWriteWithRunBitClear) {
  engine_.SetResumeEdge(1, 1);
  CAxisRegisterSet set;
  set.Set(14, 0x79303);
  set.resumeEdge = 1;
  ASSERT_EQ(engine_.WriteNow(1, set), 0);
  const std::vector<std::pair<uint32_t, uint32_t>> edge = {{56, 0x79302}, {56, 0x79303}};
  EXPECT_EQ(WrittenPairs(), edge);
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_EQ(engine_.GetAxisSet(1).resumeEdge, 0) << "the engine's own shadow is cleared";

  // All eighteen registers: ascending, the edge write just before the mode register.
  mark_ = Sim().trace().Mark();
  CAxisRegisterSet all;
  // Gives each register a different value, so a swapped pair would be noticed. Register 14 gets
  // 0x1001 + 28 = 0x101D and its edge write 0x101C.
  const auto odd = [](int i) { return 0x1001 + 2 * i; };  // bit 0 set: the edge write differs
  for (int i = 0; i < CAxisRegisterSet::kRegisterCount; ++i) all.Set(i, odd(i));
  // Bits 18 to 31 are set in the mask but must produce no write and no access beyond the eighteen
  // values.
  all.dirty |= 0xFFFC0000u;  // no registers there
  // The flag is set only in the passed set, not through SetResumeEdge for axis 3, so the passed
  // set is what asks for the edge write.
  all.resumeEdge = 1;
  ASSERT_EQ(engine_.WriteNow(3, all), 0);
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  // Builds nineteen expected writes: one for each register, plus the edge write placed just before
  // index 14.
  for (int i = 0; i < CAxisRegisterSet::kRegisterCount; ++i) {
    if (i == 14) expected.emplace_back(AxisOffset(3, 56), odd(i) & ~1);
    expected.emplace_back(AxisOffset(3, 4 * i), odd(i));
  }
  EXPECT_EQ(WrittenPairs(), expected);

  // Without the edge the mode register is written once; a bad axis writes nothing.
  mark_ = Sim().trace().Mark();
  set.resumeEdge = 0;
  ASSERT_EQ(engine_.WriteNow(1, set), 0);
  // Axes 17 and 0 are refused with -1. The single pair expected below shows that neither refused
  // call reached a card.
  EXPECT_EQ(engine_.WriteNow(17, set), -1);
  EXPECT_EQ(engine_.WriteNow(0, set), -1);
  EXPECT_EQ(WrittenPairs(), (std::vector<std::pair<uint32_t, uint32_t>>{{56, 0x79303}}));
}

// The set is first merged into the engine's shadow, then the shadow's dirty registers are written.
// Because the merge replaces the dirty mask, registers 0 and 1 from the first call are not sent
// again by the second, although their values stay in the shadow.
TEST_F(RegisterSets, WriteAxisSetMergesIntoTheShadowAndWritesItsDirtyRegisters) {
  CAxisRegisterSet first;
  first.Set(0, 500);
  first.Set(1, 30);
  ASSERT_EQ(engine_.WriteAxisSet(2, first), 0);
  CAxisRegisterSet encoderMode;
  encoderMode.dirty = 0x4000;
  encoderMode.writeMask[14] = 0x30000;
  // Only bits 16 and 17 are replaced. The other bits of the shadow's mode value, 0x49300, are
  // kept, and adding 0x20000 gives the 0x69300 expected below.
  encoderMode.value[14] = 0x20000;  // flag 1, multiplier 1
  ASSERT_EQ(engine_.WriteAxisSet(2, encoderMode), 0);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {AxisOffset(2, 0), 500}, {AxisOffset(2, 4), 30}, {AxisOffset(2, 56), 0x69300}};
  EXPECT_EQ(WrittenPairs(), expected) << "the second write is the mode register alone";
  const CAxisRegisterSet shadow = engine_.GetAxisSet(2);
  EXPECT_EQ(shadow.dirty, 0x4000u);
  EXPECT_EQ(shadow.value[0], 500);
  EXPECT_EQ(shadow.value[14], 0x69300);
  EXPECT_EQ(shadow.writeMask[14], 0u) << "the shadow keeps its own write masks";
  EXPECT_EQ(engine_.WriteAxisSet(17, encoderMode), -1);
}

TEST_F(RegisterSets, CardWritesServeIndexesZeroToTwelve) {
  CCardRegisterSet set;
  // Eight registers are marked dirty but only five are written. Index 13 has an offset, 1020, yet
  // is not written, and 14 and 15 have no offset at all.
  for (int i : {0, 2, 4, 10, 12, 13, 14, 15}) set.Set(i, 0x1000 + i);
  set.dirtyAlt = 1u << 0;
  ASSERT_EQ(engine_.WriteCardNow(2, set), 0);
  const std::vector<std::pair<uint32_t, uint32_t>> now = {
      {512, 0x1000}, {520, 0x1002}, {528, 0x1004}, {1008, 0x100A}, {1016, 0x100C}};
  EXPECT_EQ(WrittenPairs(), now) << "no write for the version register or indexes without register";
  for (const auto& r : Writes()) EXPECT_EQ(r.device, 2u);

  mark_ = Sim().trace().Mark();
  // The same set is sent again, this time chosen by dirtyAlt. Only bit 0 is set there, so one
  // register goes out although dirty still names eight.
  ASSERT_EQ(engine_.WriteCardAlt(1, set), 0);
  EXPECT_EQ(WrittenPairs(), (std::vector<std::pair<uint32_t, uint32_t>>{{512, 0x1000}}));
  EXPECT_EQ(engine_.WriteCardNow(5, set), -1);

  mark_ = Sim().trace().Mark();
  CCardRegisterSet enable;
  enable.dirty = 1u << CARD_INDEX_SIGNAL_CONFIG;
  enable.writeMask[CARD_INDEX_SIGNAL_CONFIG] = 1u << 11;
  // All bits are set but the mask lets only bit 11 through, so the register becomes 1 << 11 =
  // 0x800 and not -1.
  enable.value[CARD_INDEX_SIGNAL_CONFIG] = -1;
  ASSERT_EQ(engine_.WriteCardSet(1, enable), 0);
  // Repeating the same set writes again: the engine does not suppress a write whose value is
  // already in the shadow.
  ASSERT_EQ(engine_.WriteCardSet(1, enable), 0);
  EXPECT_EQ(WrittenPairs(), (std::vector<std::pair<uint32_t, uint32_t>>{{528, 1u << 11}, {528, 1u << 11}}));
  EXPECT_EQ(engine_.GetCardSet(1).value[CARD_INDEX_SIGNAL_CONFIG], 1 << 11);
}

// --- FIFO packets --------------------------------------------------------------------------------

// A buffered axis set with recognisable values per axis.
CAxisRegisterSet EntrySet(int axis) {
  // Each field has its own base plus the axis number, so a value put in the wrong word or taken
  // from the wrong axis is recognised. Axis 2 gives 2000 pulses, speeds 12 and 8002, accelerations
  // 302 and 402, and range 102.
  CAxisRegisterSet set;
  set.value[14] = 0x79301 | (axis % 2 == 0 ? 0x40 : 0);
  set.value[0] = 1000 * axis;
  set.value[1] = 10 + axis;
  set.value[2] = 8000 + axis;
  set.value[4] = 300 + axis;
  set.value[5] = 400 + axis;
  set.value[7] = 100 + axis;
  // Bits 0, 1, 2, 4, 5, 7 and 14, the seven registers filled above. Packets are built from the
  // values, but a direct commit depends on this mask.
  set.dirty = 0x40B7;
  return set;
}

// Checks a whole packet word by word. Axis 3 is appended first and axis 1 last, so channel 1 with
// unit 0.5 completes the packet and its unit scales words 34 to 37. The speed words from 38 on use
// the unit of their own channel instead.
TEST_F(RegisterSets, PacketWordsForTwoAxesLiteral) {
  // Units: channel 1's unit divides the words of the entry that completes the packet.
  ASSERT_EQ(units_.SetUnitFlag(1), 0);
  ASSERT_EQ(units_.SetUnit(1, 0.5), 0);
  ASSERT_EQ(engine_.SetConSpeed(3, 1500.4, 1), 0);
  ASSERT_EQ(engine_.SetConSpeed(1, 0.3, 1), 0);
  ASSERT_EQ(engine_.SetConSpeed(1, 7777, 0), 0);  // the direct bank is not used
  ASSERT_EQ(engine_.SetVectorConSpeed(2500.5, 1), 0);
  ASSERT_EQ(engine_.SetLookaheadProfileA(10.2, 20.7, 0.1), 0);
  ASSERT_EQ(engine_.SetLookaheadMark(1), 0);
  ASSERT_EQ(engine_.SetTangentMark(1), 0);
  ASSERT_EQ(engine_.SetLastSliceKind(0x104), 0);

  // Only the low four mask bits name channels, so 0xF0 is dropped and word 1 ends in 5. Two
  // channels at five words each, plus the mask word, give the expected length of 11; word 0 itself
  // is not counted.
  ASSERT_EQ(engine_.BeginFifoPacket(0x5 | 0xF0, 1), 0);
  EXPECT_EQ(engine_.GetExpectedLength(1), 11);
  EXPECT_EQ(engine_.GetFifoPacket(1).words[1], 0x40000005u);
  // No register is marked dirty in either set, because an append reads the values directly.
  CAxisRegisterSet third;
  third.value[14] = static_cast<int32_t>(0xFF079341);  // bits 24-31 of the mode word never reach the tag
  third.value[0] = 5000;
  third.value[1] = 20;
  third.value[2] = 8191;
  // Wider than its half word: only the low 16 bits, 0x2345, are packed, below the 65535 of
  // register 5, giving 0xFFFF2345. Registers 2 and 1 share a word in the same way, 8191 above 20
  // giving 0x1FFF0014.
  third.value[4] = 0x12345;
  third.value[5] = 65535;
  third.value[7] = 1031;
  CAxisRegisterSet first;
  first.value[14] = 0x79301;
  first.value[0] = -1;
  first.value[1] = first.value[2] = first.value[4] = first.value[5] = 2;
  first.value[7] = 4;
  ASSERT_EQ(engine_.AppendFifoPacket(3, third, kCode), 0);
  EXPECT_TRUE(NewPackets().empty()) << "not complete yet";
  ASSERT_EQ(engine_.AppendFifoPacket(1, first, kCode), 0);
  const auto packets = NewPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].device, 1);
  // Each entry is five words: tag with mode, pulses, two speeds, two accelerations, range. In the
  // first entry mode 0x079341 gains bit 0x20 from the first-slice flag and becomes 0x079361; the
  // second entry does not get it. Words 39 and 41 stay 0 because channels 2 and 4 are not in the
  // mask.
  uint32_t expected[42] = {11,         0x40000005, 0xA4079361, 5000, 0x1FFF0014, 0xFFFF2345, 1031,
                           0x81079301, 0xFFFFFFFF, 0x00020002, 0x00020002, 4};
  expected[33] = 0x00040101;  // lookahead 1, tangent 1, slice kind 0x04 (low 8 bits)
  expected[34] = 20;          // 10.2 / 0.5 + 0.5 truncated
  expected[35] = 41;
  expected[36] = 1;           // 0.2 + 0.5 truncates to 0: at least 1
  expected[37] = 5001;        // 2500.5 / 0.5 + 0.5
  expected[38] = 1;           // channel 1: 0.3 / 0.5 = 0.6 rounds to 1
  expected[40] = 1500;        // channel 3, unit 1
  for (int w = 0; w < 42; ++w) EXPECT_EQ(packets[0].words[w], expected[w]) << "word " << w;
  EXPECT_TRUE(packets[0].Decode().faults.empty());
  // An expected length of 0 is the idle state: the completed packet was sent by the last append
  // and the buffer reset.
  EXPECT_EQ(engine_.GetExpectedLength(1), 0);
  EXPECT_EQ(engine_.GetFifoPacket(1).words[0], 0u) << "idle after sending";
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

TEST_F(RegisterSets, PacketsForOneToFourAxesInAppendOrder) {
  // One packet to build: the channels announced to BeginFifoPacket, the order in which their axes
  // are appended, the first-slice flag and the lookahead mark that selects the profile for words
  // 34 to 36.
  struct PacketCase {
    uint32_t mask;
    std::vector<int> axes;  // append order
    int flags;
    uint8_t lookahead;
  };
  // Largest first, so words a shorter packet leaves unwritten would show stale values.
  const PacketCase cases[] = {
      {0xF, {2, 4, 1, 3}, 1, 0},
      {0xB, {4, 1, 2}, 0, 1},
      {0x6, {3, 2}, 1, 1},
      {0x1, {1}, 0, 0},
  };
  // Profile B is set to values unlike the engine's profile A, so words 34 to 36 reveal which one
  // was used: 300, 3000, 30000 with the mark at 0 and 100, 1000, 2000 with it at 1.
  ASSERT_EQ(engine_.SetLookaheadProfileB(300, 3000, 30000), 0);
  for (int axis = 1; axis <= 4; ++axis) ASSERT_EQ(engine_.SetConSpeed(axis, 100.0 * axis, 1), 0);
  size_t sent = 0;
  for (const PacketCase& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask));
    ASSERT_EQ(engine_.SetLookaheadMark(c.lookahead), 0);
    ASSERT_EQ(engine_.BeginFifoPacket(c.mask, c.flags), 0);
    EXPECT_EQ(engine_.GetFirstSliceMark(), c.flags);
    for (size_t j = 0; j < c.axes.size(); ++j) {
      ASSERT_EQ(engine_.AppendFifoPacket(c.axes[j], EntrySet(c.axes[j]), kCode), 0);
      EXPECT_EQ(NewPackets().size(), sent + (j + 1 == c.axes.size() ? 1 : 0)) << "sent only when complete";
    }
    const auto packets = NewPackets();
    // Raises the running count as it checks it, so the next case starts from the packets sent so
    // far.
    ASSERT_EQ(packets.size(), ++sent);
    const kvtsim::PacketRecord& p = packets.back();
    const kvtsim::DecodedPacket d = p.Decode();
    EXPECT_TRUE(d.faults.empty()) << testing::PrintToString(d.faults);
    EXPECT_EQ(d.type, kvtsim::PacketType::Motion);
    const int n = static_cast<int>(c.axes.size());
    EXPECT_EQ(d.fillCount, static_cast<uint32_t>(1 + 5 * n));
    EXPECT_EQ(d.channelMask, c.mask);
    ASSERT_EQ(d.entryCount, n);
    EXPECT_EQ(d.firstSlice, c.flags == 1);
    // Entries follow the append order, not the channel order: for mask 0xB with axes 4, 1, 2, the
    // first entry is channel 4.
    for (int j = 0; j < n; ++j) {
      const int axis = c.axes[j];
      const kvtsim::PacketEntry& e = d.entries[j];
      EXPECT_EQ(e.channel, axis) << "entry " << j;
      // The first-slice bit appears only in entry 0. For axis 2 appended first with the flag set,
      // 0x79341 becomes 0x79361.
      EXPECT_EQ(e.mode, static_cast<uint32_t>(EntrySet(axis).value[14]) | (j == 0 && c.flags ? 0x20u : 0u));
      EXPECT_EQ(e.pulses, 1000u * axis);
      EXPECT_EQ(e.startSpeed, 10u + axis);
      EXPECT_EQ(e.driveSpeed, 8000u + axis);
      EXPECT_EQ(e.accel, 300u + axis);
      EXPECT_EQ(e.decel, 400u + axis);
      EXPECT_EQ(e.range, 100u + axis);
    }
    // One engine builds all the packets, so the unused entry words must be cleared between them.
    // With one axis that is words 7 to 32, which the four-axis packet had partly filled.
    for (int w = 2 + 5 * n; w <= 32; ++w) EXPECT_EQ(p.words[w], 0u) << "word " << w << " not zeroed";
    EXPECT_EQ(p.words[34], c.lookahead ? 100u : 300u);
    EXPECT_EQ(p.words[35], c.lookahead ? 1000u : 3000u);
    EXPECT_EQ(p.words[36], c.lookahead ? 2000u : 30000u);
    EXPECT_EQ(p.words[37], 2000u);
    for (int ch = 1; ch <= 4; ++ch) {
      // All four channels have a speed set, but only those in the mask may show it. With mask 0xB,
      // word 40 for channel 3 is 0, not 300.
      const bool present = (c.mask >> (ch - 1)) & 1u;
      EXPECT_EQ(p.words[37 + ch], present ? 100u * ch : 0u) << "speed word of channel " << ch;
    }
  }
}

// Mask 0xF0 has no bit among the low four, so the call returns 0 without touching the packet being
// built. The flag 0 passed with it is ignored too, and the packet is later completed as a first
// slice.
TEST_F(RegisterSets, BeginWithEmptyMaskChangesNothing) {
  ASSERT_EQ(engine_.BeginFifoPacket(0x3, 1), 0);
  ASSERT_EQ(engine_.AppendFifoPacket(1, EntrySet(1), kCode), 0);
  const FifoPacket before = engine_.GetFifoPacket(1);
  ASSERT_EQ(engine_.BeginFifoPacket(0xF0, 0), 0);
  EXPECT_EQ(engine_.GetFirstSliceMark(), 1);
  EXPECT_EQ(engine_.GetExpectedLength(1), 11);
  const FifoPacket after = engine_.GetFifoPacket(1);
  for (int w = 0; w < 42; ++w) EXPECT_EQ(after.words[w], before.words[w]) << "word " << w;
  ASSERT_EQ(engine_.AppendFifoPacket(2, EntrySet(2), kCode), 0);
  ASSERT_EQ(NewPackets().size(), 1u);
  EXPECT_TRUE(NewPackets()[0].Decode().firstSlice);
}

// Every refusal must return -1, send no request, record one ERR_PARAM under the command code
// passed in, and leave the packet and its expected length as they were. Axis 5 is the subtle case:
// (5 - 1) % 4 maps it to the first channel, which is in the mask, so the card must be checked and
// not only the channel.
TEST_F(RegisterSets, RefusedAppendsChangeNothingAndRecordErrParam) {
  struct RefusedCase {
    const char* what;
    uint32_t mask;           // 0: no packet begun
    std::vector<int> before;  // accepted appends first
    int axis;
  };
  const RefusedCase cases[] = {
      {"no packet begun", 0, {}, 1},
      {"packet already complete and sent", 0x1, {1}, 1},
      {"axis of card 2", 0xF, {}, 5},
      {"channel outside the mask", 0x5, {1}, 2},
      {"channel given twice", 0x3, {1}, 1},
      {"axis 0", 0x1, {}, 0},
      {"axis 17", 0x1, {}, 17},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new engine for each case, so a packet left half built by one case cannot influence the
    // next.
    CTestEngine engine{units_};
    if (c.mask != 0) {
      ASSERT_EQ(engine.BeginFifoPacket(c.mask, 0), 0);
    }
    for (int axis : c.before) ASSERT_EQ(engine.AppendFifoPacket(axis, EntrySet(axis), kCode), 0);
    const FifoPacket before = engine.GetFifoPacket(1);
    const int expectedBefore = engine.GetExpectedLength(1);
    kvttest::Errors().Clear();
    // The mark is moved after the accepted appends because one of them completes and sends a
    // packet, and that request must not count against the refused call.
    mark_ = Sim().trace().Mark();
    EXPECT_EQ(engine.AppendFifoPacket(c.axis, EntrySet(c.axis), kCode), -1);
    EXPECT_EQ(Requests().size(), 0u);
    ASSERT_EQ(kvttest::Errors().Count(), 1);
    EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(kCode));
    EXPECT_EQ(kvttest::Errors().Latest().code, ERR_PARAM);
    const FifoPacket after = engine.GetFifoPacket(1);
    for (int w = 0; w < 42; ++w) EXPECT_EQ(after.words[w], before.words[w]) << "word " << w;
    EXPECT_EQ(engine.GetExpectedLength(1), expectedBefore);
  }
  // A refused duplicate leaves the packet to be completed by the right axis.
  CTestEngine engine{units_};
  // One case in the loop sent a packet, so the baseline is taken again before counting.
  packetsBefore_ = Sim().Card(1).Packets().size();
  ASSERT_EQ(engine.BeginFifoPacket(0x3, 0), 0);
  ASSERT_EQ(engine.AppendFifoPacket(1, EntrySet(1), kCode), 0);
  EXPECT_EQ(engine.AppendFifoPacket(1, EntrySet(1), kCode), -1);
  ASSERT_EQ(engine.AppendFifoPacket(2, EntrySet(2), kCode), 0);
  ASSERT_EQ(NewPackets().size(), 1u);
  const auto d = NewPackets()[0].Decode();
  EXPECT_TRUE(d.faults.empty());
  EXPECT_EQ(d.entries[0].channel, 1);
  EXPECT_EQ(d.entries[1].channel, 2);
}

TEST_F(RegisterSets, BufferedCommitAppendsAndDirectCommitWrites) {
  ASSERT_EQ(engine_.BeginFifoPacket(0x1, 0), 0);
  // The third argument chooses the path: 1 appends to the FIFO packet, 0 writes registers at once.
  // The mask names one channel, so this single append already completes and sends the packet.
  ASSERT_EQ(engine_.CommitAxis(1, EntrySet(1), 1, kCode), 0);
  EXPECT_TRUE(Writes().empty()) << "a buffered commit writes no register";
  ASSERT_EQ(NewPackets().size(), 1u);
  ASSERT_EQ(engine_.CommitAxis(1, EntrySet(1), 0, kCode), 0);
  EXPECT_EQ(Writes().size(), 7u) << "pulses, speeds, accelerations, range and mode";
}

// Builds a card set with only the output register. Set also marks it dirty, which the direct write
// to card 2 further down needs.
CCardRegisterSet OutputSet(uint32_t word) {
  CCardRegisterSet set;
  set.Set(CARD_INDEX_OUTPUTS, static_cast<int32_t>(word));
  return set;
}

// An output packet has two command words. The first is the given word with the top two bits added;
// the second has the opposite state of bit 24 and a neutral pattern. All ones leave no clear bit
// to switch off, and all zeros leave no set bit to switch on, so only the first word changes
// outputs.
TEST_F(RegisterSets, OutputPacketsForBothStatesOfBit24) {
  struct OutputCase {
    uint32_t word;
    uint32_t first, second;
  };
  const OutputCase cases[] = {
      {0x0300000F, 0xC300000F, 0xC2FFFFFF},  // bit 24 set: switch on the set bits
      {0x0200000F, 0xC200000F, 0xC3000000},  // bit 24 clear: switch off the clear bits
      {0x02FFFFFB, 0xC2FFFFFB, 0xC3000000},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.word));
    const size_t before = NewPackets().size();
    ASSERT_EQ(engine_.SendOutputPacket(1, OutputSet(c.word), OUTPORT_BYTE), 0);
    const auto packets = NewPackets();
    ASSERT_EQ(packets.size(), before + 1);
    const kvtsim::PacketRecord& p = packets.back();
    for (int w = 0; w < 42; ++w) {
      // Words 34 to 41 hold 1 in an output packet, and everything between word 2 and word 34 is 0.
      uint32_t expected = w >= 34 ? 1u : 0u;
      if (w == 0) expected = 2;
      if (w == 1) expected = c.first;
      if (w == 2) expected = c.second;
      EXPECT_EQ(p.words[w], expected) << "word " << w;
    }
    const auto d = p.Decode();
    EXPECT_EQ(d.type, kvtsim::PacketType::Output);
    EXPECT_TRUE(d.faults.empty()) << testing::PrintToString(d.faults);
  }
  // Both words of an output byte through one locked entry: two packets, in order.
  const size_t before = NewPackets().size();
  ASSERT_EQ(engine_.TwoOutputPackets(OutputSet(0x0300005A), OutputSet(0x0200005A), OUTPORT_BYTE), 0);
  const auto packets = NewPackets();
  ASSERT_EQ(packets.size(), before + 2);
  EXPECT_EQ(packets[before].words[1], 0xC300005Au);
  EXPECT_EQ(packets[before + 1].words[1], 0xC200005Au);
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

// An output packet may be sent between two appends of a motion packet. It must not use the motion
// packet's buffer or expected length, or the second append would complete a damaged packet. The
// output packet arrives first because it is sent at once, while the motion packet waits for axis
// 1.
TEST_F(RegisterSets, OutputPacketNeverDisturbsAHalfBuiltMotionPacket) {
  ASSERT_EQ(engine_.BeginFifoPacket(0x3, 1), 0);
  ASSERT_EQ(engine_.AppendFifoPacket(2, EntrySet(2), kCode), 0);
  const FifoPacket half = engine_.GetFifoPacket(1);
  ASSERT_EQ(engine_.CommitCard(1, OutputSet(0x03000001), 1, OUTPORT_BIT), 0);
  const FifoPacket still = engine_.GetFifoPacket(1);
  for (int w = 0; w < 42; ++w) EXPECT_EQ(still.words[w], half.words[w]) << "word " << w;
  EXPECT_EQ(engine_.GetExpectedLength(1), 11);
  ASSERT_EQ(engine_.AppendFifoPacket(1, EntrySet(1), kCode), 0);
  const auto packets = NewPackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].Decode().type, kvtsim::PacketType::Output);
  const auto motion = packets[1].Decode();
  EXPECT_TRUE(motion.faults.empty()) << testing::PrintToString(motion.faults);
  EXPECT_EQ(motion.entryCount, 2);
  EXPECT_EQ(motion.entries[0].channel, 2);
  EXPECT_EQ(packets[1].words[34], 100u) << "words 34-41 are the motion packet's own";
}

// Output packets are accepted for card 1 only. For cards 2 and 3 the call fails before any request
// is made, and the error is recorded under the command passed by the caller, with the card as
// first parameter.
TEST_F(RegisterSets, OutputPacketForAnotherCardIsRefused) {
  EXPECT_EQ(engine_.SendOutputPacket(2, OutputSet(0x03000001), OUTPORT_BIT), -1);
  ASSERT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(OUTPORT_BIT));
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_PARAM);
  EXPECT_EQ(kvttest::Errors().Latest().params[0], 2) << "the card";
  EXPECT_EQ(engine_.CommitCard(3, OutputSet(0x03000001), 1, OUTPORT_BYTE), -1);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(OUTPORT_BYTE));
  EXPECT_TRUE(Requests().empty());
  // A direct output write still reaches card 2.
  ASSERT_EQ(engine_.CommitCard(2, OutputSet(0x03000001), 0, OUTPORT_BIT), 0);
  EXPECT_EQ(WrittenPairs(), (std::vector<std::pair<uint32_t, uint32_t>>{{520, 0x03000001}}));
}

TEST_F(RegisterSets, PacketRequestFailingAtTheDriverEndsTheAttemptsAtOnce) {
  // Just one packet request is made to fail, so a second attempt would succeed. Seeing a single
  // request and no packet therefore proves that the engine did not try again.
  Sim().FailRequests({.kind = kPacketKind}, 1);
  ASSERT_EQ(engine_.BeginFifoPacket(0x1, 0), 0);
  EXPECT_EQ(engine_.AppendFifoPacket(1, EntrySet(1), kCode), -1) << "the caller learns the slice is lost";
  EXPECT_EQ(Requests().Kind(kPacketKind).size(), 1u);
  EXPECT_TRUE(NewPackets().empty());
  // Error 6 of the failed request, then error 6 of the lost packet (one record, as a repeat).
  EXPECT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(ERRKEY_FIFO_PACKET));
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_DEVICE);
  EXPECT_EQ(engine_.GetExpectedLength(1), 0) << "the packet is reset as after a send";
  // The next packet goes out normally.
  ASSERT_EQ(engine_.BeginFifoPacket(0x1, 0), 0);
  EXPECT_EQ(engine_.AppendFifoPacket(1, EntrySet(1), kCode), 0);
  EXPECT_EQ(NewPackets().size(), 1u);
}

}  // namespace
