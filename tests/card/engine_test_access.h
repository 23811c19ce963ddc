// White-box access to the command engine's locked services for the register-set tests.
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
  // An outermost entry that completes two packets inside one locked section, as a two-word
  // output command does.
  int TwoOutputPackets(const CCardRegisterSet& first, const CCardRegisterSet& second, uint32_t code) {
    EngineEntry entry(*this, EngineEntry::Packets::MaySend);
    const int a = QueueOutputPacket(1, first, code);
    const int b = QueueOutputPacket(1, second, code);
    return entry.Finish(a != 0 ? a : b);
  }
};
