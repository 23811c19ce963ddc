// Real time from a card event to the library seeing it, measured against the simulated card's
// own clock of the event (the exact clock of a point move's last pulse): the move's end seen by
// check_done polled without pause, beside the floor of a raw status read polled the same way;
// and the user interrupt routine called for the move's end on the library's worker thread.
// One simulated card under the real clock; the time column is the mean latency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "kvtsim/simulator.h"
#include "sim_client.h"

namespace {

constexpr int kAxis = 1;
constexpr double kDistance = 20.0;    // pulses: a move of 4 ms at the speed below
constexpr double kConSpeed = 5000.0;  // pulses per second
constexpr double kClocksPerSecond = 33300000.0;
constexpr int kMoves = 300;  // events measured per case: about 1.5 s

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

bool Ready() {
  static const bool ready = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Real;
    Sim().Configure(config);  // the card KVT6430_SIM gave, on the real clock whatever it said
    return auto_set() == 4 && init_board() == 1 && set_maxspeed(kAxis, 4 * kConSpeed) == 0 &&
           set_conspeed(kAxis, kConSpeed) == 0;
  }();
  return ready;
}

// Seconds from the card's latest end of motion on the axis to the card clock `seen`.
double SinceLastStop(uint64_t seen) {
  const std::vector<kvtsim::StopRecord> stops = Sim().Axis(kAxis).Stops();
  if (stops.empty() || seen < stops.back().clock) return 0.0;
  return static_cast<double>(seen - stops.back().clock) / kClocksPerSecond;
}

// Runs kMoves moves; `seen` returns the card clock at which the move's end was seen (0: never).
void MeasureLatency(benchmark::State& state, const std::function<uint64_t()>& seen) {
  if (!Ready()) {
    state.SkipWithError("start-up failed");
    return;
  }
  std::vector<double> latencies;
  latencies.reserve(kMoves);
  for (auto _ : state) {
    if (con_pmove(kAxis, kDistance) != 0) {
      state.SkipWithError("con_pmove was refused");
      return;
    }
    const uint64_t at = seen();
    if (at == 0) {
      state.SkipWithError("the move's end was not seen");
      return;
    }
    const double latency = SinceLastStop(at);
    latencies.push_back(latency);
    state.SetIterationTime(latency);
  }
  // On a loaded machine a preempted thread waits out a scheduler tick: the median tells more.
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
  state.counters["p90_us"] = latencies[latencies.size() * 9 / 10] * 1e6;
  state.counters["worst_us"] = latencies.back() * 1e6;
}

constexpr auto kPatience = std::chrono::seconds(5);

// Polls until done holds; the card clock then, or 0 after kPatience.
template <class Done>
uint64_t PollUntil(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (!done())
    if (std::chrono::steady_clock::now() > giveUp) return 0;
  return Sim().NowClocks();
}

void BM_MoveEndSeenByCheckDone(benchmark::State& state) {
  MeasureLatency(state, [] { return PollUntil([] { return check_done(kAxis) == 0; }); });
}

void BM_MoveEndSeenByRawStatusRead(benchmark::State& state) {
  static simtest::Client raw;
  static const bool open = raw.Open();
  if (!open) {
    state.SkipWithError("no simulated device");
    return;
  }
  MeasureLatency(state, [] {
    return PollUntil([] { return (raw.ReadAxis(1, kAxis, simtest::kStatus).value_or(0) & simtest::kStatusDone) != 0; });
  });
}

std::atomic<uint64_t> theRoutineClock{0};
std::atomic<int> theRoutineCalls{0};

void Routine() {
  theRoutineClock.store(Sim().NowClocks(), std::memory_order_release);
  theRoutineCalls.fetch_add(1, std::memory_order_acq_rel);
}

void BM_MoveEndRoutineCalled(benchmark::State& state) {
  if (!Ready() || set_isr_routine(Routine) != 0 || enable_isr(1, 1) != 0 || set_isr_factor(kAxis, 1) != 0) {
    state.SkipWithError("the interrupt routine could not be set");
    return;
  }
  MeasureLatency(state, [] {
    const int calls = theRoutineCalls.load(std::memory_order_acquire);
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (theRoutineCalls.load(std::memory_order_acquire) == calls) {
      if (std::chrono::steady_clock::now() > giveUp) return uint64_t{0};
      std::this_thread::yield();
    }
    // The axis is done by then; wait for check_done too, so the next move starts from rest.
    PollUntil([] { return check_done(kAxis) == 0; });
    return theRoutineClock.load(std::memory_order_acquire);
  });
  set_isr_factor(kAxis, 0);
  set_isr_routine(nullptr);
}

}  // namespace

BENCHMARK(BM_MoveEndSeenByCheckDone)->Iterations(kMoves)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveEndSeenByRawStatusRead)->Iterations(kMoves)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveEndRoutineCalled)->Iterations(kMoves)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
