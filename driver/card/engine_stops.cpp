// Command engine: sudden and decelerating stops, pause and resume of an axis, the card FIFO run
// bits and the list-end marks.
#include <cstdint>

#include "api/command_node.h"
#include "card/card_controller.h"
#include "card/command_engine.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

// CARD_REG_CONTROL list (FIFO) run bits: bit 0 runs the FIFO, bit 1 feeds its entries.
constexpr uint32_t kFifoRunBit = 1u << 0;
constexpr uint32_t kFifoFeedBit = 1u << 1;

}  // namespace

int CCommandEngine::ExecuteStop(const CCommandNode& node) {
  const uint32_t code = node.GetCode();
  // The stops name one to four axes in their ints; pause and resume one.
  const int count = static_cast<int>(CMD_AXIS_COUNT(code));
  switch (code) {
    case SUDDEN_STOP:
    case SUDDEN_STOP2:
    case SUDDEN_STOP3:
    case SUDDEN_STOP4:
      for (int i = 1; i <= count; ++i) SuddenStopAxis(node.GetInt(i));
      break;
    case DECEL_STOP:
    case DECEL_STOP2:
    case DECEL_STOP3:
    case DECEL_STOP4:
      for (int i = 1; i <= count; ++i) DecelStopAxis(node.GetInt(i));
      break;
    case MOVE_PAUSE:
      PauseAxis(node.GetInt(1));
      break;
    case MOVE_RESUME:
      ResumeAxis(node.GetInt(1));
      break;
    default:
      break;  // DELAY_TIME and C_SET_MULTIPLE among them: a dwell is played by the list
  }
  return 1;
}

int CCommandEngine::SuddenStopAxis(int axis) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidAxis(axis)) return entry.Finish(-1);
  CAxisRegisterSet& set = axisSets_[axis - 1];
  set.value[kModeIndex] = static_cast<int32_t>(ModeOf(set) & ~kRunControlBits);
  const uint64_t failures = WriteFailures();
  WriteModeRegister(axis, ModeWrite::Stop);
  // Only a stop that reached the card is marked for the worker's bookkeeping.
  if (WriteFailures() == failures) SetStopState(axis, STATE_SUDDEN_STOP, 1);
  return entry.Finish(0);
}

int CCommandEngine::DecelStopAxis(int axis) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidAxis(axis)) return entry.Finish(-1);
  CAxisRegisterSet& set = axisSets_[axis - 1];
  set.value[kModeIndex] = static_cast<int32_t>(ModeOf(set) | AXIS_MODE_DECEL_STOP);
  const uint64_t failures = WriteFailures();
  WriteModeRegister(axis, ModeWrite::Stop);
  if (WriteFailures() == failures) SetStopState(axis, STATE_DECEL_STOP, 1);
  return entry.Finish(0);
}

int CCommandEngine::PauseAxis(int axis) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidAxis(axis)) return entry.Finish(-1);
  CAxisRegisterSet& set = axisSets_[axis - 1];
  const uint32_t mode = ModeOf(set);
  // A fast_ move ramps down and holds; a constant-speed one stops at once.
  const bool decelerates = (mode & AXIS_MODE_PAUSE_DECELERATES) != 0;
  set.value[kModeIndex] = static_cast<int32_t>(decelerates ? mode | AXIS_MODE_DECEL_STOP : mode & ~kRunControlBits);
  // Marked before the write, so the worker never sees the axis held without the mark; taken
  // back when the card did not get the pause.
  SetStopState(axis, STATE_PAUSED, 1);
  const uint64_t failures = WriteFailures();
  WriteModeRegister(axis, ModeWrite::Stop);
  if (WriteFailures() != failures) SetStopState(axis, STATE_PAUSED, 0);
  return entry.Finish(0);
}

int CCommandEngine::ResumeAxis(int axis) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidAxis(axis)) return entry.Finish(-1);
  CAxisRegisterSet& set = axisSets_[axis - 1];
  set.value[kModeIndex] = static_cast<int32_t>((ModeOf(set) & ~kRunControlBits) | AXIS_MODE_RUN);
  const uint64_t failures = WriteFailures();
  WriteModeRegister(axis, ModeWrite::Start);
  // A resume the card did not get leaves the axis paused.
  if (WriteFailures() == failures) SetStopState(axis, STATE_PAUSED, 0);
  return entry.Finish(0);
}

int CCommandEngine::EnableCardFifo(int card) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidCard(card)) return entry.Finish(-1);
  WriteCardBits(card, CARD_INDEX_CONTROL, kFifoRunBit | kFifoFeedBit, true);
  return entry.Finish(0);
}

int CCommandEngine::DisableCardFifo(int card) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidCard(card)) return entry.Finish(-1);
  WriteCardBits(card, CARD_INDEX_CONTROL, kFifoRunBit | kFifoFeedBit, false);
  return entry.Finish(0);
}

int CCommandEngine::HoldCardFifo(int card) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidCard(card)) return entry.Finish(-1);
  WriteCardBits(card, CARD_INDEX_CONTROL, kFifoFeedBit, false);
  return entry.Finish(0);
}

int CCommandEngine::ReleaseCardFifo(int card) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidCard(card)) return entry.Finish(-1);
  // Through the second dirty mask: the main one keeps what the last card write marked.
  CCardRegisterSet& set = cardSets_[card - 1];
  set.value[CARD_INDEX_CONTROL] = static_cast<int32_t>(static_cast<uint32_t>(set.value[CARD_INDEX_CONTROL]) | kFifoFeedBit);
  ClearCardDirty(card, 0);
  set.dirtyAlt = 1u << CARD_INDEX_CONTROL;
  const CCardRegisterSet copy = set;
  WriteCardRegistersAlt(card, copy);
  return entry.Finish(0);
}

int CCommandEngine::ClearLookaheadFlags() {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  lookaheadMark_ = 0;
  tangentMark_ = 0;
  return entry.Finish(0);
}
