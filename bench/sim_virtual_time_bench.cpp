// CPU time per simulated second of advancing the virtual clock through a 10 s four-axis move:
// the card alone, and with a worker-like thread (5 ms waits, four status reads a pass, a 1 ms
// sleep every hundredth pass) that the clock hands each step to and waits for.
#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "kvtsim/simulator.h"
#include "platform/device_interface.h"
#include "platform/event.h"
#include "platform/handle_table.h"
#include "platform/thread.h"

namespace {

constexpr platform::Guid kCardClass{0x2F93BA4D, 0xD077, 0x4944, {0x81, 0xFD, 0xB2, 0x0C, 0x11, 0x59, 0x9E, 0x95}};
constexpr uint32_t kControlCode = 0x2223FC;
constexpr uint32_t kBytes = 232;
constexpr uint32_t kWindow = 128;
constexpr uint64_t kClocksPerSecond = 33300000;
constexpr int kSleepEvery = 100;

platform::Handle Device() {
  static const platform::Handle device = [] {
    kvtsim::SimConfig c;
    c.cards = 1;
    c.clock = kvtsim::ClockMode::Virtual;
    kvtsim::Simulator::Instance().Configure(c);  // before the first request, whatever KVT6430_SIM says
    return platform::FindDeviceInterface(kCardClass, 0);
  }();
  return device;
}

uint32_t Request(uint32_t kind, uint32_t offset, uint32_t value) {
  std::array<uint32_t, 58> b{};
  b[0] = kind;
  b[4] = kind == 6 ? 2 : 3;
  b[5] = 1;
  b[6] = offset;
  b[7] = value;
  uint32_t returned = 0;
  platform::DeviceIoControl(Device(), kControlCode, b.data(), kBytes, b.data(), kBytes, &returned);
  return b[5];
}
void Write(int channel, uint32_t offset, uint32_t value) {
  Request(7, static_cast<uint32_t>(channel - 1) * kWindow + offset, value);
}
uint32_t Read(int channel, uint32_t offset) { return Request(6, static_cast<uint32_t>(channel - 1) * kWindow + offset, 0); }

// A profiled point move of each axis, about 10 s long: 2000 to 8000 pulses/s at 80,000 pulses/s^2.
void StartFourAxisMove() {
  constexpr uint32_t kMode = 0x79702;
  for (int ch = 1; ch <= 4; ++ch) {
    Write(ch, 0, 79700);
    Write(ch, 4, 2048);
    Write(ch, 8, 8191);
    Write(ch, 16, 407);
    Write(ch, 20, 407);
    Write(ch, 28, 1031);
    Write(ch, 64, 0);
  }
  for (int ch = 1; ch <= 4; ++ch) {
    Write(ch, 56, kMode);
    Write(ch, 56, kMode | 1);
  }
}

bool AllDone() {
  for (int ch = 1; ch <= 4; ++ch)
    if (!(Read(ch, 60) & 1)) return false;
  return true;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_FourAxisTenSecondMove(benchmark::State& state) {
  if (!Device()) {
    state.SkipWithError("no simulated device");
    return;
  }
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  const bool withWorker = state.range(0) != 0;
  const platform::Handle event = platform::CreateAutoResetEvent();
  platform::Thread worker;
  if (withWorker) {
    worker.Start([event](platform::Thread& self) {
      for (int pass = 1; self.ShouldRun(); ++pass) {
        platform::WaitForEvent(event, 5);
        for (int ch = 1; ch <= 4; ++ch) benchmark::DoNotOptimize(Read(ch, 60));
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
