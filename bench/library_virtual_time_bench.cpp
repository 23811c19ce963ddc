// Real time of a 10 s four-axis move (con_pmove4, 50,000 pulses each at 5000 pulses/s) on one
// simulated card under the virtual clock: with the library's worker taking every timer tick,
// with it taking every tenth, and with no worker at all (the card alone, the ceiling).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "KVT6430.h"
#include "api/monitor_thread.h"
#include "card/driver_app.h"
#include "kvtsim/simulator.h"

namespace {

constexpr int kAxes = 4;
constexpr double kPulses = 50000;
constexpr double kSpeed = 5000;
constexpr double kClocksPerSecond = 33300000;
constexpr auto kMoveTime = std::chrono::seconds(10);
constexpr auto kEndMargin = std::chrono::seconds(1);

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// Start-up once, as a new user's program makes it; the worker runs from here on.
bool StartedUp() {
  static const bool started = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Virtual;
    Sim().Configure(config);
    theDriverApp.InitInstance();
    if (auto_set() != kAxes || init_board() != 1) return false;
    for (int axis = 1; axis <= kAxes; ++axis) set_conspeed(axis, kSpeed);
    return true;
  }();
  return started;
}

bool AllDone() {
  for (int axis = 1; axis <= kAxes; ++axis)
    if (check_done(axis) != 0) return false;
  return true;
}

// range(0): 0 no worker; n the worker woken at every nth timer tick.
void BM_FourAxisTenSecondMove(benchmark::State& state) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  const auto delivery = static_cast<uint32_t>(state.range(0));
  if (delivery == 0) StopMonitorThread();
  Sim().SetTimerDelivery(delivery == 0 ? 1 : delivery);
  int ticks0 = 0;
  check_timer_num(&ticks0);
  const uint64_t requests0 = Sim().Driver().requests;
  double simulated = 0;
  bool ended = true;
  double distance = kPulses;
  for (auto _ : state) {
    const uint64_t t0 = Sim().NowClocks();
    con_pmove4(1, distance, 2, distance, 3, distance, 4, distance);
    distance = -distance;  // back and forth, so positions stay small
    Sim().Advance(kMoveTime);
    ended = Sim().RunUntil(AllDone, kEndMargin) && ended;
    simulated += static_cast<double>(Sim().NowClocks() - t0) / kClocksPerSecond;
  }
  int ticks1 = 0;
  check_timer_num(&ticks1);
  const double requests = static_cast<double>(Sim().Driver().requests - requests0);
  Sim().SetTimerDelivery(1);
  if (delivery == 0) StartMonitorThread();
  if (!ended) state.SkipWithError("the move did not end");
  const double seconds = state.iterations() > 0 ? simulated / static_cast<double>(state.iterations()) : 0;
  state.counters["sim_s_per_move"] = seconds;
  state.counters["worker_ticks_per_move"] =
      static_cast<double>(ticks1 - ticks0) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["requests_per_worker_tick"] = ticks1 > ticks0 ? requests / (ticks1 - ticks0) : 0;
  state.counters["times_real_time"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_FourAxisTenSecondMove)->Arg(0)->Arg(1)->Arg(10)->ArgName("delivery")->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
