// Nanoseconds per driver request through platform::DeviceIoControl and the simulated card,
// from one thread and from four at once; and with axes moving, which each request first
// brings up to now (real clock).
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

void Write(uint32_t offset, uint32_t value) {
  std::array<uint32_t, 58> b{};
  b[0] = kWriteRegister;
  b[4] = 3;
  b[5] = 1;
  b[6] = offset;
  b[7] = value;
  uint32_t returned = 0;
  platform::DeviceIoControl(Device(), kControlCode, b.data(), kBytes, b.data(), kBytes, &returned);
}

// Continuous moves on the first n channels: a constant-speed one, then profiled ones (which
// ramp up for their first 75 ms and then run at their drive count).
void StartMoves(int n) {
  for (int ch = 0; ch < n; ++ch) {
    const uint32_t w = static_cast<uint32_t>(ch) * kChannelWindow;
    const bool profiled = ch > 0;
    Write(w + 0, 0x7FFFFFFF);
    Write(w + 4, 2048);
    Write(w + 8, 8191);
    Write(w + 16, 407);
    Write(w + 20, 407);
    Write(w + 28, 1031);
    const uint32_t mode = profiled ? 0x79712 : 0x79110;
    Write(w + 56, mode);
    Write(w + 56, mode | 1);
  }
}

void BM_RegisterReadWhileAxesMove(benchmark::State& state) {
  if (!Device()) {
    state.SkipWithError("no simulated device");
    return;
  }
  if (state.thread_index() == 0) StartMoves(static_cast<int>(state.range(0)));
  Run(state, kReadRegister);
}

BENCHMARK(BM_RegisterRead)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_RegisterWrite)->Threads(1)->Threads(4)->UseRealTime();
// Last: the axes keep moving once started.
BENCHMARK(BM_RegisterReadWhileAxesMove)->Arg(1)->Arg(4)->ArgName("axes")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
