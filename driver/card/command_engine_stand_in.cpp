// Stand-ins for the command engine's stop and card-FIFO services until the engine carries its
// own. Each is weak, so the engine's definitions replace it without further change; delete this
// file once they are all in place. The axis services do nothing; the FIFO run bits are written
// through the engine's masked card write.
#include "card/command_engine.h"
#include "card/register_map.h"

namespace {

// CARD_REG_CONTROL list (FIFO) run bits.
constexpr uint32_t kFifoRunBits = 0x3;
constexpr uint32_t kFifoFeedBit = 0x2;

CCardRegisterSet ControlBits(uint32_t value, uint32_t mask) {
  CCardRegisterSet set;
  set.Set(CARD_INDEX_CONTROL, static_cast<int32_t>(value));
  set.writeMask[CARD_INDEX_CONTROL] = mask;
  return set;
}

}  // namespace

__attribute__((weak)) int CCommandEngine::SuddenStopAxis(int) { return 0; }
__attribute__((weak)) int CCommandEngine::DecelStopAxis(int) { return 0; }
__attribute__((weak)) int CCommandEngine::PauseAxis(int) { return 0; }
__attribute__((weak)) int CCommandEngine::ResumeAxis(int) { return 0; }

__attribute__((weak)) int CCommandEngine::EnableCardFifo(int card) {
  WriteCardSet(card, ControlBits(kFifoRunBits, kFifoRunBits));
  return 0;
}

__attribute__((weak)) int CCommandEngine::DisableCardFifo(int card) {
  WriteCardSet(card, ControlBits(0, kFifoRunBits));
  return 0;
}

__attribute__((weak)) int CCommandEngine::HoldCardFifo(int card) {
  WriteCardSet(card, ControlBits(0, kFifoFeedBit));
  return 0;
}

__attribute__((weak)) int CCommandEngine::ReleaseCardFifo(int card) {
  WriteCardSet(card, ControlBits(kFifoFeedBit, kFifoFeedBit));
  return 0;
}
