// Nanoseconds per driver request through platform::DeviceIoControl and the simulated card,
// from one thread and from four at once; and with axes moving, which each request first
// brings up to now (real clock).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kvtsim/simulator.h"
#include "sim_client.h"

namespace {

using simtest::Client;

// One card on the real clock, whatever KVT6430_SIM says.
Client* Card() {
  static Client* client = [] {
    kvtsim::Simulator::Instance().Configure(kvtsim::SimConfig{});  // before the first request
    auto* c = new Client;
    return c->Open() ? c : nullptr;
  }();
  return client;
}

// A register request as the library builds it: a fresh buffer on the stack, one call.
void Run(benchmark::State& state, bool write) {
  Client* card = Card();
  if (!card) {
    state.SkipWithError("no simulated device");
    return;
  }
  const int channel = state.thread_index() % 4 + 1;
  uint32_t value = 0;
  for (auto _ : state) {
    if (write) benchmark::DoNotOptimize(card->WriteAxis(1, channel, simtest::kPulses, ++value));
    else benchmark::DoNotOptimize(card->ReadAxis(1, channel, simtest::kPulses));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RegisterRead(benchmark::State& state) { Run(state, false); }
void BM_RegisterWrite(benchmark::State& state) { Run(state, true); }

// Continuous moves on the first n channels: a constant-speed one, then profiled ones (which
// ramp up for their first 75 ms and then run at their drive count).
void BM_RegisterReadWhileAxesMove(benchmark::State& state) {
  if (Card() && state.thread_index() == 0)
    for (int ch = 1; ch <= state.range(0); ++ch)
      Card()->Move(1, ch, {.pulses = 0x7FFFFFFF, .start = 2048, .drive = 8191, .accel = 407, .range = 1031,
                           .mode = ch > 1 ? simtest::kModeFastVelocity : simtest::kModeConVelocity});
  Run(state, false);
}

BENCHMARK(BM_RegisterRead)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_RegisterWrite)->Threads(1)->Threads(4)->UseRealTime();
// Last: the axes keep moving once started.
BENCHMARK(BM_RegisterReadWhileAxesMove)->Arg(1)->Arg(4)->ArgName("axes")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
