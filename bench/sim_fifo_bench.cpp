// Cost of the FIFO path on the simulated card under the virtual clock: one packet request
// (taken into the card FIFO), and one four-axis slice played, start to finish, back to back
// with the others of a batch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "kvtsim/simulator.h"
#include "sim_client.h"
#include "virtual_card.h"
#include "sim_fifo_support.h"

namespace {

using namespace simtest;

constexpr int kBatch = 20;  // four-axis packets that fit the card FIFO at once

Client* Card() { return simbench::VirtualCard(); }

// A slice of a few milliseconds on every channel, each with its own count and speed.
const PacketWords& Slice() {
  static const PacketWords p = MotionPacket({{.channel = 1, .pulses = 40, .start = 8000, .range = 1031},
                                             {.channel = 2, .pulses = 30, .start = 6000, .range = 1031},
                                             {.channel = 3, .mode = kEntryCon | kModeNegative, .pulses = 20, .start = 4000,
                                              .range = 1031},
                                             {.channel = 4, .mode = kEntryFast, .pulses = 35, .start = 2048, .drive = 8191,
                                              .accel = 407, .decel = 407, .range = 1031}});
  return p;
}

void BM_SendPacket(benchmark::State& state) {
  if (!Card()) return state.SkipWithError("no simulated device");
  Card()->WriteRegister(1, kControl, 0);  // held: packets stay in the card FIFO
  int inFifo = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SendPacket(*Card(), 1, Slice()));
    if (++inFifo == kBatch) {
      state.PauseTiming();
      Ask(*Card(), kClearFifo);
      inFifo = 0;
      state.ResumeTiming();
    }
  }
  Ask(*Card(), kClearFifo);
}
BENCHMARK(BM_SendPacket);

void BM_PlaySlicesBackToBack(benchmark::State& state) {
  if (!Card()) return state.SkipWithError("no simulated device");
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  Card()->WriteRegister(1, kControl, kFifoGate);
  for (auto _ : state) {
    const uint64_t played = sim.Card(1).Fifo().played;
    for (int i = 0; i < kBatch; ++i) SendPacket(*Card(), 1, Slice());
    sim.RunUntil([&] { return sim.Card(1).Fifo().played == played + kBatch; }, std::chrono::seconds(10));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlaySlicesBackToBack);

}  // namespace
BENCHMARK_MAIN();
