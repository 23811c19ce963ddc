// CPU time per simulated second of advancing the virtual clock through a 10 s four-axis move:
// the card alone, and with a worker-like thread (5 ms waits, four status reads a pass, a 1 ms
// sleep every hundredth pass) that the clock hands each step to and waits for.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>

#include "kvtsim/simulator.h"
#include "platform/event.h"
#include "platform/handle_table.h"
#include "platform/thread.h"
#include "sim_client.h"
#include "virtual_card.h"

namespace {

using simtest::Client;

constexpr double kClocksPerSecond = 33300000;
constexpr int kSleepEvery = 100;

Client* Card() { return simbench::VirtualCard(); }

// A profiled point move of each axis, about 10 s long: 2000 to 8000 pulses/s at 80,000 pulses/s^2.
void StartFourAxisMove() {
  const simtest::MoveRegisters m{.pulses = 79700, .start = 2048, .drive = 8191, .accel = 407, .range = 1031,
                                 .mode = simtest::kModeFastPoint};
  for (int ch = 1; ch <= 4; ++ch) Card()->PrepareMove(1, ch, m);
  for (int ch = 1; ch <= 4; ++ch) Card()->StartMove(1, ch, m.mode);
}

bool AllDone() {
  for (int ch = 1; ch <= 4; ++ch)
    if (!(Card()->ReadAxis(1, ch, simtest::kStatus).value_or(0) & simtest::kStatusDone)) return false;
  return true;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_FourAxisTenSecondMove(benchmark::State& state) {
  if (!Card()) {
    state.SkipWithError("no simulated device");
    return;
  }
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  const platform::Handle event = platform::CreateAutoResetEvent();
  platform::Thread worker;
  if (state.range(0)) {
    worker.Start([event](platform::Thread& self) {
      for (int pass = 1; self.ShouldRun(); ++pass) {
        platform::WaitForEvent(event, 5);
        for (int ch = 1; ch <= 4; ++ch) benchmark::DoNotOptimize(Card()->ReadAxis(1, ch, simtest::kStatus));
        if (pass % kSleepEvery == 0) platform::Sleep(1);
      }
    });
    sim.Settle();
  }
  double cpu = 0, simulated = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const uint64_t t0 = sim.NowClocks();
    StartFourAxisMove();
    sim.Advance(std::chrono::seconds(10));
    sim.RunUntil(AllDone, std::chrono::seconds(1));
    simulated += static_cast<double>(sim.NowClocks() - t0) / kClocksPerSecond;
    cpu += ProcessCpuSeconds() - cpu0;
  }
  worker.StopAndWait();
  platform::CloseHandle(event);
  state.counters["sim_s"] = simulated;
  state.counters["cpu_us_per_sim_s"] = simulated > 0 ? cpu / simulated * 1e6 : 0;
}

BENCHMARK(BM_FourAxisTenSecondMove)->Arg(0)->Arg(1)->ArgName("worker")->MeasureProcessCPUTime()->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
