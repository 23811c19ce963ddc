// White-box access to the command engine's locked services and motion state for the engine tests.
#pragma once

#include "card/command_engine.h"

class CTestEngine : public CCommandEngine {
 public:
  using CCommandEngine::CCommandEngine;

  int WriteNow(int axis, const CAxisRegisterSet& set) {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    return entry.Finish(WriteAxisRegistersNow(axis, set));
  }
  int WriteCardNow(int card, const CCardRegisterSet& set) {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    return entry.Finish(WriteCardRegistersNow(card, set));
  }
  int WriteCardAlt(int card, const CCardRegisterSet& set) {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    return entry.Finish(WriteCardRegistersAlt(card, set));
  }
  int CommitAxis(int axis, const CAxisRegisterSet& set, int buffered, uint32_t code) {
    EngineEntry entry(*this, buffered ? EngineEntry::Packets::MaySend : EngineEntry::Packets::None);
    return entry.Finish(Commit(axis, set, buffered, code));
  }
  int CommitCard(int card, const CCardRegisterSet& set, int buffered, uint32_t code) {
    EngineEntry entry(*this, buffered ? EngineEntry::Packets::MaySend : EngineEntry::Packets::None);
    return entry.Finish(CommitCardSet(card, set, buffered, code));
  }
  void SetResumeEdge(int axis, int edge) {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    axisSets_[axis - 1].resumeEdge = edge;
  }
  // Backlash state (0 off, 2 started, 1 armed), amount and the last issued direction.
  void SetBacklash(int axis, uint8_t state, int32_t pulses) {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    backlashState_[axis - 1] = state;
    backlashPulses_[axis - 1] = pulses;
  }
  uint8_t BacklashState(int axis) const {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    return backlashState_[axis - 1];
  }
  int PrevDir(int axis) const {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    return prevDir_[axis - 1];
  }
  // Position-compare output: source, open position and close position (stored as close + 1).
  void SetCompare(int axis, int source, int32_t open, int32_t close) {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    compareSource_[axis - 1] = source;
    compareLow_[axis - 1] = open;
    compareHigh_[axis - 1] = close + 1;
  }
  double SpeedStep(int axis) const {
    EngineEntry entry(*this, EngineEntry::Packets::None);
    return speedStep_[axis - 1];
  }
  // An outermost entry that completes two packets inside one locked section, as a two-word
  // output command does.
  int TwoOutputPackets(const CCardRegisterSet& first, const CCardRegisterSet& second, uint32_t code) {
    EngineEntry entry(*this, EngineEntry::Packets::MaySend);
    const int a = QueueOutputPacket(1, first, code);
    const int b = QueueOutputPacket(1, second, code);
    return entry.Finish(a != 0 ? a : b);
  }
};
