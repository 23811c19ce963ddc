// One Execute of a direct constant-speed point move through the library's command engine and
// the simulated card: nanoseconds and driver requests per move.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "api/command_node.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"

namespace {

// One simulated card of four axes, mapped as start-up maps it.
bool OpenOneCard() {
  static const bool ready = [] {
    kvtsim::SimConfig config;
    config.cards = 1;
    kvtsim::Simulator::Instance().Configure(config);  // before the first request
    OpenDevice();
    if (DeviceHandle() == 0) return false;
    CCardSystem& system = theCardSystem;
    bool ok = system.SetCardCount(1) == 0;
    CardMapEntry* card = system.CardEntry(1);
    ok = ok && card->SetCardNumber(1) == 0 && card->SetDeviceIndex(1) == 0 && card->SetAxisCount(4) == 0;
    ok = ok && system.SetAxisCount(4) == 0;
    for (int8_t a = 1; a <= 4; ++a) {
      AxisMapEntry* axis = system.AxisEntry(a);
      ok = ok && axis->SetPhysicalAxis(a) == 0 && axis->SetLogicalAxis(a) == 0 && axis->SetChannel(a) == 0 &&
           axis->SetDeviceIndex(1) == 0 && axis->SetCardNumber(1) == 0;
    }
    return ok;
  }();
  return ready;
}

void BM_DirectPointMove(benchmark::State& state) {
  if (!OpenOneCard()) {
    state.SkipWithError("no simulated card");
    return;
  }
  CCommandEngine& engine = theCardSystem.Engine();
  CCommandNode node;
  node.SetCode(CON_PMOVE);
  node.AllocInts(1);
  node.SetInt(1, 1);
  node.AllocDoubles(1);
  double distance = 1000.0;
  const uint64_t requestsBefore = kvtsim::Simulator::Instance().Driver().requests;
  for (auto _ : state) {
    distance = -distance;  // a new move each time, alternating direction
    node.SetDouble(distance, 1);
    benchmark::DoNotOptimize(engine.Execute(&node));
  }
  const uint64_t requests = kvtsim::Simulator::Instance().Driver().requests - requestsBefore;
  state.counters["requests"] =
      benchmark::Counter(static_cast<double>(requests) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DirectPointMove);

}  // namespace

BENCHMARK_MAIN();
