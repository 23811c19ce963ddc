// Shared by the stop and list export tests: start-up on the simulated card, the errors recorded
// since a mark with the command they were filed under, card 1's list flags, moves to stop.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kvtsim/simulator.h"

namespace kvttest {

inline kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// What the test's own calls changed on the card or in the driver since the mark (the worker
// thread's requests left out).
inline kvtsim::TraceList CallerWritesSince(uint64_t mark) {
  return Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).WritesOnly();
}

inline constexpr int kAxesPerCard = 4;

// The library's load, as the shared library does it; the process's exit unloads it.
void Load();
// Load, auto_set and init_board finding `cards` cards, as a program starts; the worker thread runs.
void StartUp(int cards);

// Forgets every error recorded so far.
void ForgetErrors();
// What was recorded since ForgetErrors: how many records, and the newest one with the name of
// the command it was filed under.
struct RecordedError {
  int count = 0;
  uint32_t code = 0;
  std::array<int32_t, 4> params = {};
  std::string command;
};
RecordedError ErrorsSinceForget();

// Parameters put into the calling thread's error template before a call: a check that names no
// parameter leaves them in its record.
inline constexpr std::array<int32_t, 4> kTemplateParams = {71, 72, 73, 74};
void FillTemplateParams();

// Card 1's list flags and list stop flags.
uint32_t ListFlags();
uint32_t ListStopFlags();

}  // namespace kvttest
