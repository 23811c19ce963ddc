// Nanoseconds per driver request through platform::DeviceIoControl and the simulated card,
// from one thread and from four at once.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "kvtsim/simulator.h"
#include "platform/device_interface.h"

namespace {

constexpr platform::Guid kCardClass{0x2F93BA4D, 0xD077, 0x4944, {0x81, 0xFD, 0xB2, 0x0C, 0x11, 0x59, 0x9E, 0x95}};
constexpr uint32_t kControlCode = 0x2223FC;
constexpr uint32_t kBytes = 232;
constexpr uint32_t kReadRegister = 6;
constexpr uint32_t kWriteRegister = 7;
constexpr uint32_t kChannelWindow = 128;

platform::Handle Device() {
  static const platform::Handle device = [] {
    kvtsim::SimConfig c;
    c.cards = 1;
    kvtsim::Simulator::Instance().Configure(c);  // before the first request, whatever KVT6430_SIM says
    return platform::FindDeviceInterface(kCardClass, 0);
  }();
  return device;
}

// A register request as the library builds it: a fresh buffer on the stack, one call.
void Run(benchmark::State& state, uint32_t kind) {
  const platform::Handle device = Device();
  if (!device) {
    state.SkipWithError("no simulated device");
    return;
  }
  const uint32_t offset = static_cast<uint32_t>(state.thread_index() % 4) * kChannelWindow;
  uint32_t value = 0;
  for (auto _ : state) {
    std::array<uint32_t, 58> buffer{};
    buffer[0] = kind;
    buffer[4] = kind == kReadRegister ? 2 : 3;
    buffer[5] = 1;
    buffer[6] = offset;
    buffer[7] = kind == kWriteRegister ? ++value : 0;
    uint32_t returned = 0;
    const bool ok = platform::DeviceIoControl(device, kControlCode, buffer.data(), kBytes, buffer.data(), kBytes, &returned);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(buffer[5]);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RegisterRead(benchmark::State& state) { Run(state, kReadRegister); }
void BM_RegisterWrite(benchmark::State& state) { Run(state, kWriteRegister); }

BENCHMARK(BM_RegisterRead)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_RegisterWrite)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
