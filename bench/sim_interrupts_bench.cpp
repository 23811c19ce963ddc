// Interrupt costs on the simulated card. Virtual clock: real and CPU time per timer tick of a
// worker-like thread in lockstep with the ticks (one handshake and one status read a tick),
// with every tick delivered and with every hundredth. Real clock: the CPU share of the runner
// thread signalling an event every tick, alone and with a thread waiting on the event.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "kvtsim/simulator.h"
#include "platform/event.h"
#include "platform/handle_table.h"
#include "platform/thread.h"
#include "sim_client.h"
#include "sim_interrupts_support.h"

namespace {

using simtest::Client;

constexpr uint32_t kDev = 1;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One card with its timer running and its line enabled, on the clock of this program.
Client* Card() {
  static Client* client = [] {
    kvtsim::SimConfig config;
#if KVT_BENCH_VIRTUAL_CLOCK
    config.clock = kvtsim::ClockMode::Virtual;
#endif
    kvtsim::Simulator::Instance().Configure(config);  // before the first request
    auto* c = new Client;
    if (!c->Open()) return static_cast<Client*>(nullptr);
    irqtest::SetTimer(*c, kDev, irqtest::kTimerPeriod);
    irqtest::EnableLine(*c, kDev, true);
    return c;
  }();
  return client;
}

#if KVT_BENCH_VIRTUAL_CLOCK

void BM_VirtualSecondOfTicks(benchmark::State& state) {
  if (!Card()) return state.SkipWithError("no simulated device");
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  sim.SetTimerDelivery(static_cast<uint32_t>(state.range(0)));
  irqtest::WorkerLike worker(*Card());
  irqtest::RegisterEvent(*Card(), worker.Event());
  worker.Start();
  sim.Settle();
  double cpu = 0;
  uint64_t ticks = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const uint64_t ticks0 = sim.Card(kDev).TimerTicks();
    sim.Advance(std::chrono::seconds(1));
    ticks += sim.Card(kDev).TimerTicks() - ticks0;
    cpu += ProcessCpuSeconds() - cpu0;
  }
  worker.Stop();
  irqtest::RegisterEvent(*Card(), 0);
  state.counters["ticks"] = static_cast<double>(ticks);
  state.counters["cpu_us_per_tick"] = ticks ? cpu / static_cast<double>(ticks) * 1e6 : 0;
  state.counters["real_us_per_tick"] =
      benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_VirtualSecondOfTicks)->Arg(1)->Arg(100)->ArgName("delivery")->UseRealTime()->Unit(benchmark::kMillisecond);

#else

constexpr auto kSpan = std::chrono::milliseconds(100);

void BM_RealTimeRunner(benchmark::State& state) {
  if (!Card()) return state.SkipWithError("no simulated device");
  const platform::Handle event = platform::CreateAutoResetEvent();
  irqtest::RegisterEvent(*Card(), event);
  std::atomic<bool> run{state.range(0) != 0};
  std::atomic<uint64_t> wakes{0};
  std::thread waiter([&] {
    while (run.load())
      if (platform::WaitForEvent(event, 5) == platform::WaitResult::Signalled) wakes.fetch_add(1);
  });
  double cpu = 0, real = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kSpan);
    real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += ProcessCpuSeconds() - cpu0;
  }
  run.store(false);
  waiter.join();
  irqtest::RegisterEvent(*Card(), 0);  // the runner ends
  platform::CloseHandle(event);
  state.counters["cpu_percent_of_a_core"] = real > 0 ? cpu / real * 100 : 0;
  state.counters["wakes_per_s"] = real > 0 ? static_cast<double>(wakes.load()) / real : 0;
}

BENCHMARK(BM_RealTimeRunner)->Arg(0)->Arg(1)->ArgName("waiter")->UseRealTime()->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
