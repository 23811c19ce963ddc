// Command engine: the general outputs of a card, written at once or sent as output packets of a
// list, and the host's raw port writes.
#include <cstdint>

#include "api/command_node.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

// Output command words: bit 25 marks one; with bit 24 the set bits of the low 24 switch their
// outputs on, without it the clear bits switch theirs off.
constexpr uint32_t kOutputsOn = 0x03000000u;
constexpr uint32_t kOutputsOff = 0x02000000u;
constexpr uint32_t kOutputsOnBit = 0x01000000u;
constexpr uint32_t kOutputBits = 0x00FFFFFFu;
constexpr int kFirstOutputBit = 1;
constexpr int kLastOutputBit = 24;

}  // namespace

int CCommandEngine::ExecuteOutput(const CCommandNode& node) {
  const uint32_t code = node.GetCode();
  const int card = node.GetInt(1);
  const int bank = node.IsBuffered() ? 1 : 0;
  // One output word into the card set's CARD_REG_OUTPUTS, committed by the node's bank.
  auto commit = [&](uint32_t word) {
    ClearCardDirty(card, 1);
    CCardRegisterSet& set = cardSets_[card - 1];
    set.Set(CARD_INDEX_OUTPUTS, static_cast<int32_t>(word));
    const CCardRegisterSet copy = set;
    return CommitCardSet(card, copy, bank, code);
  };
  switch (code) {
    case OUTPORT_BIT: {
      const int bit = node.GetInt(2);
      if (!ValidCard(card) || bit < kFirstOutputBit || bit > kLastOutputBit) break;
      const uint32_t one = 1u << (bit - 1);
      commit(node.GetInt(3) == 1 ? kOutputsOn | one : kOutputsOff | (~one & kOutputBits));
      break;
    }
    case OUTPORT_BYTE: {
      if (!ValidCard(card)) break;
      // The pair leaves the outputs equal to the low 24 bits of the value.
      const uint32_t value = static_cast<uint32_t>(node.GetInt(2));
      // A packet refused for its card is refused for the second word too: one error is enough.
      if (commit(value | kOutputsOn) == 0) commit((value & ~kOutputsOnBit) | kOutputsOff);
      break;
    }
    case OUTPORT_CODE:
      // The low 8 bits of the value to a host port; no shadow is involved.
      DrvWritePort(node.GetInt(1), node.GetInt(2));
      break;
    default:
      break;
  }
  return 0;
}
