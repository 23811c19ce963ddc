// The command engine's outputs on two simulated cards: the output words written at once and what
// they leave in the card's output register, the output packets of buffered nodes, and the host
// port writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../api/recorded_errors.h"
#include "card/register_map.h"
#include "engine_nodes.h"
#include "engine_table.h"
#include "engine_writes.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"

namespace {

using kvttest::Card;
using kvttest::CommandRow;
using kvttest::Join;
using kvttest::Node;

// Outputs 1 to 24 are bits 0 to 23, so comparisons leave the register's top byte out.
constexpr uint32_t kOutputBits = 0xFFFFFF;
constexpr uint32_t kWritePortKind = 5;

class EngineOutputs : public kvttest::EngineTable {
 protected:
  uint32_t Outputs(int device) const { return Sim().Card(device).Register(CARD_REG_OUTPUTS) & kOutputBits; }
  // Copies card 1's packets from index from on. The caller takes that index from an earlier packet
  // count, so from must not exceed the present count.
  std::vector<kvtsim::PacketRecord> PacketsSince(size_t from) const {
    const auto all = Sim().Card(1).Packets();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
};

// Inside the fixture's tests the member of the same name hides this function; only the table
// below, which is no member, reaches it.
std::vector<kvttest::W> Outputs(uint32_t device, const std::vector<uint32_t>& words) {
  return Card(device, CARD_REG_OUTPUTS, words);
}

const std::vector<CommandRow>& OutputRows() {
  // A word with top byte 0x03 turns on the outputs whose bits are 1, and one with 0x02 turns off
  // those whose bits are 0. Output 3 is bit 2, so on is 0x03000004 and off is 0x02FFFFFB. A value
  // is cut to 24 bits first: bit 24 of 0x1800001 would otherwise turn the clear word 0x02800001
  // into a second set word, 0x03800001.
  static const std::vector<CommandRow> rows = {
      {"OUTPORT_BIT 3 on", [] { return Node(OUTPORT_BIT, {1, 3, 1}); }, {}, 0, Outputs(1, {0x03000004})},
      {"OUTPORT_BIT 3 off", [] { return Node(OUTPORT_BIT, {1, 3, 0}); }, {}, 0, Outputs(1, {0x02FFFFFB})},
      {"OUTPORT_BIT 24 on, card 2", [] { return Node(OUTPORT_BIT, {2, 24, 1}); }, {}, 0, Outputs(2, {0x03800000})},
      {"OUTPORT_BIT 1 with a status other than 1 is off", [] { return Node(OUTPORT_BIT, {2, 1, 7}); }, {}, 0,
       Outputs(2, {0x02FFFFFE})},
      {"OUTPORT_BYTE: set the ones, then clear the zeros", [] { return Node(OUTPORT_BYTE, {1, 0x5A}); }, {}, 0,
       Outputs(1, {0x0300005A, 0x0200005A})},
      {"OUTPORT_BYTE with bit 24 in the value", [] { return Node(OUTPORT_BYTE, {1, 0x1800001}); }, {}, 0,
       Outputs(1, {0x03800001, 0x02800001})},
      {"OUTPORT_BIT 0 is no output", [] { return Node(OUTPORT_BIT, {1, 0, 1}); }, {}, 0, {}},
      {"OUTPORT_BIT 25 is no output", [] { return Node(OUTPORT_BIT, {1, 25, 1}); }, {}, 0, {}},
      {"OUTPORT_BIT 99 is no output", [] { return Node(OUTPORT_BIT, {1, 99, 0}); }, {}, 0, {}},
      {"a bad card", [] { return Node(OUTPORT_BYTE, {5, 1}); }, {}, 0, {}},
      {"the input reads are not the engine's", [] { return Node(CHECKIN_BYTE, {1}); }, {}, 0, {}},
  };
  return rows;
}

TEST_F(EngineOutputs, EachOutputCommandWritesExactlyItsWords) { ExpectRows(OutputRows()); }

// Each step starts from the outputs the step before left, so their order matters: 0x5A with output
// 1 on is 0x5B, then output 2 off gives 0x59. Turning on output 24 twice shows that a repeated
// word changes nothing.
TEST_F(EngineOutputs, OutputsSetDirectlyAppearOnTheCard) {
  const struct {
    uint32_t code;
    std::vector<int32_t> ints;
    uint32_t outputs;
  } steps[] = {
      {OUTPORT_BYTE, {1, 0x5A}, 0x5A},
      {OUTPORT_BIT, {1, 1, 1}, 0x5B},
      {OUTPORT_BIT, {1, 2, 0}, 0x59},
      {OUTPORT_BIT, {1, 24, 1}, 0x800059},
      {OUTPORT_BIT, {1, 24, 1}, 0x800059},
      {OUTPORT_BYTE, {1, 0xFFFFFF}, 0xFFFFFF},
      {OUTPORT_BIT, {1, 12, 0}, 0xFFF7FF},
      {OUTPORT_BYTE, {1, 0}, 0},
  };
  // Read before the steps, so the check needs no assumption about card 2's initial outputs.
  const uint32_t card2 = Outputs(2);
  for (const auto& s : steps) {
    ASSERT_EQ(Run(Node(s.code, s.ints)), 0);
    EXPECT_EQ(Outputs(1), s.outputs) << std::hex << "after 0x" << s.code << " " << s.ints[1];
  }
  EXPECT_EQ(Outputs(2), card2) << "card 2's outputs untouched";
}

// A buffered output node becomes output packets of card 1, one per output word.
TEST_F(EngineOutputs, BufferedOutputsGoToTheFifoAsOutputPackets) {
  const size_t before = Sim().Card(1).Packets().size();
  const uint32_t outputs = Outputs(1);
  ASSERT_EQ(Run(Node(OUTPORT_BYTE, {1, 0x0F}, {}, NODE_BUFFERED)), 0);
  ASSERT_EQ(Run(Node(OUTPORT_BIT, {1, 3, 1}, {}, NODE_BUFFERED)), 0);
  const auto packets = PacketsSince(before);
  ASSERT_EQ(packets.size(), 3u);
  // A packet holds two words, so each output word is paired with a neutral one: 0xC2FFFFFF has no
  // zero and clears nothing, 0xC3000000 has no one and sets nothing. The words are the direct ones
  // with the top two bits added, 0x0300000F becoming 0xC300000F.
  const uint32_t words[3][2] = {{0xC300000F, 0xC2FFFFFF}, {0xC200000F, 0xC3000000}, {0xC3000004, 0xC2FFFFFF}};
  for (size_t i = 0; i < packets.size(); ++i) {
    const kvtsim::DecodedPacket p = packets[i].Decode();
    EXPECT_EQ(p.type, kvtsim::PacketType::Output) << "packet " << i;
    EXPECT_TRUE(p.faults.empty()) << "packet " << i;
    EXPECT_EQ(p.outputWords[0], words[i][0]) << "packet " << i;
    EXPECT_EQ(p.outputWords[1], words[i][1]) << "packet " << i;
  }
  EXPECT_TRUE(Requests().Kind(kvttest::kRegisterWriteKind).empty()) << "nothing written at once";
  // The packets are only queued at this point, so the outputs still have their earlier value.
  EXPECT_EQ(Outputs(1), outputs);
}

// Buffered outputs go through card 1's FIFO, so a node for card 2 is dropped whole. Run still
// returns 0, which leaves the recorded ERR_PARAM as the only sign of the refusal.
TEST_F(EngineOutputs, BufferedOutputsOfAnotherCardAreRefusedOnce) {
  const size_t before = Sim().Card(1).Packets().size();
  ASSERT_EQ(Run(Node(OUTPORT_BYTE, {2, 0x0F}, {}, NODE_BUFFERED)), 0);
  EXPECT_EQ(kvttest::Errors().Count(), 1) << "one error for the pair of words";
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_PARAM);
  EXPECT_EQ(PacketsSince(before).size(), 0u);
  EXPECT_TRUE(Sim().Card(2).Packets().empty());
  EXPECT_TRUE(Requests().empty());
}

TEST_F(EngineOutputs, OutportWritesTheLowByteToAHostPort) {
  // 0x1A5 does not fit a port byte; its low eight bits, 0xA5, are what must arrive.
  ASSERT_EQ(Run(Node(OUTPORT_CODE, {0x378, 0x1A5})), 0);
  EXPECT_EQ(Sim().Port(0x378), 0xA5);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, kWritePortKind);
  EXPECT_EQ(requests[0].address, 0x378u);
  EXPECT_EQ(requests[0].value, 0xA5u);
  // Buffered or not: a port is no card register.
  ASSERT_EQ(Run(Node(OUTPORT_CODE, {0x379, 0x3C}, {}, NODE_BUFFERED)), 0);
  EXPECT_EQ(Sim().Port(0x379), 0x3C);
}

}  // namespace
